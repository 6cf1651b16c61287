// The variable block of a template: line warnings, defined names, and the
// guided variable (form fields to one `\def` line). The checks say what the drawing does: a range
// draws as it reads ("1<=x<10" never draws 10, "1<=x<=10" does), a bound taken from another
// variable is its own token, and TeX eats the space after a value macro.

const LINE_OK = /^\\def\\[A-Za-z]+\s*[[{]/;
const BOUND_TOKEN = /^x(<=|>=|<|>)\\(\w+)$/;
const BOUND_INSIDE = /x(<=|>=|<|>)\\(\w+)|\\(\w+)(<=|>=|<|>)x/;
const MIRROR: Record<string, string> = { "<": ">", "<=": ">=", ">": "<", ">=": "<=" };

/** The warnings of a line's `\def\name{...}` declarations about what their tokens draw. */
function drawingWarnings(line: string, n: number): string[] {
  const out: string[] = [];
  for (const body of line.matchAll(/\\def\\\w+\s*\{([^}]*)\}?/g)) {
    const tokens = body[1].split(/\s+/).filter(Boolean);
    for (const tok of tokens) {
      if (BOUND_TOKEN.test(tok) || !/[<>]/.test(tok)) continue;
      const inside = BOUND_INSIDE.exec(tok);
      if (inside) {
        const form = inside[1] ? `x${inside[1]}\\${inside[2]}` : `x${MIRROR[inside[4]]}\\${inside[3]}`;
        const lost = /\d/.test(tok.replace(/\\\w+/g, "")) ? ", son nombre compris" : "";
        out.push(`Ligne ${n} : « ${tok} » est ignoré en entier${lost} — une borne prise d'une autre variable s'écrit seule, séparée par un espace : ${form}`);
      }
    }
  }
  return out;
}

/**
 * One warning per line that is neither empty, a comment nor a `\def\name{` / `\def\name[` line, in
 * line order, and the warnings of the lines whose tokens do not draw what they read as.
 */
export function variableWarnings(block: string): string[] {
  const out: string[] = [];
  block.split(/\r?\n/).forEach((raw, i) => {
    const line = raw.trim();
    if (line === "" || line.startsWith("#") || line.startsWith("%")) return;
    const named = /^\\def\\([A-Za-z]\w*)/.exec(line);
    if (named && !/^[A-Za-z]+$/.test(named[1])) return void out.push(`Ligne ${i + 1} : nom de variable « ${named[1]} » refusé — ${VARIABLE_NAME_RULE}`);
    const spaced = /^\\def\\([A-Za-z]+)\s+([[{])/.exec(line);
    if (spaced) return void out.push(`Ligne ${i + 1} : l'espace avant « ${spaced[2]} » cache la déclaration — écrivez \\def\\${spaced[1]}${spaced[2]}`);
    if (LINE_OK.test(line)) return void out.push(...drawingWarnings(line, i + 1));
    out.push(`Ligne ${i + 1} : format invalide — attendu \\def\\nom{...} ou \\def\\nom[...]`);
  });
  return out;
}

/** What the teacher must mend in the variables, from their warnings: the first three lines, then
 *  how many more. */
export function variablesToMend(warnings: string[]): string {
  const n = warnings.length;
  const head = `${n > 1 ? `${n} lignes des variables à corriger` : "une ligne des variables à corriger"} :`;
  return `${head}\n${summariseWarnings(warnings).join("\n")}`;
}

/** The names of the values a version defines: every `\def\` name and every block's `name="..."`. */
export function valueMacros(block: string): string[] {
  const names = definedVariables(block);
  for (const m of block.matchAll(/ArithmeticNumber\s*\([^)]*?name\s*=\s*"([A-Za-z]+)"/g)) if (!names.includes(m[1])) names.push(m[1]);
  return names;
}

/**
 * The places of a LaTeX text where a value macro is followed by a space and a letter outside
 * math mode: TeX eats the space after a control word, so "\n cahiers" prints "8cahiers".
 */
export function macroSpaceWarnings(text: string, macros: string[], field: string): string[] {
  if (macros.length === 0) return [];
  const out: string[] = [];
  const re = new RegExp(String.raw`\\(${macros.join("|")})(?![A-Za-z])[ \t]+(\p{L}+)`, "gu");
  text.split(/\r?\n/).forEach((line, i) => {
    const math = mathSpans(line);
    for (const m of line.matchAll(re)) {
      if (math.some(([a, b]) => m.index! > a && m.index! < b)) continue;
      out.push(`${field}, ligne ${i + 1} : « \\${m[1]} ${m[2]} » s'imprime sans espace — écrivez \\${m[1]}{} ${m[2]}`);
    }
  });
  return out;
}

// The math parts of a line: between unescaped "$" (or "$$"), "\(" and "\)", "\[" and "\]".
function mathSpans(line: string): [number, number][] {
  const spans: [number, number][] = [];
  let open: number | null = null;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === "\\") {
      const next = line[i + 1];
      if (open === null && (next === "(" || next === "[")) open = i;
      else if (open !== null && (next === ")" || next === "]")) (spans.push([open, i]), (open = null));
      i++;
      continue;
    }
    if (c === "$") {
      if (line[i + 1] === "$") i++;
      if (open === null) open = i;
      else (spans.push([open, i]), (open = null));
    }
  }
  if (open !== null) spans.push([open, line.length]);
  return spans;
}

/**
 * A snippet of the tips panel added to the variable block: a declaration on a line of its own, an
 * option (" x!=5") inside the braces of the last declaration when the block ends with one.
 */
export function insertIntoVariables(block: string, text: string): string {
  const kept = block.replace(/\s+$/, "");
  if (kept === "") return text.trimStart();
  if (text.startsWith(" ")) {
    const last = kept.slice(kept.lastIndexOf("\n") + 1);
    if (/^\s*\\def\\\w+\{[^}]*\}$/.test(last)) return `${kept.slice(0, -1)}${text}}`;
    return kept + text;
  }
  return `${kept}\n${text}`;
}

