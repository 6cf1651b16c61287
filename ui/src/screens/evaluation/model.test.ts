import { describe, expect, it } from "vitest";
import { classAlerts, classLabeller, evaluationLevel, originLabel, questionName, rateTone, reportPresets, reportTitle, sameDayMark, statusLabel, cut, totalDuration, elapsedText, weakBelow, sheetViewOf } from "./model";

describe("a listed test's level", () => {
  it("is its class's level in the planning, even for a test stored under the class's own folder", () => {
    const levelOf = evaluationLevel([{ id: "6a", level: "6eme" }, { id: "5b" }]);
    const list = [
      { classe: "6a", level: "6eme" },
      { classe: "6a", level: "6a" },
      { classe: "5b", level: "5eme" },
      { classe: "3e-x", level: "3e-x" },
    ];
    expect([...new Set(list.map(levelOf))].sort()).toEqual(["3e-x", "5eme", "6eme"]);
  });
});

describe("success rate colour bands", () => {
  it("bands start at 70 and 40", () => {
    expect([69, 70, 39, 40].map(rateTone)).toEqual(["middling", "good", "poor", "middling"]);
  });
});

describe("report presets follow the school year", () => {
  const of = (today: Date) => Object.fromEntries(reportPresets(today).map((p) => [p.label, [p.dateMin, p.dateMax]]));
  it.each([
    [new Date(2026, 9, 10), "Trimestre 2 (Déc-Mars)", ["01_12_2026", "15_03_2027"]],
    [new Date(2027, 7, 10), "Trimestre 2 (Déc-Mars)", ["01_12_2026", "15_03_2027"]],
    [new Date(2026, 8, 1), "Trimestre 1 (Sep-Nov)", ["01_09_2026", "30_11_2026"]],
    [new Date(2027, 0, 20), "Année complète", ["01_09_2026", "20_01_2027"]],
    [new Date(2027, 0, 20), "Trimestre 3 (Mars-Juin)", ["16_03_2027", "30_06_2027"]],
    [new Date(2028, 1, 10), "Semestre 1 (Sep-Jan)", ["01_09_2027", "31_01_2028"]],
    [new Date(2028, 1, 10), "Semestre 2 (Fev-Juin)", ["01_02_2028", "30_06_2028"]],
  ])("on %s, %s", (today, label, range) => {
    expect(of(today)[label]).toEqual(range);
  });
});

describe("labels", () => {
  it.each([
    ["draft", "Brouillon"],
    ["pending", "En attente"],
    ["results_entered", "Résultats saisis"],
    ["analyzed", "Analysée"],
    ["done", "Terminée"],
    ["archived", "archived"],
  ])("status %s", (s, label) => expect(statusLabel(s)).toBe(label));
  it.each([
    [{ source: "recent_zr" }, "Récente"],
    [{ source: "weak_review" }, "Révision faible"],
    [{ source: "fallback" }, "Aléatoire"],
    [{ source: null, fromProgression: true }, "Progression"],
    [{}, ""],
  ])("origin %o", (q, label) => expect(originLabel(q)).toBe(label));
  it("short texts", () => {
    expect(cut("a".repeat(101))).toBe(`${"a".repeat(100)}...`);
    expect(cut("a".repeat(100))).toBe("a".repeat(100));
    expect(totalDuration(10, 1.66)).toBe("Durée totale : 17 min");
    expect([0, 1, 2].map(elapsedText)).toEqual(["LuaLaTeX · double passe · 0 s écoulée", "LuaLaTeX · double passe · 1 s écoulée", "LuaLaTeX · double passe · 2 s écoulées"]);
  });
});

describe("reinforcement: the back end's fractions against a threshold in percent", () => {
  // Each suggestion's rate as sent, the threshold chosen, and what the screen keeps and prints.
  it.each([
    [[0.33, 0.5, 0.9], 40, [33]],
    [[0.33, 0.5, 0.9], 10, []],
    [[0.33, 0.5, 0.9], 80, [33, 50]],
    [[0, 0.395, 0.4], 40, [0, 39.5]],
  ])("rates %o below %i%% keep %o", (rates, threshold, kept) => {
    const weak = weakBelow(rates.map((successRate) => ({ successRate, theme: "t" })), threshold);
    expect(weak.map((s) => Math.round(s.successRate * 10) / 10)).toEqual(kept);
  });
});

