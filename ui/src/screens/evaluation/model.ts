// The evaluation screen's words and figures: status and origin labels, success rates and their
// colour bands, the report's period presets, and the small texts of the creation dialog.
import { classLabel } from "../../lib/classLabels";
import { decimal, shownTheme } from "../../lib/format";
import { latexErrorsOf } from "../../lib/latexErrors";
import { sessionDate } from "../progression/model";

export interface EvalSummary {
  id: string;
  classe: string;
  level: string;
  dateCreated: string;
  questionCount: number;
  status: string;
}
/** The time a test was created ("14:32"), read from the end of its identifier (…_HHMMSS); null when it has none. */
export function createdTime(id: string): string | null {
  const m = /_(\d{2})(\d{2})(\d{2})$/.exec(id);
  return m && Number(m[1]) < 24 && Number(m[2]) < 60 ? `${m[1]}:${m[2]}` : null;
}

/** What tells a test from another of the same class and date in the list: its creation time. */
export function sameDayMark(e: Pick<EvalSummary, "id" | "classe" | "dateCreated">, list: Pick<EvalSummary, "id" | "classe" | "dateCreated">[]): string | null {
  const twins = list.filter((o) => o.classe === e.classe && o.dateCreated === e.dateCreated);
  if (twins.length < 2) return null;
  return createdTime(e.id) ?? `n° ${twins.findIndex((o) => o.id === e.id) + 1}`;
}

export interface EvalQuestion {
  index: number;
  date: string;
  theme: string;
  enonce: string;
  reponse: string;
  details?: string | null;
  source?: string | null;
  fromProgression?: boolean | null;
  alreadyAssigned?: boolean | null;
  sourcePdfPath?: string | null;
}
export interface QuestionResult {
  index: number;
  success: number;
  partial: number;
  failure: number;
}
export interface Evaluation extends EvalSummary {
  dateMin: string;
  dateMax: string;
  timePerQuestion?: number;
  questions: EvalQuestion[];
  results?: { participants: number; perQuestion: QuestionResult[] } | null;
}

const STATUS: Record<string, string> = {
  draft: "Brouillon",
  pending: "En attente",
  results_entered: "Résultats saisis",
  analyzed: "Analysée",
  done: "Terminée",
};
export const statusLabel = (s: string) => STATUS[s] ?? s;

const ORIGIN: Record<string, string> = { recent_zr: "Récente", weak_review: "Révision faible", fallback: "Aléatoire" };
export function originLabel(q: Pick<EvalQuestion, "source" | "fromProgression">): string {
  if (q.source) return ORIGIN[q.source] ?? q.source;
  return q.fromProgression ? "Progression" : "";
}

const PRIORITY: Record<string, string> = { high: "Priorité haute", medium: "Priorité moyenne", low: "Priorité basse" };
export const priorityLabel = (p: string) => PRIORITY[p] ?? p;

const STRENGTH: Record<string, string> = { strong: "Acquis", medium: "En progrès", weak: "À renforcer", acquired: "Acquis", in_progress: "En progrès" };
export const strengthLabel = (s: string) => STRENGTH[s] ?? (s === "not_evaluated" ? "Non évalué" : s);

/** Whether a question's result holds any answer: a question replaced after the sitting starts at 0, 0, 0. */
export const hasAnswers = (r: Pick<QuestionResult, "success" | "partial" | "failure">) => r.success + r.partial + r.failure > 0;

/** What each figure counts, named on every screen that shows it. */
export const SUCCESS_LABEL = "Réussite";
export const NO_ANSWERS = "Sans résultats";
export const NO_EVALUATION = "Aucune évaluation avec résultats";

// A question's success rate is the back end's (`analyze_evaluation`'s perQuestionSuccessRate:
// successes over participants): the screens show it, they never compute one of their own.

/** A class's name as the planning labels it (its id when the planning does not know it). */
export function classLabeller(classes: { id: string; label?: string }[]): (id: string) => string {
  const named = classes.map((c) => ({ id: c.id, label: c.label ?? "" }));
  return (id) => classLabel(named, id);
}

