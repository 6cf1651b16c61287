import { describe, expect, it } from "vitest";
import {
  applyChip,
  emptyQuestion,
  emptyQuestionIndex,
  extraVersionName,
  fromIsoDate,
  isModified,
  modelForKind,
  neighbour,
  NO_SERIES,
  resizeQuestions,
  rewriteDefinition,
  schoolYearOf,
  seriesErrors,
  seriesReducer,
  toIsoDate,
  variableChips,
  type DateItem,
  type LatexModelEntry,
  type Question,
  type QuestionSet,
} from "./series";

const q = (enonce: string, extra: Partial<Question> = {}): Question => ({ ...emptyQuestion(), enonce, ...extra });
const set = (...questions: Question[]): QuestionSet => ({ classe: "6eme", date: "15_09_2026", questions });

describe("size of a new series", () => {
  it.each([
    [25, 20],
    [0, 1],
    [-4, 1],
    [3.9, 3],
    [5, 5],
    [Number.NaN, 3],
  ])("questionsPerSession %s gives %s questions", (per, n) => {
    expect(resizeQuestions(set(q("a"), q("b"), q("c")), per).questions).toHaveLength(n);
  });

  it("keeps the first questions and adds empty ones", () => {
    const grown = resizeQuestions(set(q("a")), 3).questions;
    expect(grown.map((x) => x.enonce)).toEqual(["a", "", ""]);
    expect(resizeQuestions(set(q("a"), q("b"), q("c")), 2).questions.map((x) => x.enonce)).toEqual(["a", "b"]);
  });
});

describe("modified flag", () => {
  const opened = seriesReducer(NO_SERIES, { type: "open", set: set(q("a"), q("b")), zrId: "ZR_15_09_2026_6eme" });

  it("is set by an edit, not by an edit that changes nothing, and cleared by a save or a load", () => {
    expect(isModified(opened)).toBe(false);
    expect(isModified(seriesReducer(opened, { type: "edit", index: 0, patch: { enonce: "a" } }))).toBe(false);
    const edited = seriesReducer(opened, { type: "edit", index: 1, patch: { reponse: "2" } });
    expect(isModified(edited)).toBe(true);
    expect(isModified(seriesReducer(edited, { type: "saved", zrId: "Z", rev: edited.rev }))).toBe(false);
    expect(isModified(seriesReducer(edited, { type: "open", set: set(q("x")), zrId: null }))).toBe(false);
  });

  it("stays set for an edit made while the save was running", () => {
    const edited = seriesReducer(opened, { type: "edit", index: 0, patch: { enonce: "v1" } });
    const savingRev = edited.rev;
    const later = seriesReducer(edited, { type: "edit", index: 0, patch: { enonce: "v2" } });
    const afterSave = seriesReducer(later, { type: "saved", zrId: "ZR2_15_09_2026_6eme", rev: savingRev });
    expect(isModified(afterSave)).toBe(true);
    expect(afterSave.zrId).toBe("ZR2_15_09_2026_6eme");
  });

  it("a class change for compilation counts as an edit; a question past the twentieth is ignored", () => {
    expect(isModified(seriesReducer(opened, { type: "setClass", classe: "5eme" }))).toBe(true);
    expect(seriesReducer(opened, { type: "edit", index: 20, patch: { enonce: "x" } })).toBe(opened);
  });

  it("moves to the next question, the first after the last", () => {
    const a = seriesReducer(opened, { type: "next" });
    expect(a.current).toBe(1);
    expect(seriesReducer(a, { type: "next" }).current).toBe(0);
  });
});

describe("checks before compiling", () => {
  it.each<[string, Question[], string[]]>([
    ["15_09_26", [q("x")], []],
    ["15_09_2026", [q("x"), emptyQuestion()], []],
    ["2026-09-15", [q("x")], ['Format de date invalide : "2026-09-15". Format attendu : JJ_MM_AA ou JJ_MM_AAAA (ex: 14_03_25).']],
    ["", [q("x")], ["La date de la série est obligatoire."]],
    ["15_09_2026", [q("x"), q("", { theme: "Fractions" }), q("", { reponse: "4" }), q("", { details: "seulement" })], ["Question 2 : l'énoncé est obligatoire.", "Question 3 : l'énoncé est obligatoire."]],
  ])("date %j", (date, questions, errors) => {
    expect(seriesErrors({ classe: "6eme", date, questions })).toEqual(errors);
  });
});

describe("model of a kind for a number of questions", () => {
  const m = (name: string, kind: string, capacity: number): LatexModelEntry => ({ name, kind, capacity, path: `/m/${name}.tex` });
  const models = [m("modele_ZR", "classic", 3), m("autre_classic", "classic", 8), m("diaporama_3", "diaporama", 3), m("diaporama_5", "diaporama", 5), m("diaporama_8", "diaporama", 8), m("lumidexpoints_diaporama", "diaporama", 4), m("questionnaire_3", "questionnaire", 3), m("questionnaire_5", "questionnaire", 5)];

  it.each<[string, number, string]>([
    ["diaporama", 4, "diaporama_5"],
    ["diaporama", 5, "diaporama_5"],
    ["diaporama", 1, "diaporama_3"],
    ["classic", 3, "modele_ZR"],
    ["questionnaire", 7, "Disponible uniquement pour 3 ou 5 question(s)."],
    ["diaporama", 9, "Disponible jusqu'à 8 questions."],
    ["classic", 4, "Disponible uniquement pour 3 question(s)."],
    ["revelation", 3, "Aucune variante disponible."],
  ])("%s for %i questions: %s", (kind, n, expected) => {
    const c = modelForKind(models, kind, n);
    expect("model" in c ? c.model.name : c.reason).toBe(expected);
  });
});