describe("a class's alerts: one list for the alerts and their summary", () => {
  const drop = { theme: "Fractions", previousRate: 80, currentRate: 55, drop: 25, level: "critical" };
  it.each([
    // no drop and no theme in difficulty: the summary "Aucune alerte" reads from an empty list
    [[], { themes: [{ theme: "Aires", questionCount: 2, avgSuccessRate: 50 }] }, []],
    [[], null, []],
    // a theme in difficulty of the latest evaluation is an alert, as its advice says
    [[], { themes: [{ theme: "Aires", questionCount: 1, avgSuccessRate: 17 }, { theme: "Calcul", questionCount: 1, avgSuccessRate: 45 }] }, ["critical:Aires : en difficulté (17% de réussite)", "warning:Calcul : en difficulté (45% de réussite)"]],
    [[drop], { themes: [] }, ["critical:Fractions : 80% → 55% (−25 points)"]],
  ])("%o with %o", (drops, latest, want) => {
    expect(classAlerts(drops, latest).map((a) => `${a.level}:${a.text}`)).toEqual(want);
  });
});

describe("class labels", () => {
  it("reads the planning's label, the id when the planning does not know the class", () => {
    const labelOf = classLabeller([{ id: "6e-b", label: "6e B" }, { id: "4B", label: "" }]);
    expect(["6e-b", "4B", "5C"].map(labelOf)).toEqual(["6e B", "4B", "5C"]);
  });
});

describe("the sheet dialog after a compile", () => {
  const error = { message: "Undefined control sequence.", line: 12, context: "l.12 \\fracc", question: 2, field: "enonce", macro: "\\fracc" };
  it("a PDF whose log holds LaTeX errors is shown with its errors, not as a plain success", () => {
    const v = sheetViewOf({ success: true, pdfPath: "/b/e.pdf", errors: ["! Undefined control sequence."], latexErrors: [error] }, 7.3);
    expect(v).toMatchObject({ s: "ready", path: "/b/e.pdf" });
    expect(v.s === "ready" && v.latexErrors).toEqual(["Undefined control sequence. — commande \\fracc — question 2 (énoncé) — l.12 \\fracc"]);
  });
  it("a clean PDF is a success and a failure keeps its lines and log", () => {
    expect(sheetViewOf({ success: true, pdfPath: "/b/e.pdf", errors: [], latexErrors: [] }, 2)).toEqual({ s: "ready", path: "/b/e.pdf", secs: 2 });
    expect(sheetViewOf({ success: false, errors: ["Compilation échouée (exit code: 1), sans journal ; LuaLaTeX a écrit :", "Unable to read environment locale: exit now."], log: null }, 1)).toEqual({
      s: "failed",
      errors: ["Compilation échouée (exit code: 1), sans journal ; LuaLaTeX a écrit :", "Unable to read environment locale: exit now."],
      message: undefined,
    });
  });
});

describe("the analysis and the period report name what they speak of", () => {
  it("tells two tests of one class and date apart by their creation time", () => {
    const list = [
      { id: "17_12_2026_6b_091500", classe: "6b", dateCreated: "17_12_2026" },
      { id: "17_12_2026_6b_143200", classe: "6b", dateCreated: "17_12_2026" },
      { id: "17_12_2026_6a_100000", classe: "6a", dateCreated: "17_12_2026" },
    ];
    expect(list.map((e) => sameDayMark(e, list))).toEqual(["09:15", "14:32", null]);
  });
  it("names a question by its number and what it asks", () => {
    expect(questionName(0, "Convertir 57 cm en m.")).toBe("Question 1 — Convertir 57 cm en m.");
    expect(questionName(2, "")).toBe("Question 3");
    expect(questionName(1, "x".repeat(70), 60)).toBe(`Question 2 — ${"x".repeat(60)}…`);
  });
  it("titles the report for the period chosen: the whole year for its school year", () => {
    const dec = new Date(2026, 11, 17);
    expect(reportTitle("Année complète", dec)).toBe("Année scolaire 2026-2027");
    expect(reportTitle("Trimestre 1 (Sep-Nov)", dec)).toBe("Trimestre 1 2026-2027");
    expect(reportTitle("Personnalisée", dec)).toBe("Rapport de période");
  });
});
