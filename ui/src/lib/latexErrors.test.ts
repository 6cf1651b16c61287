import { describe, expect, it } from "vitest";
import { latexErrorsOf } from "./latexErrors";

describe("latexErrorsOf", () => {
  it("names the macro, the question and the line of each error", () => {
    const result = {
      success: true,
      latexErrors: [
        { message: "Undefined control sequence.", line: 41, context: "l.41 }", question: 1, field: "enonce", macro: "\\fracc" },
        { message: "LaTeX Error: \\begin{itemize} on input line 40 ended by \\end{document}.", line: 52, context: null, question: null, field: null, macro: null },
        { line: 3 },
      ],
    };
    expect(latexErrorsOf(result)).toEqual([
      "Undefined control sequence. — commande \\fracc — question 1 (énoncé) — l.41 }",
      "LaTeX Error: \\begin{itemize} on input line 40 ended by \\end{document}. — ligne 52",
    ]);
  });

  it("gives nothing for a clean result or one without the list", () => {
    expect(latexErrorsOf({ success: true, latexErrors: [] })).toEqual([]);
    expect(latexErrorsOf({ success: true })).toEqual([]);
    expect(latexErrorsOf(null)).toEqual([]);
  });
});
