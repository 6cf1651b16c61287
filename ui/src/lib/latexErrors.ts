// The LaTeX errors of a compile result, as every screen shows them. A PDF can be complete although
// TeX stopped on errors (it goes on in non-stop mode): the back end then answers `success` with a
// non-empty `latexErrors` list, and such a compile is never reported as a plain success.

/** The headline of a compile whose PDF came with LaTeX errors. */
export const COMPILED_WITH_LATEX_ERRORS = "Compilé avec des erreurs LaTeX";

const FIELD_LABELS: Record<string, string> = { enonce: "énoncé", reponse: "réponse", details: "détails", theme: "thème" };

/** One error as the back end locates it: {message, line, context, question (from 1), field, macro}. */
export interface LocatedLatexError {
  message: string;
  line: number | null;
  context: string | null;
  question: number | null;
  field: string | null;
  macro: string | null;
}

function located(v: unknown): LocatedLatexError | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.message !== "string") return null;
  return {
    message: o.message,
    line: typeof o.line === "number" ? o.line : null,
    context: typeof o.context === "string" ? o.context : null,
    question: typeof o.question === "number" ? o.question : null,
    field: typeof o.field === "string" ? o.field : null,
    macro: typeof o.macro === "string" ? o.macro : null,
  };
}

/** "Undefined control sequence. — commande \fracc — question 1 (énoncé) — l.41 }". */
export function describeLatexError(e: LocatedLatexError): string {
  const parts = [e.message];
  if (e.macro) parts.push(`commande ${e.macro}`);
  if (e.question !== null) parts.push(`question ${e.question}${e.field && FIELD_LABELS[e.field] ? ` (${FIELD_LABELS[e.field]})` : ""}`);
  if (e.context) parts.push(e.context);
  else if (e.line !== null) parts.push(`ligne ${e.line}`);
  return parts.join(" — ");
}

/** The LaTeX errors of a result's `latexErrors`, one line each; none when the list is absent or empty. */
export function latexErrorsOf(result: unknown): string[] {
  const list = result && typeof result === "object" ? (result as Record<string, unknown>).latexErrors : undefined;
  if (!Array.isArray(list)) return [];
  return list.map(located).filter((e): e is LocatedLatexError => e !== null).map(describeLatexError);
}
