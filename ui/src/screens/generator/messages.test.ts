import { describe, expect, it } from "vitest";
import { locateError, locateErrors, splitResultErrors, templateHeaders, whereText } from "./messages";
import { emptyQuestion, type Question } from "./series";

const q = (over: Partial<Question>): Question => ({ ...emptyQuestion(), ...over });

describe("the errors of a compile result", () => {
  it.each<[string, string[], { model: string[]; latex: [string, number | null, string | null][]; rest: string[] }]>([
    ["warnings only", ["LaTeX Warning: x", "Overfull \\hbox"], { model: [], latex: [], rest: ["LaTeX Warning: x", "Overfull \\hbox"] }],
    [
      "each error line and its l. line as separate entries, then warnings",
      ["! Undefined control sequence.", "l.42 \\foo", "! Missing $ inserted.", "l.57 x^2", "LaTeX Warning: y"],
      { model: [], latex: [["! Undefined control sequence.", 42, "\\foo"], ["! Missing $ inserted.", 57, "x^2"]], rest: ["LaTeX Warning: y"] },
    ],
    ["an error and its line in one entry", ["! Undefined control sequence.\nl.42 Combien \\foo"], { model: [], latex: [["! Undefined control sequence.", 42, "Combien \\foo"]], rest: [] }],
    ["an error without a line", ["! Emergency stop."], { model: [], latex: [["! Emergency stop.", null, null]], rest: [] }],
    [
      "the model notice, wherever it stands, is apart; errors come only first",
      ["Modèle illisible, document par défaut utilisé : /m/a.tex", "! Undefined control sequence.", "l.3 \\x", "LaTeX Warning: z", "! not a leading error"],
      { model: ["Modèle illisible, document par défaut utilisé : /m/a.tex"], latex: [["! Undefined control sequence.", 3, "\\x"]], rest: ["LaTeX Warning: z", "! not a leading error"] },
    ],
  ])("%s", (_name, errors, want) => {
    const got = splitResultErrors(errors);
    expect(got.model).toEqual(want.model);
    expect(got.latex.map((e) => [e.message, e.line, e.context])).toEqual(want.latex);
    expect(got.rest).toEqual(want.rest);
  });
});

describe("pointing an error at its question", () => {
  const questions = [q({ enonce: "Premier énoncé" }), q({ enonce: "Deux\nlignes $\\frac{1}{2}$", reponse: "$\\dfrac12$", details: "Détail \\foo ici" })];
  const tex = ["\\documentclass{article}", "\\begin{document}", "Premier énoncé", "\\section*{Q2}", "Deux", "lignes $\\frac{1}{2}$", "\\textbf{R} $\\dfrac12$", "Détail \\foo ici", "\\end{document}"].join("\n");

  it.each<[number, string | null]>([
    [3, "Q1 · Énoncé"],
    [5, "Q2 · Énoncé"],
    [6, "Q2 · Énoncé"],
    [7, "Q2 · Réponse"],
    [8, "Q2 · Détails"],
    [4, null],
    [9, null],
  ])("line %i of the document", (line, want) => {
    const w = locateError(questions, line, null, tex);
    expect(w ? whereText(w) : null).toBe(want);
  });

  it("without the document, by the text TeX showed", () => {
    expect(locateErrors([{ message: "! Undefined control sequence.", line: 120, context: "Détail \\foo", where: null }], questions, null)[0].where).toEqual({ question: 1, field: "details" });
    expect(locateError(questions, 120, "\\end{document}", null)).toBeNull();
  });

  it("a place the compiler gave is kept", () => {
    const given = { message: "! x", line: 3, context: null, where: { question: 1, field: "reponse" as const } };
    expect(locateErrors([given], questions, tex)[0].where).toEqual({ question: 1, field: "reponse" });
  });
});

describe("template headers of a series", () => {
  it("are read once per template and left out when no question has one", async () => {
    const asked: string[] = [];
    const header = async (p: string) => (asked.push(p), p === "/a.sty" ? "\\usepackage{siunitx}" : "  ");
    const qs = [q({ sty_source: "/a.sty" }), q({}), q({ sty_source: "/b.sty" }), q({ sty_source: "/a.sty" })];
    expect(await templateHeaders(qs, header, () => undefined)).toEqual(["\\usepackage{siunitx}", null, null, "\\usepackage{siunitx}"]);
    expect(asked).toEqual(["/a.sty", "/b.sty"]);
    expect(await templateHeaders([q({ sty_source: "/b.sty" }), q({})], header, () => undefined)).toBeUndefined();
  });
});
