// The open series of the generator and the rules the screen applies to it:
// size, modified flag, compile checks, document models, variable chips, names.
import { SERIES_LAYOUTS } from "../../lib/tables";

export interface Question {
  theme: string;
  enonce: string;
  reponse: string;
  details: string;
  prompt: string;
  sty_source?: string;
}

export interface QuestionSet {
  classe: string;
  date: string;
  questions: Question[];
}

export const MAX_QUESTIONS = 20;

export function emptyQuestion(): Question {
  return { theme: "", enonce: "", reponse: "", details: "", prompt: "" };
}

export function hasStatement(q: Question): boolean {
  return q.enonce.trim() !== "";
}

export function hasContent(q: Question): boolean {
  return [q.theme, q.enonce, q.reponse, q.details, q.prompt].some((t) => t.trim() !== "");
}

/**
 * Where a question asked for from elsewhere (the dashboard's "Créer une question") goes: the current
 * question when it is empty, else the first empty one, else a new one at the end; null when the
 * series is full. A question the teacher filled is never written over.
 */
export function emptyQuestionIndex(questions: Question[], current: number): number | null {
  if (current >= 0 && current < questions.length && !hasContent(questions[current])) return current;
  const empty = questions.findIndex((q) => !hasContent(q));
  if (empty >= 0) return empty;
  return questions.length < MAX_QUESTIONS ? questions.length : null;
}

/** Questions per session as the series uses it: floored, between 1 and 20 (3 when not a number). */
export function questionCount(perSession: number): number {
  const n = Number.isFinite(perSession) ? Math.floor(perSession) : 3;
  return Math.min(MAX_QUESTIONS, Math.max(1, n));
}

/** The set brought to `perSession` questions: missing ones added empty, extra ones dropped. */
export function resizeQuestions(set: QuestionSet, perSession: number): QuestionSet {
  const n = questionCount(perSession);
  const questions = set.questions.slice(0, n);
  while (questions.length < n) questions.push(emptyQuestion());
  return { ...set, questions };
}

/** A question as the back end sent it, every text present. */
export function normalQuestion(raw: unknown): Question {
  const o = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const text = (k: string) => (typeof o[k] === "string" ? (o[k] as string) : "");
  const q: Question = { theme: text("theme"), enonce: text("enonce"), reponse: text("reponse"), details: text("details"), prompt: text("prompt") };
  if (typeof o.sty_source === "string" && o.sty_source !== "") q.sty_source = o.sty_source;
  return q;
}

export function normalSet(raw: unknown): QuestionSet {
  const o = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  return {
    classe: typeof o.classe === "string" ? o.classe : "",
    date: typeof o.date === "string" ? o.date : "",
    questions: Array.isArray(o.questions) ? o.questions.map(normalQuestion) : [],
  };
}

// ---- the open series and its modified flag ---------------------------------------------

export interface SeriesState {
  set: QuestionSet | null;
  zrId: string | null;
  current: number;
  /** Bumped by every edit; the series is modified while it differs from the saved revision. */
  rev: number;
  savedRev: number;
}

export const NO_SERIES: SeriesState = { set: null, zrId: null, current: 0, rev: 0, savedRev: 0 };

export function isModified(s: SeriesState): boolean {
  return s.set !== null && s.rev !== s.savedRev;
}

export type SeriesAction =
  | { type: "open"; set: QuestionSet; zrId: string | null }
  | { type: "edit"; index: number; patch: Partial<Question> }
  | { type: "replace"; index: number; question: Question }
  | { type: "setClass"; classe: string }
  | { type: "select"; index: number }
  | { type: "next" }
  /** A save of revision `rev` finished under `zrId`. Edits made while it ran stay modified. */
  | { type: "saved"; zrId: string; rev: number }
  | { type: "close" };

function sameQuestion(a: Question, b: Question): boolean {
  return a.theme === b.theme && a.enonce === b.enonce && a.reponse === b.reponse && a.details === b.details && a.prompt === b.prompt && a.sty_source === b.sty_source;
}