/** The first three warnings, then how many others there are. */
export function summariseWarnings(w: string[]): string[] {
  if (w.length <= 3) return w;
  return [...w.slice(0, 3), `+${w.length - 3} autre(s) avertissement(s)`];
}

/** Every name following a `\def\` in the block (a letter, then word characters), once each, in order. */
export function definedVariables(block: string): string[] {
  const names: string[] = [];
  for (const m of block.matchAll(/\\def\\([A-Za-z]\w*)/g)) if (!names.includes(m[1])) names.push(m[1]);
  return names;
}

export type VariableKind = "entier" | "decimal" | "liste" | "booleen";

export const VARIABLE_KINDS: { kind: VariableKind; label: string }[] = [
  { kind: "entier", label: "Entier" },
  { kind: "decimal", label: "Décimal" },
  { kind: "liste", label: "Liste de valeurs" },
  { kind: "booleen", label: "Booléen (vrai/faux)" },
];

export interface GuidedVariable {
  name: string;
  kind: VariableKind;
  description: string;
  min: string;
  max: string;
  decimals: string;
  values: string;
}

export const NEW_VARIABLE: GuidedVariable = { name: "", kind: "entier", description: "", min: "1", max: "10", decimals: "2", values: "" };

/** A new kind puts the bounds and the list back to their first values. */
export function withKind(v: GuidedVariable, kind: VariableKind): GuidedVariable {
  return { ...v, kind, min: NEW_VARIABLE.min, max: NEW_VARIABLE.max, values: NEW_VARIABLE.values };
}

export type VariableField = "name" | "min" | "max" | "decimals" | "values";
export type VariableErrors = Partial<Record<VariableField, string>>;

// LaTeX names a command by letters only: "\\a1" would read as "\\a" followed by "1".
const NAME = /^[A-Za-z]+$/;

