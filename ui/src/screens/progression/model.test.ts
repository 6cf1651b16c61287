// The progression's figures as the teacher reads them, and the rules of the class form.
import { describe, expect, it } from "vitest";
import { defaultValidity, emptyForm, formError, importColor } from "../planning/model";
import { advice, band, byDate, defaultListed, noDefaultNotice, compileHeadline, headlineTone, initialCompileMode, defaultBaskets, defaultParams, elapsed, groupTemplates, leftWithoutSeries, loadGauge, searchGroups, shortBasketText, viewsPerTemplate, silentSimulationError, themeNote, withAdvanced, withWeight } from "./model";

describe("what the sets of a short basket hold", () => {
  it("counts a template at most once a session", () => {
    expect(viewsPerTemplate(5, 14, 3)).toBe("14,0");
    expect(viewsPerTemplate(3, 14, 6)).toBe("7,0");
    expect(shortBasketText(3, 5)).toBe("chaque séance aura 3 questions sur les 5 demandées");
    expect(shortBasketText(5, 5)).toBeNull();
    expect(shortBasketText(1, 3)).toBe("chaque séance aura 1 question sur les 3 demandées");
  });
  it("names the sessions a generation mode leaves without a series", () => {
    const missing = ["02_11_2026", "05_11_2026", "14_12_2026", "17_12_2026"];
    expect(leftWithoutSeries(missing, "upcoming", ["01_09_2026", "01_09_2026"], "10_12_2026")).toEqual(["02_11_2026", "05_11_2026"]);
    expect(leftWithoutSeries(missing, "range", ["01_11_2026", "15_12_2026"], "10_12_2026")).toEqual(["17_12_2026"]);
    expect(leftWithoutSeries(missing, "all", ["01_11_2026", "15_12_2026"], "10_12_2026")).toEqual([]);
  });
});

describe("basket load gauge", () => {
  it.each([
    // templates, sessions -> tone, text (q = 3, t = 7)
    [6, 14, "green", "6 templates — ~7,0 vues/tpl (objectif : 7)"],
    [7, 14, "yellow", "Panier un peu lourd : ~6,0 vues/tpl (max : 6 templates)"],
    [10, 14, "red", "Panier trop lourd : ~4,2 vues/tpl (max : 6 templates)"],
    [0, 14, "none", "Aucun template sélectionné"],
    [4, null, "none", "4 template(s) — sessions non calculées"],
  ] as const)("%i templates over %s sessions", (n, sessions, tone, text) => {
    expect(loadGauge(n, sessions)).toMatchObject({ tone, text });
  });
  it("fills the bar to the ratio, at most full", () => {
    expect(loadGauge(3, 7).fill).toBe(100);
    expect(loadGauge(6, 7).fill).toBe(50);
  });
});

describe("the gauge and the theme note with the settings' figures", () => {
  it.each([
    // templates, sessions, q, t -> gauge text; themes -> note tone
    [6, 12, 5, 10, "green", "6 templates — ~10,0 vues/tpl (objectif : 10)"],
    // Fewer templates than questions: each set holds one question a template.
    [4, 12, 5, 10, "red", "Panier trop court : chaque séance aura 4 questions sur les 5 demandées (~12,0 vues/tpl)"],
    [3, 21, 5, 7, "red", "Panier trop court : chaque séance aura 3 questions sur les 5 demandées (~21,0 vues/tpl)"],
    [10, 18, 5, 10, "yellow", "Panier un peu lourd : ~9,0 vues/tpl (max : 9 templates)"],
    [5, 14, 2, 7, "red", "Panier trop lourd : ~5,6 vues/tpl (max : 4 templates)"],
  ] as const)("%i templates, %i sessions, q %i, t %i", (n, sessions, q, t, tone, text) => {
    expect(loadGauge(n, sessions, q, t)).toMatchObject({ tone, text });
  });
  it.each([
    [3, 3, "green"],
    [3, 5, "yellow"],
    [5, 5, "green"],
    [2, 3, "yellow"],
    [1, 5, "red"],
  ] as const)("%i themes for %i questions a session: %s", (themes, q, tone) => {
    expect(themeNote(themes, q).tone).toBe(tone);
  });
});

