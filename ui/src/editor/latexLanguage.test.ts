import { describe, expect, it } from "vitest";
import { StringStream } from "@codemirror/language";
import { latexParser } from "./latexLanguage";

function tokens(line: string): [string, string | null][] {
  const state = latexParser.startState!(2);
  const s = new StringStream(line, 2, 2);
  const out: [string, string | null][] = [];
  while (!s.eol()) {
    s.start = s.pos;
    const style = latexParser.token(s, state);
    out.push([line.slice(s.start, s.pos), style]);
  }
  return out.filter(([, st]) => st !== null);
}

describe("LaTeX colouring", () => {
  it.each([
    ["% une remarque \\frac", [["% une remarque \\frac", "comment"]]],
    ["\\textbf{x}", [["\\textbf", "tagName"], ["{", "brace"], ["}", "brace"]]],
    ["\\section*[a]", [["\\section*", "tagName"], ["[", "squareBracket"], ["]", "squareBracket"]]],
    ["$\\dfrac{1}{2}$", [["$", "keyword"], ["\\dfrac", "atom"], ["{", "brace"], ["1", "number"], ["}", "brace"], ["{", "brace"], ["2", "number"], ["}", "brace"], ["$", "keyword"]]],
    ["a & -3.5", [["&", "operator"], ["-3.5", "number"]]],
    ["$$x$$ \\cdot", [["$$", "keyword"], ["x", "string"], ["$$", "keyword"], ["\\cdot", "tagName"]]],
  ])("%s", (line, expected) => expect(tokens(line)).toEqual(expected));
});