export function seriesReducer(s: SeriesState, a: SeriesAction): SeriesState {
  switch (a.type) {
    case "open":
      return { set: a.set, zrId: a.zrId, current: 0, rev: s.rev + 1, savedRev: s.rev + 1 };
    case "close":
      return { ...NO_SERIES, rev: s.rev + 1, savedRev: s.rev + 1 };
    case "edit":
    case "replace": {
      if (!s.set || a.index < 0 || a.index >= MAX_QUESTIONS) return s;
      const questions = [...s.set.questions];
      while (questions.length <= a.index) questions.push(emptyQuestion());
      const before = questions[a.index];
      const after = a.type === "edit" ? { ...before, ...a.patch } : { ...a.question };
      if (a.type === "edit" && a.patch.sty_source === undefined && "sty_source" in a.patch) delete after.sty_source;
      if (sameQuestion(before, after) && questions.length === s.set.questions.length) return s;
      questions[a.index] = after;
      return { ...s, set: { ...s.set, questions }, rev: s.rev + 1 };
    }
    case "setClass":
      if (!s.set || s.set.classe === a.classe) return s;
      return { ...s, set: { ...s.set, classe: a.classe }, rev: s.rev + 1 };
    case "select":
      if (!s.set || a.index < 0 || a.index >= s.set.questions.length) return s;
      return { ...s, current: a.index };
    case "next":
      if (!s.set || s.set.questions.length === 0) return s;
      return { ...s, current: (s.current + 1) % s.set.questions.length };
    case "saved":
      return { ...s, zrId: a.zrId, savedRev: a.rev };
  }
}

// ---- compile checks ----------------------------------------------------------------------

export const NO_CLASS = "Impossible de compiler : sélectionnez une classe dans la barre du haut.";
export const NO_STATEMENT = "Impossible de compiler : au moins une question doit avoir un énoncé.";
export const NO_GENERATED = "Dossier generated non configuré";

/** The class to compile for: the series' own, else the planning link's, else the one browsed. */
export function compileClass(seriesClass: string, linkedClass: string | null, browsedClass: string): string | null {
  for (const c of [seriesClass, linkedClass ?? "", browsedClass]) if (c.trim() !== "") return c;
  return null;
}

const DATE_FORM = /^\d{2}_\d{2}_\d{2,4}$/;

/** Checks of the series before it is sent for compilation: one message per fault, none when it may go. */
export function seriesErrors(set: QuestionSet): string[] {
  const out: string[] = [];
  if (set.date.trim() === "") out.push("La date de la série est obligatoire.");
  else if (!DATE_FORM.test(set.date)) out.push(`Format de date invalide : "${set.date}". Format attendu : JJ_MM_AA ou JJ_MM_AAAA (ex: 14_03_25).`);
  set.questions.forEach((q, i) => {
    const used = q.theme.trim() !== "" || q.enonce.trim() !== "" || q.reponse.trim() !== "";
    if (used && !hasStatement(q)) out.push(`Question ${i + 1} : l'énoncé est obligatoire.`);
  });
  return out;
}

// ---- dates ------------------------------------------------------------------------------------

/** "2026-09-15" (date field) to "15_09_2026"; empty when it is not such a date. */
export function fromIsoDate(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  return m ? `${m[3]}_${m[2]}_${m[1]}` : "";
}

/** "15_09_2026" (or "15_09_26") to "2026-09-15"; empty when it is not such a date. */
export function toIsoDate(date: string): string {
  const m = /^(\d{2})_(\d{2})_(\d{2}|\d{4})$/.exec(date);
  if (!m) return "";
  const y = m[3].length === 2 ? `20${m[3]}` : m[3];
  return `${y}-${m[2]}-${m[1]}`;
}