/**
 * The classes a test of `source` may be copied to: the planning's other classes, those of the
 * source's level first, each group by label.
 */
export function duplicateTargets(classes: { id: string; label?: string; level?: string }[], source: string): { id: string; label: string }[] {
  const level = classes.find((c) => c.id === source)?.level ?? "";
  const byLabel = (a: { label: string }, b: { label: string }) => a.label.localeCompare(b.label, "fr");
  const others = classes.filter((c) => c.id !== source).map((c) => ({ id: c.id, label: c.label || c.id, level: c.level ?? "" }));
  const same = others.filter((c) => level !== "" && c.level === level).sort(byLabel);
  const rest = others.filter((c) => !(level !== "" && c.level === level)).sort(byLabel);
  return [...same, ...rest].map(({ id, label }) => ({ id, label }));
}

/** A listed test's level: its class's level in the planning, else the folder it is stored in. */
export function evaluationLevel(classes: { id: string; level?: string }[]): (e: Pick<EvalSummary, "classe" | "level">) => string {
  const levels = new Map(classes.filter((c) => c.level).map((c) => [c.id, c.level!]));
  return (e) => levels.get(e.classe) ?? e.level;
}

/** The answer of `analyze_evaluation`: percents; a question without any answer has no rate (null). */
export interface Analysis {
  participants: number;
  globalSuccessRate: number;
  themes: { theme: string; questionCount: number; avgSuccessRate: number }[];
  perQuestionSuccessRate: (number | null)[];
  recommendations: string[];
  /** Each question's statement as it reads (no raw LaTeX), by position. */
  questionStatements?: string[];
}

/** A question of the analysis: its number and what it asks, cut for a chart's row. */
export function questionName(i: number, statement: string | undefined, max = 60): string {
  const text = (statement ?? "").trim();
  if (!text) return `Question ${i + 1}`;
  return `Question ${i + 1} — ${text.length > max ? `${text.slice(0, max)}…` : text}`;
}
/** A theme whose rate fell between a class's latest two evaluations (`detect_alerts`). */
export interface DropAlert {
  theme: string;
  previousRate: number;
  currentRate: number;
  drop: number;
  level: string;
}
export interface ClassAlert {
  level: "warning" | "critical";
  text: string;
}

/**
 * A class's alerts, the one list its summary is read from: the themes whose rate fell, then the
 * themes in difficulty (below 50 %, below 30 % critical) of its latest evaluation, which its advice names.
 */
export function classAlerts(drops: DropAlert[], latest: Pick<Analysis, "themes"> | null): ClassAlert[] {
  const out: ClassAlert[] = drops.map((a) => ({
    level: a.level === "critical" ? "critical" : "warning",
    text: `${shownTheme(a.theme)} : ${Math.round(a.previousRate)}% → ${Math.round(a.currentRate)}% (−${Math.round(a.drop)} points)`,
  }));
  for (const t of latest?.themes ?? [])
    if (t.avgSuccessRate < 50)
      out.push({ level: t.avgSuccessRate < 30 ? "critical" : "warning", text: `${shownTheme(t.theme)} : en difficulté (${Math.round(t.avgSuccessRate)}% de ${SUCCESS_LABEL.toLowerCase()})` });
  return out;
}

/** The back end sends success rates as fractions (0 to 1); the screens show and compare percents. */
export function percentOf(fraction: number | null | undefined): number | null {
  return typeof fraction === "number" && Number.isFinite(fraction) ? fraction * 100 : null;
}

/** Reinforcement: the suggestions below a threshold given in percent, their rates turned into percents. */
export function weakBelow<T extends { successRate: number }>(list: T[], thresholdPercent: number): T[] {
  return list.map((s) => ({ ...s, successRate: percentOf(s.successRate) ?? 0 })).filter((s) => s.successRate < thresholdPercent);
}

export type RateTone = "good" | "middling" | "poor";
export const rateTone = (rate: number): RateTone => (rate >= 70 ? "good" : rate >= 40 ? "middling" : "poor");

// ---- report periods

