// The variable block's line warnings and the guided variable's line and checks.
import { describe, expect, it } from "vitest";
import { TIP_GROUPS, tipText } from "../../../components/LatexTips";
import drawnRanges from "../../../../../tests/fixtures/template_ranges/drawn_ranges.json";
import { reportId } from "../../../lib/reportId";
import {
  NEW_VARIABLE,
  VARIABLE_NAME_RULE,
  appendVariable,
  buildVariableLine,
  checkVariable,
  definedVariables,
  insertIntoVariables,
  macroSpaceWarnings,
  summariseWarnings,
  valueMacros,
  variableWarnings,
  variablesToMend,
  withKind,
  type GuidedVariable,
} from "./variables";

const v = (patch: Partial<GuidedVariable>): GuidedVariable => ({ ...NEW_VARIABLE, name: "n", ...patch });
const warn = (n: number) => `Ligne ${n} : format invalide — attendu \\def\\nom{...} ou \\def\\nom[...]`;

describe("variable block", () => {
  it("warns about each line that is not a definition, a comment or blank, with its number", () => {
    const block = ["\\def\\n{2<=x<=20 int}", "", "% commentaire", "# note", "\\def\\a1{1<=x<=5 int}", "  \\def\\m [a, b]", "n = 3", "\\def\\x{0.1<=x<=5 float}"].join("\n");
    expect(variableWarnings(block)).toEqual([`Ligne 5 : nom de variable « a1 » refusé — ${VARIABLE_NAME_RULE}`, "Ligne 6 : l'espace avant « [ » cache la déclaration — écrivez \\def\\m[", warn(7)]);
    expect(definedVariables(block)).toEqual(["n", "a1", "m", "x"]);
  });

  it("shows the first three warnings then counts the others", () => {
    const w = [1, 2, 3, 4, 5].map(warn);
    expect(summariseWarnings(w)).toEqual([warn(1), warn(2), warn(3), "+2 autre(s) avertissement(s)"]);
    expect(summariseWarnings(w.slice(0, 3))).toEqual(w.slice(0, 3));
  });
});

describe("guided variable", () => {
  it.each([
    ["entier", v({ min: "2", max: "20" }), "\\def\\n{2<=x<=20 int}"],
    ["typed bounds in shortest form", v({ min: "1.50", max: "10.0" }), "\\def\\n{1.5<=x<=10 int}"],
    ["decimal", v({ kind: "decimal", name: "x", min: "0.1", max: "5", decimals: "1" }), "\\def\\x{0.1<=x<=5 float decimalesD1}"],
    ["decimal without decimals", v({ kind: "decimal", name: "x", min: "0", max: "5", decimals: "0" }), "\\def\\x{0<=x<=5 float}"],
    ["list with blanks and an empty item", v({ kind: "liste", name: "m", values: "  rouge , vert,, bleu  " }), "\\def\\m[rouge, vert, bleu]"],
    ["boolean", v({ kind: "booleen", name: "b" }), "\\def\\b[vrai, faux]"],
    ["no line without a name", v({ name: "" }), null],
    ["no line for an empty list", v({ kind: "liste", values: " , " }), null],
  ])("%s", (_, variable, line) => {
    expect(buildVariableLine(variable)).toBe(line);
  });

  it.each([
    ["equal bounds", v({ min: "5", max: "5" }), "", { max: "Le maximum doit être supérieur au minimum." }],
    ["bounds not numbers", v({ kind: "decimal", min: "abc", max: "" }), "", { min: "Valeur numérique requise.", max: "Valeur numérique requise." }],
    ["too many decimals", v({ kind: "decimal", decimals: "11" }), "", { decimals: "Entre 0 et 10 décimales." }],
    ["missing name", v({ name: "  " }), "", { name: "Le nom est obligatoire." }],
    ["name starting with a digit", v({ name: "1a" }), "", { name: VARIABLE_NAME_RULE }],
    ["name with a digit", v({ name: "a1" }), "", { name: VARIABLE_NAME_RULE }],
    ["name with an underscore", v({ name: "prix_u" }), "", { name: VARIABLE_NAME_RULE }],
    ["name already defined", v({ name: "n" }), "\\def\\n{2<=x<20 int}", { name: 'Une variable "\\n" existe déjà dans ce template.' }],
    ["empty list", v({ kind: "liste", values: ",," }), "", { values: "Au moins une valeur requise (séparées par des virgules)." }],
    ["valid ab", v({ name: "ab" }), "\\def\\n{2<=x<20 int}", {}],
  ])("check: %s", (_, variable, block, errors) => {
    expect(checkVariable(variable, block)).toEqual(errors);
  });

  it("puts the bounds and list back on a kind change", () => {
    expect(withKind(v({ min: "3", max: "7", values: "a", decimals: "4" }), "liste")).toEqual(v({ kind: "liste", decimals: "4" }));
  });

  it("appends the line after the trimmed block, with the description as a comment", () => {
    expect(appendVariable("\\def\\n{2<=x<20 int}\n\n  ", "\\def\\b[vrai, faux]", " choix ")).toBe("\\def\\n{2<=x<20 int}\n% choix\n\\def\\b[vrai, faux]");
    expect(appendVariable("", "\\def\\b[vrai, faux]", "")).toBe("\\def\\b[vrai, faux]");
  });
});