describe("variable chips", () => {
  const defs = "\\def\\a{3}\n\\def\\b{\\frac{1}{2}}\n\\def\\ab{7}\n\\def\\x1{9}\n\\def\\c 4";

  it("are the letter-named definitions with a braced value", () => {
    expect(variableChips(defs)).toEqual([
      { name: "a", value: "3" },
      { name: "b", value: "\\frac{1}{2}" },
      { name: "ab", value: "7" },
    ]);
  });

  it("editing one rewrites only the braced values of that variable in statement, answer and details", () => {
    const question = q("%version 1\n\\def\\a{3}\\def\\ab{7}\nCalculer $\\a + \\ab$ avec a{3}", { reponse: "\\def\\a{3}$\\a$", details: "\\def\\a{3} puis \\def\\a{3}", theme: "\\def\\a{3}", prompt: "\\def\\a{3}" });
    const out = applyChip(question, "a", "12");
    expect(out.enonce).toBe("%version 1\n\\def\\a{12}\\def\\ab{7}\nCalculer $\\a + \\ab$ avec a{3}");
    expect(out.reponse).toBe("\\def\\a{12}$\\a$");
    expect(out.details).toBe("\\def\\a{12} puis \\def\\a{12}");
    expect(out.theme).toBe(question.theme);
    expect(out.prompt).toBe(question.prompt);
  });

  it("a nested value is replaced whole; an unclosed one is left alone", () => {
    expect(rewriteDefinition("\\def\\b{\\frac{1}{2}} x", "b", "5")).toBe("\\def\\b{5} x");
    expect(rewriteDefinition("\\def\\b{\\frac{1}{2} x", "b", "5")).toBe("\\def\\b{\\frac{1}{2} x");
  });
});

describe("names and dates", () => {
  it.each([
    ["ZR2_15_09_2026_6eme", "6eme", "15_09_2026", "diaporama", "ZR2_15_09_2026_6eme_diaporama"],
    [null, "6ème A/b", "15_09_2026", "revelation", "6ème_A_b_15_09_2026_revelation"],
  ])("extra version of %s", (zrId, classe, date, kind, expected) => {
    expect(extraVersionName(zrId, classe, date, kind)).toBe(expected);
  });

  it("date field and series date convert both ways", () => {
    expect(fromIsoDate("2026-09-15")).toBe("15_09_2026");
    expect(toIsoDate("15_09_2026")).toBe("2026-09-15");
    expect(toIsoDate("15_09_26")).toBe("2026-09-15");
    expect(fromIsoDate("")).toBe("");
    expect(schoolYearOf("15_09_2026")).toBe("2026-2027");
    expect(schoolYearOf("15_01_2027")).toBe("2026-2027");
  });

  it("previous and next move through the dates of the class", () => {
    const item = (date: string, filename: string): DateItem => ({ date, filename, filledCount: 1, hasPartage: false, year: "", month: "" });
    const items = [item("01_10_2026", "ZR_01_10_2026_6eme"), item("15_09_2026", "ZR_15_09_2026_6eme"), item("15_09_2026", "ZR2_15_09_2026_6eme"), item("02_09_2026", "ZR_02_09_2026_6eme")];
    expect(neighbour(items, "15_09_2026", "ZR_15_09_2026_6eme", 1)?.filename).toBe("ZR_01_10_2026_6eme");
    expect(neighbour(items, "02_09_2026", "ZR_02_09_2026_6eme", -1)).toBeNull();
    expect(neighbour(items, "20_09_2026", null, -1)?.date).toBe("15_09_2026");
    expect(neighbour(items, "20_09_2026", null, 1)?.filename).toBe("ZR_01_10_2026_6eme");
  });
});

describe("where a question asked for from the dashboard goes", () => {
  const filled = q("Calculer 7 + 8.", { theme: "Calcul" });
  const themed = q("", { theme: "Fractions" });
  it.each([
    ["the current question, when empty", [filled, emptyQuestion(), filled], 1, 1],
    ["the first empty one, when the current is filled", [filled, filled, emptyQuestion()], 0, 2],
    ["a question with only a theme is not empty", [themed, emptyQuestion()], 0, 1],
    ["a new one, when every question is filled", [filled, filled, filled], 1, 3],
    ["none, in a full series", Array.from({ length: 20 }, () => filled), 4, null],
  ] as const)("%s", (_case, questions, current, expected) => {
    expect(emptyQuestionIndex([...questions], current)).toBe(expected);
  });
});