export interface Preset {
  label: string;
  dateMin: string;
  dateMax: string;
}

/** The calendar year in which the school year of `today` started (September on). */
export const schoolYearStart = (today: Date) => (today.getMonth() >= 8 ? today.getFullYear() : today.getFullYear() - 1);

const d = (y: number, m: number, day: number) => sessionDate(new Date(y, m - 1, day));

/** The fixed presets of the period report, "DD_MM_YYYY" bounds; "Personnalisée" is chosen apart. */
export function reportPresets(today: Date): Preset[] {
  const y = schoolYearStart(today);
  return [
    { label: "Année complète", dateMin: d(y, 9, 1), dateMax: sessionDate(today) },
    { label: "Trimestre 1 (Sep-Nov)", dateMin: d(y, 9, 1), dateMax: d(y, 11, 30) },
    { label: "Trimestre 2 (Déc-Mars)", dateMin: d(y, 12, 1), dateMax: d(y + 1, 3, 15) },
    { label: "Trimestre 3 (Mars-Juin)", dateMin: d(y + 1, 3, 16), dateMax: d(y + 1, 6, 30) },
    { label: "Semestre 1 (Sep-Jan)", dateMin: d(y, 9, 1), dateMax: d(y + 1, 1, 31) },
    { label: "Semestre 2 (Fev-Juin)", dateMin: d(y + 1, 2, 1), dateMax: d(y + 1, 6, 30) },
  ];
}
export const CUSTOM_PRESET = "Personnalisée";

/** The report's title for a preset: the whole year is titled for the school year it spans. */
export function reportTitle(preset: string, today: Date): string {
  const y = schoolYearStart(today);
  if (preset === "Année complète") return `Année scolaire ${y}-${y + 1}`;
  if (preset === CUSTOM_PRESET) return "Rapport de période";
  return `${preset.replace(/\s*\(.*\)$/, "")} ${y}-${y + 1}`;
}

// ---- small texts

/** "1.7 min" */
export const minutesText = (m: number) => `${decimal(m, 1)} min`;
export const totalDuration = (count: number, perQuestion: number) => `Durée totale : ${Math.round(count * perQuestion)} min`;
/** A statement as shown (its reading, lib/readable) cut to `max` characters. */
export const cut = (shown: string, max = 100) => (shown.length > max ? `${shown.slice(0, max)}...` : shown);
export const elapsedText = (s: number) => `LuaLaTeX · double passe · ${s} s écoulée${s > 1 ? "s" : ""}`;

/** The creation dialog's first day: today minus the interval in days. */
export function daysBefore(today: Date, days: number): Date {
  const x = new Date(today.getFullYear(), today.getMonth(), today.getDate());
  x.setDate(x.getDate() - days);
  return x;
}

/** What the sheet dialog shows after a compile: the PDF (with its LaTeX errors, shown as errors when
 * the log holds some), or the failure's lines and log. */
export type SheetView =
  | { s: "loading" }
  | { s: "none" }
  | { s: "running" }
  | { s: "ready"; path: string; secs?: number; latexErrors?: string[]; outdated?: boolean }
  | { s: "failed"; errors: string[]; message?: string };

export interface SheetCompileResult {
  success: boolean;
  pdfPath?: string | null;
  errors?: unknown[];
  log?: string | null;
  latexErrors?: unknown[];
}

export function sheetViewOf(r: SheetCompileResult, secs: number): SheetView {
  if (r.success && r.pdfPath) {
    const located = latexErrorsOf(r);
    const listed = (r.errors ?? []).filter((x): x is string => typeof x === "string" && x.startsWith("!"));
    const latexErrors = located.length > 0 ? located : listed;
    return latexErrors.length > 0 ? { s: "ready", path: r.pdfPath, secs, latexErrors } : { s: "ready", path: r.pdfPath, secs };
  }
  const errors = (r.errors ?? []).map((x) => (typeof x === "string" ? x : ((x as { message?: string }).message ?? JSON.stringify(x))));
  return { s: "failed", errors, message: r.log ?? undefined };
}