describe("report ids", () => {
  it.each([
    ["BUG", "2026-03-05T07:08:09.007Z", "BUG-20260305-070809-007"],
    ["MOD", "2026-12-31T23:59:59.999Z", "MOD-20261231-235959-999"],
  ] as const)("%s at %s", (prefix, iso, id) => {
    expect(reportId(prefix, new Date(iso))).toBe(id);
  });
});

describe("variable names in the template checks", () => {
  it("gives no line for a name that is not letters only", () => expect(buildVariableLine(v({ name: "a1" }))).toBeNull());
  it("refuses a name that is not letters only", () => {
    expect(variableWarnings("\\def\\a{1<=x<=10 int}\n\\def\\a1{1<=x<=10 int}")).toEqual([`Ligne 2 : nom de variable « a1 » refusé — ${VARIABLE_NAME_RULE}`]);
  });
});

// The lines the back end's tests draw 200 times (both ends reached, nothing outside): the dialog
// writes them from its fields, and the tips show them with what they draw.
describe("what the dialog and the tips say is drawn", () => {
  const fixture = drawnRanges as {
    dialog: { fields: Partial<GuidedVariable>; line: string }[];
    tips: { shown: string; description: string }[];
  };

  it.each(fixture.dialog.map((d) => [d.line, d] as const))("the dialog writes %s", (_, d) => {
    const variable = { ...NEW_VARIABLE, ...d.fields };
    expect(checkVariable(variable, "")).toEqual({});
    expect(buildVariableLine(variable)).toBe(d.line);
    expect(variableWarnings(d.line)).toEqual([]);
  });

  it.each(fixture.tips.map((t) => [t.shown, t] as const))("the tip %s", (_, t) => {
    const tip = TIP_GROUPS.find((g) => g.title === "Variables")!.tips.find((x) => x.shown === t.shown);
    expect(tip?.description).toBe(t.description);
    expect(tipText(tip!)).toBe(t.shown);
    expect(variableWarnings(t.shown)).toEqual([]);
  });

  it("no tip or dialog line reads as leaving out its maximum", () => {
    const lines = TIP_GROUPS.flatMap((g) => g.tips).filter((t) => t.target === "variables").map(tipText);
    expect(lines.filter((l) => /x<[^=]/.test(l))).toEqual([]);
  });
});