describe("built-in default progression", () => {
  const table = { "6eme": { "0": ["6eme/a/x.sty", "6eme/b/y.sty", "6eme/c/missing.sty"], "4": ["6eme/c/z.sty"] } };
  const t = (rel: string) => ({ name: rel.split("/").pop()!, path: `/bank/${rel}`, relativePath: rel.replace(/\//g, "\\") });
  const bank = [t("6eme/a/x.sty"), t("6eme/b/y.sty"), t("6eme/c/z.sty"), t("5eme/d/w.sty")];
  it.each([
    ["6eme", null, 5, [["/bank/6eme/a/x.sty", "/bank/6eme/b/y.sty"], [], [], [], ["/bank/6eme/c/z.sty"]]],
    ["techno", { baseLevel: "6eme", excludedTemplates: ["6eme/b/y.sty"], extraTemplates: ["5eme/d/w.sty", "6eme/a/x.sty"] }, 5, [["/bank/6eme/a/x.sty"], [], [], [], ["/bank/6eme/c/z.sty", "/bank/5eme/d/w.sty"]]],
    ["6eme", null, 2, [["/bank/6eme/a/x.sty", "/bank/6eme/b/y.sty"], []]],
    ["5eme", null, 5, null],
    ["techno", { baseLevel: "4eme", excludedTemplates: [], extraTemplates: [] }, 5, null],
  ] as const)("%s %o over %i periods", (level, techno, periods, expected) => {
    expect(defaultBaskets(table, level, techno ? { ...techno, excludedTemplates: [...techno.excludedTemplates], extraTemplates: [...techno.extraTemplates] } : null, bank, periods)).toEqual(expected);
  });
  it("tells a default list none of whose templates is installed from no list at all", () => {
    expect(defaultListed(table, "6eme", null, 5, 0)).toBe(3);
    expect(defaultListed(table, "6eme", null, 5, null)).toBe(4);
    expect(defaultListed(table, "6eme", null, 5, 1)).toBe(0);
    expect(defaultListed(table, "5eme", null, 5, 0)).toBe(0);
    expect(noDefaultNotice(false, 3)).toBe(
      "La progression par défaut de cette période compte 3 templates, mais aucun n'est installé : installez le catalogue officiel (Accueil, « Télécharger »), puis recommencez. Le panier est inchangé.",
    );
    expect(noDefaultNotice(false, 0)).toBe("Aucune progression par défaut pour cette période : le panier est inchangé");
  });
});

describe("engine parameters", () => {
  it("drops a weight back at 1.00 and keeps 1.25", () => {
    const p = withWeight(withWeight(defaultParams(), "a.sty", 1.25), "b.sty", 2);
    expect(withWeight(p, "b.sty", 1.0).template_weights).toEqual({ "a.sty": 1.25 });
  });
  it("stores only a positive whole spacing", () => {
    for (const bad of ["", "0", "-2", "1.5", "x"]) expect(withAdvanced(defaultParams(), "a", bad, "").template_spacing_overrides).toEqual({});
    expect(withAdvanced(defaultParams(), "a", "3", "14_09_2026")).toMatchObject({ template_spacing_overrides: { a: 3 }, template_available_from: { a: "14_09_2026" } });
  });
});

describe("retention bands and advice", () => {
  it.each([
    [85, "Excellent", "Excellent taux"],
    [84, "Bon", "La rétention est correcte"],
    [70, "Bon", "La rétention est correcte"],
    [69, "Moyen", "Certains templates"],
    [50, "Moyen", "Certains templates"],
    [49, "Insuffisant", "Réduisez"],
  ])("%i %%", (p, label, start) => {
    expect(band(p).label).toBe(label);
    expect(advice(p).startsWith(start)).toBe(true);
  });
  it("hides only the failures that mean no progression yet", () => {
    expect([ "Aucune progression pour 6a", "Class NOT FOUND", "missing progression_id", "Periode 9 introuvable" ].map(silentSimulationError)).toEqual([true, true, true, false]);
  });
  it("writes the elapsed time in seconds, then minutes", () => {
    expect([0, 59_999, 60_000, 125_000].map(elapsed)).toEqual(["0s", "59s", "1m 00s", "2m 05s"]);
  });
});

describe("templates of the selection pane", () => {
  const t = (relativePath: string, name = relativePath.split("/").pop()!) => ({ name, path: `/b/${relativePath}`, relativePath });
  const groups = groupTemplates([t("5eme/Fractions/addition.sty"), t("6eme/Proportionnalite/pourcentage.sty"), t("6eme/Nombres/multiplication.sty"), t("seul.sty")], "6eme");
  it("puts the class's level first and leaves out templates without a folder", () => {
    expect(groups.map((g) => `${g.level}/${g.theme}`)).toEqual(["6eme/Nombres", "6eme/Proportionnalite", "5eme/Fractions"]);
  });
  it("matches a theme as a whole group, else names, ignoring case and accents", () => {
    expect(searchGroups(groups, "PROPORTIONNALITÉ").map((g) => g.theme)).toEqual(["Proportionnalite"]);
    expect(searchGroups(groups, "multi").flatMap((g) => g.templates.map((x) => x.name))).toEqual(["multiplication.sty"]);
  });
});

describe("class form", () => {
  it("refuses in order: identifier, label, level", () => {
    const f = emptyForm();
    expect(formError(f)).toBe("L'identifiant de classe est requis.");
    expect(formError({ ...f, id: "6a" })).toBe("Le libellé est requis.");
    expect(formError({ ...f, id: "6a", label: "6e A" })).toBe("Le niveau est requis.");
    expect(formError({ ...f, id: "6a", label: "6e A", level: "6eme" })).toBeNull();
  });
  it("defaults the validity to the school year, which starts in August", () => {
    expect(defaultValidity(new Date(2026, 9, 12))).toEqual({ start: "01_09_2026", end: "31_08_2027" });
    expect(defaultValidity(new Date(2027, 2, 3))).toEqual({ start: "01_09_2026", end: "31_08_2027" });
    expect(defaultValidity(new Date(2026, 7, 1))).toEqual({ start: "01_09_2026", end: "31_08_2027" });
  });
  it("colours imported classes after the existing ones", () => {
    expect([importColor(3, 0), importColor(3, 1), importColor(7, 1)]).toEqual(["#f59e0b", "#8b5cf6", "#3b82f6"]);
  });
});

describe("the compile dialog's first mode and the end's tone", () => {
  const dates = ["02_11_2026", "06_11_2026", "04_12_2026", "07_12_2026"];
  const counts = (generatedSessions: number, compiledSessions: number) => ({ totalSessions: 4, generatedSessions, compiledSessions, sessionDates: dates });
  it.each([
    // generated, compiled, today -> mode
    [4, 2, "01_11_2026", "continue"], // sessions wait to be compiled, upcoming ones too
    [2, 0, "01_11_2026", "continue"],
    [4, 4, "01_11_2026", "upcoming"], // all compiled, some still to come
    [4, 4, "01_01_2027", "continue"], // all compiled and all past
  ] as const)("%i generated, %i compiled on %s: %s", (g, c, today, mode) => {
    expect(initialCompileMode(counts(g, c), today)).toBe(mode);
  });
  it("never shows nothing done in the colour of a success", () => {
    const end = { compiled: 0, failed: 0, errors: [] };
    expect(compileHeadline(end)).toBe("Aucun PDF compilé");
    expect(headlineTone(end)).toBe("warn");
    expect(headlineTone({ compiled: 2, failed: 0, errors: [] })).toBe("");
  });
  it("lists a report's sessions in date order, not in text order", () => {
    const items = ["07_12_2026", "02_11_2026", "04_12_2026", "06_11_2026"].map((date) => ({ date }));
    expect(byDate(items).map((i) => i.date)).toEqual(["02_11_2026", "06_11_2026", "04_12_2026", "07_12_2026"]);
  });
});