export function todaySeriesDate(now = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${p(now.getDate())}_${p(now.getMonth() + 1)}_${now.getFullYear()}`;
}

/** Year, month, day of a series date, for sorting (0 when unreadable). */
export function dateKey(date: string): number {
  const parts = date.split("_");
  if (parts.length !== 3) return 0;
  const [d, m, y] = parts.map((x) => (/^\d+$/.test(x) ? Number(x) : 0));
  return y * 10000 + m * 100 + d;
}

// ---- document models --------------------------------------------------------------------

export interface LatexModelEntry {
  name: string;
  path: string;
  kind: string;
  capacity?: number | null;
  hasTimer?: boolean;
}

export const KINDS = SERIES_LAYOUTS.map((l) => ({ id: l.id, label: l.seriesLabel, desc: l.seriesDescription }));

export function kindLabel(kind: string): string {
  return KINDS.find((k) => k.id === kind)?.label ?? kind;
}

export type KindChoice = { model: LatexModelEntry } | { reason: string };

function isClassicModel(m: LatexModelEntry): boolean {
  return m.name === "modele_ZR" || m.name === "modele_ZR.tex" || m.path.replace(/\\/g, "/").endsWith("/modele_ZR.tex");
}

export const NO_VARIANT = "Aucune variante disponible.";

/** The model of a kind for `n` questions, or why the kind cannot be used. */
export function modelForKind(models: LatexModelEntry[], kind: string, n: number): KindChoice {
  const candidates = models
    .filter((m) => !m.name.startsWith("lumidexpoints_"))
    .filter((m) => (kind === "classic" ? isClassicModel(m) : m.kind === kind))
    .map((m) => ({ m, cap: typeof m.capacity === "number" ? m.capacity : 0 }))
    .sort((a, b) => a.cap - b.cap);
  const exact = candidates.find((c) => c.cap === n);
  if (exact) return { model: exact.m };
  const bigger = candidates.find((c) => c.cap > n);
  if (bigger) return { model: bigger.m };
  if (candidates.length === 0) return { reason: NO_VARIANT };
  const caps = [...new Set(candidates.map((c) => c.cap))];
  if (caps.length <= 2) return { reason: `Disponible uniquement pour ${caps.join(" ou ")} question(s).` };
  return { reason: `Disponible jusqu'à ${caps[caps.length - 1]} questions.` };
}

/** What a model setting names: nothing (the program's document), a kind, or a model file. */
export function resolveModelSetting(value: string, models: LatexModelEntry[], n: number): { path: string | null; model: LatexModelEntry | null; kind: string; reason?: string } {
  if (value === "") return { path: null, model: null, kind: "classic" };
  if (KINDS.some((k) => k.id === value)) {
    const c = modelForKind(models, value, n);
    if ("model" in c) return { path: c.model.path, model: c.model, kind: value };
    return { path: null, model: null, kind: value, reason: c.reason };
  }
  const m = models.find((x) => x.path === value) ?? null;
  return { path: value, model: m, kind: m?.kind ?? "classic" };
}

/** File stem of an extra version: the series identifier (else class and date made safe), "_" and the kind. */
export function extraVersionName(zrId: string | null, classe: string, date: string, kind: string): string {
  const stem = zrId && zrId !== "" ? zrId : `${classe}_${date}`.replace(/[^\p{L}\p{N}_-]/gu, "_");
  return `${stem}_${kind}`;
}

// ---- variable chips -------------------------------------------------------------------------

interface DefSpan {
  name: string;
  /** Offsets of the value between its braces. */
  from: number;
  to: number;
}

/** Every `\def\name{value}` whose name is letters only and whose value stands in (balanced) braces. */
function defSpans(text: string): DefSpan[] {
  const out: DefSpan[] = [];
  const re = /\\def\\([A-Za-z]+)(?![A-Za-z])/g;
  let m: RegExpExecArray | null;
  while ((m = re.exec(text))) {
    const open = m.index + m[0].length;
    if (text[open] !== "{") continue;
    let depth = 0;
    let end = -1;
    for (let i = open; i < text.length; i++) {
      const c = text[i];
      if (c === "\\") {
        i++;
        continue;
      }
      if (c === "{") depth++;
      else if (c === "}" && --depth === 0) {
        end = i;
        break;
      }
    }
    if (end < 0) continue;
    out.push({ name: m[1], from: open + 1, to: end });
    re.lastIndex = end + 1;
  }
  return out;
}

export interface Chip {
  name: string;
  value: string;
}

/** The chips of a template's drawn definitions: one per variable, its first value. */
export function variableChips(definitions: string): Chip[] {
  const seen = new Map<string, string>();
  for (const d of defSpans(definitions)) if (!seen.has(d.name)) seen.set(d.name, definitions.slice(d.from, d.to));
  return [...seen].map(([name, value]) => ({ name, value }));
}

/** Rewrites the braced value of every `\def` of that variable; nothing else changes. */
export function rewriteDefinition(text: string, name: string, value: string): string {
  let out = "";
  let last = 0;
  for (const d of defSpans(text)) {
    if (d.name !== name) continue;
    out += text.slice(last, d.from) + value;
    last = d.to;
  }
  return out + text.slice(last);
}

export function applyChip(q: Question, name: string, value: string): Question {
  return {
    ...q,
    enonce: rewriteDefinition(q.enonce, name, value),
    reponse: rewriteDefinition(q.reponse, name, value),
    details: rewriteDefinition(q.details, name, value),
  };
}

// ---- history ------------------------------------------------------------------------------