describe("editor checks of what the drawing does", () => {
  it.each([
    ["a bound on another variable inside a range", "\\def\\L{5<=x<=20 int}\n\\def\\l{1<=x<\\L int}", ["Ligne 2 : « 1<=x<\\L » est ignoré en entier, son nombre compris — une borne prise d'une autre variable s'écrit seule, séparée par un espace : x<\\L"]],
    ["the other variable written first", "\\def\\l{\\L>=x int}", ["Ligne 1 : « \\L>=x » est ignoré en entier — une borne prise d'une autre variable s'écrit seule, séparée par un espace : x<=\\L"]],
    ["the forms that draw as they read", "\\def\\l{1<=x<=20 int x<\\L x!=5}\n\\def\\m{1<x<=9 int}\n\\def\\c[a, b]", []],
    ["strict ends, which are never drawn", "\\def\\n{2<=x<20 int}\n% prix\n\\def\\p{0.5<x<2.5 float decimalesD1}\\def\\b{1<=x<9 int}", []],
  ])("%s", (_, block, warnings) => {
    expect(variableWarnings(block)).toEqual(warnings);
  });

  const macros = valueMacros('\\def\\n{2<=x<=9 int}\nArithmeticNumber(\n\tinf=10,\n\tname="q"\n)');
  it.each([
    ["a value macro before a word", "Paul a \\n cahiers.", ["Énoncé, ligne 1 : « \\n cahiers » s'imprime sans espace — écrivez \\n{} cahiers"]],
    ["on a later line, a block's value", "Calculer :\nil reste \\q élèves", ["Énoncé, ligne 2 : « \\q élèves » s'imprime sans espace — écrivez \\q{} élèves"]],
    ["in math mode the space means nothing", "$\\n x + 1$ et \\(\\n y\\)", []],
    ["already protected", "\\n{} cahiers, \\n\\ cahiers, \\n~cahiers", []],
    ["another command", "\\newline cahiers \\nu x", []],
    ["no letter after", "\\n € et \\n 3", []],
  ])("%s", (_, text, warnings) => {
    expect(macros).toEqual(["n", "q"]);
    expect(macroSpaceWarnings(text, macros, "Énoncé")).toEqual(warnings);
  });
});

describe("tips added to the variable block", () => {
  const arith = TIP_GROUPS.find((g) => g.title === "ArithmeticNumber")!.tips[0];
  it.each([
    ["a declaration goes on a line of its own", "\\def\\b{2<=x<=9 int}", "\\def\\n{2<=x<=19 int}", "\\def\\b{2<=x<=9 int}\n\\def\\n{2<=x<=19 int}"],
    ["after the block's trailing blank lines", "\\def\\b{2<=x<=9 int}\n\n  ", "\\def\\n{2<=x<=19 int}", "\\def\\b{2<=x<=9 int}\n\\def\\n{2<=x<=19 int}"],
    ["into an empty block", "", "\\def\\n{2<=x<=19 int}", "\\def\\n{2<=x<=19 int}"],
    ["a block", "\\def\\b{2<=x<=9 int}", tipText(arith), `\\def\\b{2<=x<=9 int}\n${tipText(arith)}`],
    ["an option inside the last declaration", "\\def\\a{1<=x<=5 int}\n\\def\\b{2<=x<=9 int}", " x!=5", "\\def\\a{1<=x<=5 int}\n\\def\\b{2<=x<=9 int x!=5}"],
  ])("%s", (_, block, text, after) => {
    expect(insertIntoVariables(block, text)).toBe(after);
  });
});

describe("what to mend in the variables", () => {
  it("says in one text which lines to mend and how", () => {
    const w = variableWarnings("\\def\\a {3}\nx = 4\n\\def\\b{2}");
    expect(variablesToMend(w)).toBe(
      "2 lignes des variables à corriger :\nLigne 1 : l'espace avant « { » cache la déclaration — écrivez \\def\\a{\nLigne 2 : format invalide — attendu \\def\\nom{...} ou \\def\\nom[...]",
    );
  });
});
