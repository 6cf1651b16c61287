// LaTeX colouring and completion for the code editor.
import { autocompletion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { HighlightStyle, StreamLanguage, syntaxHighlighting, type StreamParser } from "@codemirror/language";
import { tags as t } from "@lezer/highlight";

interface State {
  math: 0 | 1 | 2; // outside, inside $…$, inside $$…$$
}

export const latexParser: StreamParser<State> = {
  name: "latex",
  startState: () => ({ math: 0 }),
  copyState: (s) => ({ math: s.math }),
  token(stream, state) {
    if (stream.match("%")) {
      stream.skipToEnd();
      return "comment";
    }
    if (stream.match("$$")) {
      state.math = state.math === 2 ? 0 : 2;
      return "keyword";
    }
    if (stream.match("$")) {
      state.math = state.math === 1 ? 0 : state.math === 0 ? 1 : state.math;
      return "keyword";
    }
    if (stream.match(/^\\[A-Za-z@]+\*?/)) return state.math ? "atom" : "tagName";
    if (stream.match(/^\\./)) return state.math ? "atom" : "tagName";
    if (stream.match(/^[{}]/)) return "brace";
    if (stream.match(/^[[\]]/)) return "squareBracket";
    if (stream.match(/^-?\d+(?:[.,]\d+)?/)) return "number";
    if (stream.match("&")) return "operator";
    stream.next();
    return state.math ? "string" : null;
  },
  tokenTable: {
    brace: t.brace,
    squareBracket: t.squareBracket,
  },
};

export const latexLanguage = StreamLanguage.define(latexParser);

export const LATEX_COMMANDS = [
  "dfrac", "frac", "sqrt", "begin", "end", "text", "textbf", "textit", "left", "right", "times", "div", "cdot",
  "leq", "geq", "neq", "alpha", "beta", "gamma", "delta", "theta", "pi", "sigma", "sum", "prod", "int", "lim",
  "infty", "item", "enumerate", "itemize", "align", "equation",
];

export function latexCompletions(ctx: CompletionContext): CompletionResult | null {
  const word = ctx.matchBefore(/\\[A-Za-z]*/);
  if (!word) return null;
  return {
    from: word.from + 1,
    options: LATEX_COMMANDS.map((c) => ({ label: c, detail: "Commande LaTeX", type: "keyword" })),
    validFor: /^[A-Za-z]*$/,
  };
}

function style(dark: boolean) {
  const c = dark
    ? { comment: "#7f8aa3", math: "#f0abfc", cmd: "#93c5fd", mcmd: "#f9a8d4", brace: "#fbbf24", sq: "#5eead4", num: "#fdba74", amp: "#c4b5fd" }
    : { comment: "#6b7280", math: "#a21caf", cmd: "#1d4ed8", mcmd: "#be185d", brace: "#b45309", sq: "#0f766e", num: "#c2410c", amp: "#6d28d9" };
  return HighlightStyle.define([
    { tag: t.comment, color: c.comment, fontStyle: "italic" },
    { tag: t.string, color: c.math },
    { tag: t.keyword, color: c.math, fontWeight: "bold" },
    { tag: t.tagName, color: c.cmd },
    { tag: t.atom, color: c.mcmd },
    { tag: t.brace, color: c.brace },
    { tag: t.squareBracket, color: c.sq },
    { tag: t.number, color: c.num },
    { tag: t.operator, color: c.amp, fontWeight: "bold" },
  ]);
}

export function latexExtensions(dark: boolean) {
  return [latexLanguage, syntaxHighlighting(style(dark)), autocompletion({ override: [latexCompletions] })];
}