export interface DateItem {
  date: string;
  filename: string;
  filledCount: number;
  hasPartage: boolean;
  /** Its PDF was compiled before the series was written again. */
  pdfOutdated?: boolean;
  year: string;
  month: string;
  /** A session reused from another class: that class's id and label, as the listing names them. */
  sourceClassId?: string;
  sourceClassLabel?: string;
  /** An own batch-made series set aside on a reused slot: the class whose series the session uses. */
  setAsideFor?: { classId: string; label: string; zrId: string };
}

export const PERIODS = [
  { id: "P1", label: "P1 · septembre – octobre", months: [9, 10] },
  { id: "P2", label: "P2 · novembre – décembre", months: [11, 12] },
  { id: "P3", label: "P3 · janvier – février", months: [1, 2] },
  { id: "P4", label: "P4 · mars – avril", months: [3, 4] },
  { id: "P5", label: "P5 · mai – juin", months: [5, 6] },
];

export const MONTH_NAMES = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"];

/** The school year ("2025-2026") a series date belongs to: September starts a year. */
export function schoolYearOf(date: string): string {
  const k = dateKey(date);
  if (k === 0) return "";
  const y = Math.floor(k / 10000);
  const m = Math.floor(k / 100) % 100;
  const start = m >= 9 ? y : y - 1;
  return `${start}-${start + 1}`;
}

export function monthOf(date: string): number {
  return Math.floor(dateKey(date) / 100) % 100;
}

/** Newest first. */
export function sortByDate(items: DateItem[]): DateItem[] {
  return [...items].sort((a, b) => dateKey(b.date) - dateKey(a.date) || (a.filename < b.filename ? 1 : a.filename > b.filename ? -1 : 0));
}

/** The neighbour of the current series among the class's series (dir -1: older, +1: newer). */
export function neighbour(items: DateItem[], date: string, zrId: string | null, dir: -1 | 1): DateItem | null {
  const list = sortByDate(items).reverse(); // oldest first
  let i = list.findIndex((x) => x.filename === zrId);
  if (i < 0) {
    const k = dateKey(date);
    if (dir === 1) return list.find((x) => dateKey(x.date) > k) ?? null;
    const older = list.filter((x) => dateKey(x.date) < k);
    return older.length ? older[older.length - 1] : null;
  }
  i += dir;
  return i >= 0 && i < list.length ? list[i] : null;
}

/** Year and month parts of a series date, as the database files name them. */
export function yearMonthOf(date: string): { year: string; month: string } | null {
  const parts = date.split("_");
  return parts.length === 3 && parts[1] !== "" && parts[2] !== "" ? { year: parts[2], month: parts[1] } : null;
}

/** The series of a class and date among the month's entries: its first-series name, else the highest number. */
export function findSeriesId(items: DateItem[], classe: string, date: string): string | null {
  const same = items.filter((i) => i.date === date);
  const first = same.find((i) => i.filename === `ZR_${date}_${classe}`) ?? same.find((i) => i.filename === `ZR_${classe}_${date}`);
  if (first) return first.filename;
  const num = (id: string) => {
    const m = /^ZR(\d+)/.exec(id);
    return m ? Number(m[1]) : 0;
  };
  // Several classes of one level share the month files: the class's own series come first.
  const mine = same.filter((i) => i.filename.endsWith(`_${classe}`));
  const best = [...(mine.length ? mine : same)].sort((a, b) => num(b.filename) - num(a.filename))[0];
  return best ? best.filename : null;
}

// ---- the LaTeX editing mode: the three LaTeX texts of a question in one editor ----------

const RAW_MARKS = [
  ["enonce", "%% Énoncé"],
  ["reponse", "%% Réponse"],
  ["details", "%% Détails"],
] as const;

export function questionToRaw(q: Question): string {
  return RAW_MARKS.map(([k, mark]) => `${mark}\n${q[k]}`).join("\n");
}

/** Reads the three texts back; a text without its mark line is left out of the answer. */
export function rawToQuestion(raw: string): Partial<Question> {
  const out: Partial<Question> = {};
  let key: (typeof RAW_MARKS)[number][0] | null = null;
  let lines: string[] = [];
  const flush = () => {
    if (key) out[key] = lines.join("\n");
  };
  for (const line of raw.split("\n")) {
    const mark = RAW_MARKS.find(([, m]) => line.trim() === m);
    if (mark) {
      flush();
      key = mark[0];
      lines = [];
    } else if (key) lines.push(line);
  }
  flush();
  return out;
}
