// What a compile result says beyond success: the model that could not be read, LaTeX errors of a
// PDF that was still produced (each pointed at its question and field when the line allows), and
// the header lines the series' templates need.
import type { Question } from "./series";

export const LATEX_ERRORS = "Compilé avec des erreurs LaTeX";
export const MODEL_UNREADABLE = "Modèle illisible, document par défaut utilisé : ";

export type Field = "enonce" | "reponse" | "details" | "theme";
export const FIELD_LABELS: Record<Field, string> = { enonce: "Énoncé", reponse: "Réponse", details: "Détails", theme: "Thème" };

export interface Where {
  /** Index of the question, from 0. */
  question: number;
  field: Field;
}

export interface LatexError {
  message: string;
  /** Line of the .tex file, from the "l." line. */
  line: number | null;
  /** The source text TeX showed after "l.<n> ". */
  context: string | null;
  where: Where | null;
}

export interface ResultMessages {
  /** "Modèle illisible…" lines, as they came. */
  model: string[];
  /** The LaTeX error lines that head `errors`. */
  latex: LatexError[];
  /** Everything else (warnings). */
  rest: string[];
}

const L_LINE = /^l\.(\d+)(?:\s(.*))?$/;

/** Splits the `errors` of a compile result: model notices, leading LaTeX errors, the rest. */
export function splitResultErrors(errors: string[]): ResultMessages {
  const model: string[] = [];
  const latex: LatexError[] = [];
  const rest: string[] = [];
  let leading = true;
  for (const entry of errors) {
    if (entry.startsWith(MODEL_UNREADABLE)) {
      model.push(entry);
      continue;
    }
    const lines = entry.split("\n");
    const first = lines[0].trimStart();
    if (leading && (first.startsWith("!") || (L_LINE.test(first) && latex.length > 0))) {
      for (const raw of lines) {
        const t = raw.trim();
        const l = L_LINE.exec(t);
        if (t.startsWith("!")) latex.push({ message: t, line: null, context: null, where: null });
        else if (l && latex.length > 0 && latex[latex.length - 1].line === null) {
          const last = latex[latex.length - 1];
          last.line = Number(l[1]);
          last.context = l[2]?.trim() || null;
        } else if (t !== "" && latex.length > 0 && latex[latex.length - 1].line === null) {
          latex[latex.length - 1].message += ` ${t}`;
        }
      }
      continue;
    }
    leading = false;
    rest.push(entry);
  }
  return { model, latex, rest };
}

const FIELDS: Field[] = ["enonce", "reponse", "details", "theme"];

/** Line (from 1) of an offset of a text. */
function lineAt(text: string, offset: number): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i !== -1 && i < offset; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

/**
 * The question and field whose text stands on `line` of the compiled document `tex`; without the
 * document (or when no field stands there), the field whose text holds the context TeX showed.
 */
export function locateError(questions: Question[], line: number | null, context: string | null, tex: string | null): Where | null {
  if (tex !== null && line !== null) {
    for (let q = 0; q < questions.length; q++) {
      for (const field of FIELDS) {
        const text = questions[q][field];
        if (text.trim() === "") continue;
        const span = text.split("\n").length - 1;
        for (let at = tex.indexOf(text); at !== -1; at = tex.indexOf(text, at + 1)) {
          const start = lineAt(tex, at);
          if (line >= start && line <= start + span) return { question: q, field };
        }
      }
    }
  }
  const shown = (context ?? "").replace(/^\.\.\./, "").trim();
  if (shown.length >= 3) {
    for (let q = 0; q < questions.length; q++) for (const field of FIELDS) if (questions[q][field].includes(shown)) return { question: q, field };
  }
  return null;
}

/** The errors pointed at their questions. */
export function locateErrors(errors: LatexError[], questions: Question[], tex: string | null): LatexError[] {
  return errors.map((e) => ({ ...e, where: e.where ?? locateError(questions, e.line, e.context, tex) }));
}

export function whereText(w: Where): string {
  return `Q${w.question + 1} · ${FIELD_LABELS[w.field]}`;
}

/**
 * The `templateHeaders` of a series: for each question drawn from a template, that template's
 * header (null for the others, and for a template whose header cannot be read, which is
 * reported through `failed`). None at all when no question has a header.
 */
export async function templateHeaders(questions: Question[], header: (path: string) => Promise<string | null>, failed: (path: string, e: unknown) => void): Promise<(string | null)[] | undefined> {
  const cache = new Map<string, Promise<string | null>>();
  const out: (string | null)[] = [];
  for (const q of questions) {
    const path = q.sty_source;
    if (!path) {
      out.push(null);
      continue;
    }
    let p = cache.get(path);
    if (!p) {
      p = header(path).catch((e) => {
        failed(path, e);
        return null;
      });
      cache.set(path, p);
    }
    const h = await p;
    out.push(typeof h === "string" && h.trim() !== "" ? h : null);
  }
  return out.some((h) => h !== null) ? out : undefined;
}