/** A typed number ("1.50", "-2", "0,5"), or null. */
export function parseNumber(text: string): number | null {
  const t = text.trim().replace(",", ".");
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** The shortest decimal form, never in exponent notation. */
export function shortestDecimal(n: number): string {
  if (Object.is(n, -0)) return "0";
  const s = String(n);
  if (!/e/i.test(s)) return s;
  const [mant, exp] = s.toLowerCase().split("e");
  const e = Number(exp);
  const neg = mant.startsWith("-");
  const [ip, fp = ""] = mant.replace("-", "").split(".");
  const digits = ip + fp;
  const point = ip.length + e;
  let body: string;
  if (point <= 0) body = "0." + "0".repeat(-point) + digits;
  else if (point >= digits.length) body = digits + "0".repeat(point - digits.length);
  else body = digits.slice(0, point) + "." + digits.slice(point);
  return (neg ? "-" : "") + body;
}

function listValues(text: string): string[] {
  return text.split(",").map((s) => s.trim()).filter((s) => s !== "");
}

/** The French error of each field, none when the variable can be added to the block. */
export function checkVariable(v: GuidedVariable, block: string): VariableErrors {
  const errors: VariableErrors = {};
  const name = v.name.trim();
  if (name === "") errors.name = "Le nom est obligatoire.";
  else if (!NAME.test(name)) errors.name = VARIABLE_NAME_RULE;
  else if (definedVariables(block).includes(name)) errors.name = `Une variable "\\${name}" existe déjà dans ce template.`;
  if (v.kind === "entier" || v.kind === "decimal") {
    const min = parseNumber(v.min);
    const max = parseNumber(v.max);
    if (min === null) errors.min = "Valeur numérique requise.";
    if (max === null) errors.max = "Valeur numérique requise.";
    if (min !== null && max !== null && max <= min) errors.max = "Le maximum doit être supérieur au minimum.";
  }
  if (v.kind === "decimal" && !(/^\d+$/.test(v.decimals.trim()) && Number(v.decimals.trim()) <= 10)) {
    errors.decimals = "Entre 0 et 10 décimales.";
  }
  if (v.kind === "liste" && listValues(v.values).length === 0) {
    errors.values = "Au moins une valeur requise (séparées par des virgules).";
  }
  return errors;
}

export const VARIABLE_NAME_RULE = "Lettres sans accent uniquement (ni chiffre ni _) : LaTeX lirait \\a1 comme \\a suivi de 1.";

/** The `\def` line of the variable, or null while the fields cannot give one. Both bounds are drawn. */
export function buildVariableLine(v: GuidedVariable): string | null {
  const name = v.name.trim();
  if (!NAME.test(name)) return null;
  const head = `\\def\\${name}`;
  switch (v.kind) {
    case "entier":
    case "decimal": {
      const min = parseNumber(v.min);
      const max = parseNumber(v.max);
      if (min === null || max === null) return null;
      const range = `${shortestDecimal(min)}<=x<=${shortestDecimal(max)}`;
      if (v.kind === "entier") return `${head}{${range} int}`;
      const d = v.decimals.trim();
      if (!/^\d+$/.test(d) || Number(d) > 10) return null;
      return Number(d) === 0 ? `${head}{${range} float}` : `${head}{${range} float decimalesD${Number(d)}}`;
    }
    case "liste": {
      const values = listValues(v.values);
      return values.length === 0 ? null : `${head}[${values.join(", ")}]`;
    }
    case "booleen":
      return `${head}[vrai, faux]`;
  }
}

/** The block with the line added on a new line, after a "% description" comment when one is given. */
export function appendVariable(block: string, line: string, description: string): string {
  const parts: string[] = [];
  const kept = block.trim();
  if (kept !== "") parts.push(kept);
  const d = description.trim();
  if (d !== "") parts.push(`% ${d}`);
  parts.push(line);
  return parts.join("\n");
}
