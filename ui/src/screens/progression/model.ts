// The progression's figures and texts: engine parameters, the basket's load gauge, retention
// bands and advice, the bulk dialogs' arguments and summaries. Pure functions, shared by the
// progression and planning screens.
import type { PathPrefs } from "../../lib/prefs";
import { decimal } from "../../lib/format";
import { plural } from "./compileEnd";

export { cleanCompiled, compileHeadline, compileNotice, headlineTone, nothingCompiled, plural, type CompileEnd } from "./compileEnd";

// ---- dates ("DD_MM_YYYY" as the planning stores them)

const pad = (n: number) => String(n).padStart(2, "0");

export function sessionDate(d: Date): string {
  return `${pad(d.getDate())}_${pad(d.getMonth() + 1)}_${d.getFullYear()}`;
}

/** Year, month, day as one number for comparing; 0 when unreadable. */
export function dateKey(text: string): number {
  const m = /^(\d{2})_(\d{2})_(\d{4})$/.exec(text);
  return m ? Number(m[3]) * 10000 + Number(m[2]) * 100 + Number(m[1]) : 0;
}

/** "2026-09-15" from "15_09_2026" (calendar fields); "" when unreadable. */
export function toIso(text: string): string {
  const m = /^(\d{2})_(\d{2})_(\d{4})$/.exec(text);
  return m ? `${m[3]}-${m[2]}-${m[1]}` : "";
}

export function fromIso(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  return m ? `${m[3]}_${m[2]}_${m[1]}` : "";
}

export function slashed(text: string): string {
  return text.replace(/_/g, "/");
}

const DAYS_SHORT = ["dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."];
const MONTHS_SHORT = ["janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."];

function parts(text: string): Date | null {
  const m = /^(\d{2})_(\d{2})_(\d{4})$/.exec(text);
  return m ? new Date(Number(m[3]), Number(m[2]) - 1, Number(m[1])) : null;
}

/** "mar. 15 sept." */
export function shortDay(text: string): string {
  const d = parts(text);
  return d ? `${DAYS_SHORT[d.getDay()]} ${d.getDate()} ${MONTHS_SHORT[d.getMonth()]}` : text;
}

/** "15 sept. 2026" */
export function longDay(text: string): string {
  const d = parts(text);
  return d ? `${d.getDate()} ${MONTHS_SHORT[d.getMonth()]} ${d.getFullYear()}` : text;
}

// ---- folders

/** The base folder every planning command works on: the planning folder, else the generated one. */
export function planningBase(paths: Pick<PathPrefs, "planningBasePath" | "generatedBasePath">): string {
  return paths.planningBasePath.trim() || paths.generatedBasePath;
}

/** The templates folder of the progression: the templates path, else the templates base folder. */
export function templatesFolder(paths: Pick<PathPrefs, "templatesPath" | "templatesBasePath">): string {
  return paths.templatesPath.trim() || paths.templatesBasePath;
}

// ---- words


export function oneDecimal(v: number): string {
  return decimal(Math.round(v * 10) / 10, 1);
}

// ---- engine parameters

export interface EngineParams {
  initial_stability: number;
  stability_multiplier: number;
  max_stability: number;
  template_weights: Record<string, number>;
  template_spacing_overrides: Record<string, number>;
  template_available_from: Record<string, string>;
}

export function defaultParams(): EngineParams {
  return { initial_stability: 3, stability_multiplier: 1.8, max_stability: 90, template_weights: {}, template_spacing_overrides: {}, template_available_from: {} };
}

/** Stored parameters read back (`simulationParams` of a saved period): missing fields take the defaults. */
export function readParams(raw: unknown): EngineParams | null {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const d = defaultParams();
  const num = (v: unknown, dflt: number) => (typeof v === "number" && Number.isFinite(v) ? v : dflt);
  const map = <T>(v: unknown, ok: (x: unknown) => x is T): Record<string, T> => {
    const out: Record<string, T> = {};
    if (v && typeof v === "object" && !Array.isArray(v)) for (const [k, x] of Object.entries(v)) if (ok(x)) out[k] = x;
    return out;
  };
  const isNum = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x);
  const isText = (x: unknown): x is string => typeof x === "string" && x !== "";
  return {
    initial_stability: num(r.initial_stability, d.initial_stability),
    stability_multiplier: num(r.stability_multiplier, d.stability_multiplier),
    max_stability: num(r.max_stability, d.max_stability),
    template_weights: map(r.template_weights, isNum),
    template_spacing_overrides: map(r.template_spacing_overrides, isNum),
    template_available_from: map(r.template_available_from, isText),
  };
}

/** The parameters as sent: the questions-per-session preference always replaces the engine's own. */
export function paramsToSend(p: EngineParams, questionsPerSession: number): EngineParams & { templates_per_session: number } {
  return { ...p, templates_per_session: questionsPerSession };
}

function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  const next = { ...map };
  delete next[key];
  return next;
}

/** A weight within 0.01 of 1 is the default and leaves the map. */
export function withWeight(p: EngineParams, id: string, weight: number): EngineParams {
  const template_weights = Math.abs(weight - 1) <= 0.01 ? without(p.template_weights, id) : { ...p.template_weights, [id]: weight };
  return { ...p, template_weights };
}

/** "Appliquer" of the advanced parameters: a spacing that is not a positive whole number is not stored. */
export function withAdvanced(p: EngineParams, id: string, spacing: string, availableFrom: string): EngineParams {
  const n = Number(spacing.trim());
  const ok = spacing.trim() !== "" && Number.isInteger(n) && n >= 1;
  return {
    ...p,
    template_spacing_overrides: ok ? { ...p.template_spacing_overrides, [id]: n } : without(p.template_spacing_overrides, id),
    template_available_from: availableFrom ? { ...p.template_available_from, [id]: availableFrom } : without(p.template_available_from, id),
  };
}

export function withoutAdvanced(p: EngineParams, id: string): EngineParams {
  return { ...p, template_spacing_overrides: without(p.template_spacing_overrides, id), template_available_from: without(p.template_available_from, id) };
}

export function hasAdvanced(p: EngineParams, id: string): boolean {
  return id in p.template_spacing_overrides || id in p.template_available_from;
}

// ---- baskets and themes

/** The theme of a template identifier: its parent folder, in lower case. */
export function themeOf(id: string): string {
  const parts = id.replace(/\\/g, "/").split("/");
  return parts.length > 1 ? parts[parts.length - 2].toLowerCase() : "";
}

export function distinctThemes(ids: string[]): number {
  return new Set(ids.map(themeOf)).size;
}

export type Tone = "green" | "yellow" | "red" | "none";

/** The questions a session's set holds: a template appears at most once a session, so a basket of
 *  fewer templates than the questions asked fills each set with one question per template. */
export const questionsHeld = (q: number, templates: number) => Math.max(0, Math.min(q, templates));

/** "chaque séance aura 3 questions sur les 5 demandées" for a basket shorter than the questions asked, else null. */
export function shortBasketText(templates: number, q: number): string | null {
  if (templates <= 0 || templates >= q) return null;
  return `chaque séance aura ${templates} ${plural(templates, "question")} sur les ${q} demandées`;
}

/** The basket's load gauge: q questions per session, target t views per template. Each session shows
 *  a template at most once: the views are those the sets will hold. */
export function loadGauge(templates: number, sessions: number | null, q = 3, t = 7): { tone: Tone; text: string; fill: number } {
  if (templates === 0) return { tone: "none", text: "Aucun template sélectionné", fill: 0 };
  if (sessions === null) return { tone: "none", text: `${templates} template(s) — sessions non calculées`, fill: 0 };
  const held = questionsHeld(q, templates);
  const v = (held * sessions) / templates;
  const m = Math.floor((q * sessions) / t);
  const fill = Math.min(Math.min(v / t, 1.5) * 100, 100);
  const shown = oneDecimal(v);
  const short = shortBasketText(templates, q);
  if (short) return { tone: "red", text: `Panier trop court : ${short} (~${shown} vues/tpl)`, fill };
  if (v - t >= -0.5) return { tone: "green", text: `${templates} templates — ~${shown} vues/tpl (objectif : ${t})`, fill };
  if (v - t >= -1) return { tone: "yellow", text: `Panier un peu lourd : ~${shown} vues/tpl (max : ${m} templates)`, fill };
  return { tone: "red", text: `Panier trop lourd : ~${shown} vues/tpl (max : ${m} templates)`, fill };
}

export function viewsPerTemplate(q: number, sessions: number, templates: number): string {
  return sessions === 0 || templates === 0 ? "—" : oneDecimal((questionsHeld(q, templates) * sessions) / templates);
}

/** Themes needed for sessions of q questions without two of one theme (never fewer than 3 recommended). */
export const themesNeeded = (q: number) => Math.max(3, q);

/** The note on the basket's themes, judged against the questions per session as the engine does. */
export function themeNote(n: number, q = 3): { tone: Tone; text: string } {
  if (n >= themesNeeded(q)) return { tone: "green", text: "Le panier contient assez de thèmes (dossiers) différents pour que l'algorithme puisse varier les questions dans chaque capsule." };
  if (n === 2) return { tone: "yellow", text: "Seulement 2 thèmes (dossiers) différents. L'algorithme de diversification est limité — certaines capsules auront 2 questions du même thème." };
  if (n > 2) return { tone: "yellow", text: `Seulement ${n} thèmes (dossiers) différents pour ${q} questions par capsule. L'algorithme de diversification est limité — certaines capsules auront 2 questions du même thème.` };
  return { tone: "red", text: "Un seul thème (dossier) dans le panier. L'algorithme ne peut pas diversifier les capsules — toutes les questions seront du même thème." };
}

/** The basket's number of themes: the engine's count when it has simulated the basket, else the folders'. */
export function basketThemes(basket: string[], analysis: Pick<Analysis, "diagnostics"> | null | undefined): number {
  const d = analysis?.diagnostics;
  return d && d.templates.length > 0 && d.distinct_themes > 0 ? d.distinct_themes : distinctThemes(basket);
}

// ---- retention

export function band(percent: number): { label: string; tone: Tone } {
  if (percent >= 85) return { label: "Excellent", tone: "green" };
  if (percent >= 70) return { label: "Bon", tone: "green" };
  if (percent >= 50) return { label: "Moyen", tone: "yellow" };
  return { label: "Insuffisant", tone: "red" };
}

export function advice(percent: number): string {
  if (percent < 50) return "Réduisez le nombre de templates par période pour augmenter la fréquence de chaque template.";
  if (percent < 70) return "Certains templates sont trop peu vus. Envisagez de les regrouper ou de réduire le pool.";
  if (percent < 85) return "La rétention est correcte. Quelques templates pourraient bénéficier de plus de répétitions.";
  return "Excellent taux de rétention ! Les élèves voient chaque template suffisamment souvent.";
}

export interface RetentionPoint {
  day_offset: number;
  retention: number;
  is_activation?: boolean;
  date?: string | null;
}
export interface TemplateCurve {
  template_id: string;
  template_name: string;
  avg_retention: number;
  appearances: string[];
  points: RetentionPoint[];
}
export interface TemplateDiagnostic {
  template_id: string;
  template_name: string;
  occurrences: number;
  avg_gap: number;
  target_gap: number;
  same_session_repeats: number;
}
export interface Analysis {
  avg_retention: number;
  min_retention: number;
  max_retention: number;
  total_templates: number;
  total_sessions: number;
  template_curves: TemplateCurve[];
  daily_avg_retention: RetentionPoint[];
  diagnostics?: {
    templates: TemplateDiagnostic[];
    distinct_themes: number;
    total_same_session_repeats: number;
    theme_warning?: string | null;
    underfilled_sessions: number;
  };
}

/** The engine answers its analyses as JSON text. */
export function readAnalysis(value: unknown): Analysis | null {
  if (value === null || value === undefined) return null;
  const v = typeof value === "string" ? (JSON.parse(value) as unknown) : value;
  return v && typeof v === "object" ? (v as Analysis) : null;
}

/** Simulation failures that only mean "nothing to simulate yet" are not shown. */
export function silentSimulationError(text: string): boolean {
  const t = text.toLowerCase();
  return ["aucune progression", "no progression", "not found", "progression_id"].some((w) => t.includes(w));
}

/** "Séances du jour": a template identifier as the teacher reads it. */
export function templateLabel(id: string): string {
  const name = id.replace(/\\/g, "/").split("/").pop() ?? id;
  return name.replace(/\.sty$/, "").replace(/_/g, " ");
}

/** The generator's level of a class: its identifier without a final letter followed by digits. */
export function levelOfClass(classId: string): string {
  return classId.replace(/[A-Za-z]\d+$/, "");
}

// ---- bulk dialogs

export interface SessionCounts {
  totalSessions: number;
  generatedSessions: number;
  compiledSessions: number;
  sessionDates: string[];
  itemCount?: number | null;
  /** Of the generated sessions, those another class's series fill through a reuse rule, and those classes. */
  reusedSessions?: number;
  reusedFrom?: string[];
  /** The sessions without a series yet. */
  missingDates?: string[];
}

/** The generated sessions that are the class's own series (a reused one is never generated here). */
export const ownSessions = (c: SessionCounts) => Math.max(0, c.generatedSessions - (c.reusedSessions ?? 0));

/** The sessions still without a series that a generation in this mode does not reach: the past ones
 *  for "Séances à venir uniquement", those outside the range for "Plage de dates". */
export function leftWithoutSeries(missing: string[], mode: GenMode, range: [string, string], today: string): string[] {
  if (mode === "upcoming") return missing.filter((d) => dateKey(d) < dateKey(today));
  if (mode === "range") return missing.filter((d) => dateKey(d) < dateKey(range[0]) || dateKey(d) > dateKey(range[1]));
  return [];
}

export type GenMode = "all" | "upcoming" | "range";
export type CompileMode = "continue" | "upcoming" | "all" | "range";

/** Whether the period has a session today or later ("Séances à venir uniquement" has something to do). */
export function hasUpcoming(dates: string[], today: string): boolean {
  return dates.some((d) => dateKey(d) >= dateKey(today));
}

/** The mode a dialog opens with: the upcoming sessions only when some were given already and some
 *  are still to come (a period whose sessions are all past would do nothing). */
export function initialGenMode(c: SessionCounts, today: string): GenMode {
  return ownSessions(c) > 0 && hasUpcoming(c.sessionDates, today) ? "upcoming" : "all";
}
/** The compile dialog offers first what is left to compile; with nothing left, the upcoming
 *  sessions once some are compiled and some are still to come. */
export function initialCompileMode(c: SessionCounts, today: string): CompileMode {
  if (c.generatedSessions > c.compiledSessions) return "continue";
  return c.compiledSessions > 0 && hasUpcoming(c.sessionDates, today) ? "upcoming" : "continue";
}

export function rangeValid(start: string, end: string): boolean {
  return dateKey(start) > 0 && dateKey(end) > 0 && dateKey(start) <= dateKey(end);
}

/** Force and range of a bulk request by its mode; "upcoming" runs from today to the last session. */
/** What a mode sends: force (always off for "upcoming") and the date range. */
export function byMode(mode: string, chosenForce: boolean, range: [string, string], dates: string[], today: string): { force: boolean; dateRange?: string[] } {
  if (mode === "upcoming") return { force: false, dateRange: [today, dates[dates.length - 1] ?? today] };
  if (mode === "range") return { force: chosenForce, dateRange: [range[0], range[1]] };
  return { force: chosenForce };
}

export function generateArgs(o: {
  base: string;
  classId: string;
  periodIndex: number;
  templatesFolder: string;
  mode: GenMode;
  force: boolean;
  range: [string, string];
  dates: string[];
  today: string;
  params: ReturnType<typeof paramsToSend> | null;
  /** With force: replace the series written by hand in the generator too (else they are kept). */
  replaceHandWritten?: boolean;
}): Record<string, unknown> {
  const { force, dateRange } = byMode(o.mode, o.force, o.range, o.dates, o.today);
  const args: Record<string, unknown> = { generatedBase: o.base, classId: o.classId, periodIndex: o.periodIndex, templatesFolder: o.templatesFolder, force };
  // Said every time with force: the teacher's choice in the dialog (keep the hand-written series unless told).
  if (force) args.replaceHandWritten = o.replaceHandWritten === true;
  if (dateRange) args.dateRange = dateRange;
  if (o.params) args.params = o.params;
  return args;
}

export interface CompileSettings {
  lualatexPath: string;
  templatePath: string | undefined;
  twoPassEnvironments: string[];
  compressPdf: boolean;
  imagePath: string;
  stickerPath: string;
  imageCalculatricePath: string;
}

export function compileArgs(o: { base: string; classId: string; periodIndex: number; mode: CompileMode; range: [string, string]; dates: string[]; today: string; settings: CompileSettings; templatesFolder?: string }): Record<string, unknown> {
  const forced = o.mode === "all" || o.mode === "range";
  const { dateRange } = byMode(o.mode, forced, o.range, o.dates, o.today);
  const args: Record<string, unknown> = { generatedBase: o.base, classId: o.classId, periodIndex: o.periodIndex, force: forced, ...o.settings };
  if (o.templatesFolder) args.templatesFolder = o.templatesFolder;
  if (dateRange) args.dateRange = dateRange;
  return args;
}

/** The expected number of files of a compilation. */
export function expectedTotal(c: SessionCounts, force: boolean): number {
  if (c.itemCount) return c.itemCount;
  return force ? c.generatedSessions : Math.max(0, c.generatedSessions - c.compiledSessions);
}

export const COMPILE_MODE_NAMES: Record<CompileMode, string> = {
  continue: "Continuer (non compilées)",
  upcoming: "Séances à venir uniquement",
  all: "Tout recompiler",
  range: "Plage de dates",
};

/** "12s" under a minute, else "1m 05s". */
export function elapsed(ms: number): string {
  const s = Math.floor(ms / 1000);
  return s < 60 ? `${s}s` : `${Math.floor(s / 60)}m ${pad(s % 60)}s`;
}

/** At most `max` entries, then how many are left out. */
export function firstOf<T>(list: T[], max: number): { shown: T[]; more: string | null } {
  return { shown: list.slice(0, max), more: list.length > max ? `...et ${list.length - max} autre(s)` : null };
}

/** Why a generation that created nothing without an error did nothing: the back end's reason, else
 *  the one the mode and the period's dates give. */
export function nothingGenerated(o: { message?: string; mode: GenMode; force: boolean; dates: string[]; today: string; range: [string, string] }): string {
  if (o.message?.trim()) return o.message.trim();
  if (o.mode === "upcoming") {
    const upcoming = o.dates.filter((d) => dateKey(d) >= dateKey(o.today)).length;
    return upcoming === 0
      ? "0 session générée : toutes les séances de la période sont passées, et « Séances à venir uniquement » les exclut. Choisissez « Toute la période » pour les générer."
      : "0 session générée : les séances à venir ont déjà leur série ; les sessions manquantes sont passées, et « Séances à venir uniquement » les exclut. Choisissez « Toute la période » pour les générer.";
  }
  if (o.force) return "0 session générée : aucune séance dans les dates choisies.";
  return o.mode === "range"
    ? `0 session générée : les séances du ${slashed(o.range[0])} au ${slashed(o.range[1])} ont déjà leur série (cochez « Forcer » pour les régénérer).`
    : "0 session générée : toutes les séances de la période ont déjà leur série (cochez « Forcer » pour les régénérer).";
}

/** Entries of a report in the order of their session dates ("DD_MM_YYYY"), earliest first. */
export function byDate<T extends { date: string }>(items: T[]): T[] {
  return [...items].sort((a, b) => dateKey(a.date) - dateKey(b.date));
}

// ---- templates of the "Sélection" pane

export interface TemplateItem {
  name: string;
  path: string;
  relativePath: string;
  theme?: string;
  category?: string;
  versionCount?: number;
  variableCount?: number;
  /** Why the template cannot be read (listed with the theme "Erreur de parsing"): it cannot go in a basket. */
  error?: string;
}

/** A template's identifier in a basket: its path, else its name. */
export const templateId = (t: TemplateItem) => t.path || t.name;

export const fold = (s: string) =>
  s
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase();

export interface TemplateGroup {
  level: string;
  theme: string;
  templates: TemplateItem[];
}

/** Groups by level folder and theme folder; the chosen level's groups first, then alphabetical. */
export function groupTemplates(list: TemplateItem[], chosenLevel: string): TemplateGroup[] {
  const groups = new Map<string, TemplateGroup>();
  for (const t of list) {
    const p = t.relativePath.replace(/\\/g, "/").split("/");
    if (p.length < 2) continue;
    const level = p[0];
    const theme = p.length > 2 && p[1] ? p[1] : t.theme || "Autre";
    const key = `${level}\u0000${theme}`;
    let g = groups.get(key);
    if (!g) groups.set(key, (g = { level, theme, templates: [] }));
    g.templates.push(t);
  }
  const cmp = (a: string, b: string) => a.localeCompare(b, "fr");
  return [...groups.values()].sort((a, b) => Number(b.level === chosenLevel) - Number(a.level === chosenLevel) || cmp(a.level, b.level) || cmp(a.theme, b.theme));
}

/** A whole group whose theme matches, else its templates whose name matches (case and accents ignored). */
export function searchGroups(groups: TemplateGroup[], query: string): TemplateGroup[] {
  const q = fold(query.trim());
  if (!q) return groups;
  const out: TemplateGroup[] = [];
  for (const g of groups) {
    if (fold(g.theme).includes(q)) out.push(g);
    else {
      const templates = g.templates.filter((t) => fold(t.name).includes(q));
      if (templates.length) out.push({ ...g, templates });
    }
  }
  return out;
}

// ---- built-in default progression

/** Per level key, per period number ("0" to "4"): template paths relative to the question bank. */
export type DefaultTable = Record<string, Record<string, string[]>>;

export interface TechnoRule {
  baseLevel: string;
  excludedTemplates: string[];
  extraTemplates: string[];
}

const forward = (p: string) => p.replace(/\\/g, "/");

/** The table's key of a level: the level itself, or a techno level's base; null without lists. */
export function defaultKey(table: DefaultTable, level: string, techno: TechnoRule | null): string | null {
  const key = techno ? techno.baseLevel : level;
  return key && Object.prototype.hasOwnProperty.call(table, key) ? key : null;
}

/** The default baskets (template identifiers) of `periodCount` periods, or null when the level has no lists.
 *  A techno level drops its excluded templates and adds its extra ones not already there to the last period;
 *  paths without a template of that relative path are skipped. */
export function defaultBaskets(table: DefaultTable, level: string, techno: TechnoRule | null, templates: TemplateItem[], periodCount: number): string[][] | null {
  const key = defaultKey(table, level, techno);
  if (key === null) return null;
  const byPath = new Map(templates.map((t) => [forward(t.relativePath), t]));
  const excluded = new Set((techno?.excludedTemplates ?? []).map(forward));
  const out: string[][] = [];
  for (let i = 0; i < periodCount; i++) {
    const paths = (table[key][String(i)] ?? []).map(forward).filter((p) => !excluded.has(p));
    const ids: string[] = [];
    for (const p of paths) {
      const t = byPath.get(p);
      if (t && !ids.includes(templateId(t))) ids.push(templateId(t));
    }
    out.push(ids);
  }
  if (techno && periodCount > 0) {
    const all = out.flat();
    const last = out[periodCount - 1];
    for (const extra of techno.extraTemplates) {
      const t = byPath.get(forward(extra)) ?? templates.find((x) => x.name === extra);
      if (t && !all.includes(templateId(t)) && !last.includes(templateId(t))) last.push(templateId(t));
    }
  }
  return out;
}

/** "Progression par défaut appliquée — 9 templates sur la période" */
export function defaultNotice(found: number, wholeYear: boolean): string {
  return `Progression par défaut appliquée — ${found} ${plural(found, "template")} ${wholeYear ? "sur l'année" : "sur la période"}`;
}

/** How many templates the default progression lists for the period `periodIndex` (null: the
 *  whole year of `periodCount` periods), installed or not. */
export function defaultListed(table: DefaultTable, level: string, techno: TechnoRule | null, periodCount: number, periodIndex: number | null): number {
  const key = defaultKey(table, level, techno);
  if (key === null) return 0;
  const excluded = new Set((techno?.excludedTemplates ?? []).map(forward));
  let n = 0;
  for (let i = 0; i < periodCount; i++) if (periodIndex === null || i === periodIndex) n += (table[key][String(i)] ?? []).map(forward).filter((p) => !excluded.has(p)).length;
  return n;
}

/** No template of the default progression falls in the period (or the year): nothing is applied.
 *  `listed`: the templates the default list names there; none of them installed is said so. */
export function noDefaultNotice(wholeYear: boolean, listed = 0): string {
  if (listed > 0)
    return `La progression par défaut ${wholeYear ? "de l'année" : "de cette période"} compte ${listed} ${plural(listed, "template")}, mais aucun n'est installé : installez le catalogue officiel (Accueil, « Télécharger »), puis recommencez. ${wholeYear ? "Les paniers sont inchangés." : "Le panier est inchangé."}`;
  return wholeYear
    ? "Aucune progression par défaut pour ce niveau : les paniers sont inchangés"
    : "Aucune progression par défaut pour cette période : le panier est inchangé";
}

// ---- saving

export interface SchoolPeriod {
  label: string;
  start: string;
  end: string;
  periodNumber?: number;
  vacationAfter?: string;
}

export function periodRecords(periods: SchoolPeriod[], baskets: string[][], params: (EngineParams | null)[]): Record<string, unknown>[] {
  return periods.map((p, i) => {
    const ids = baskets[i] ?? [];
    const rec: Record<string, unknown> = { label: p.label || `Période ${i + 1}`, start: p.start, end: p.end, templateIds: ids, targetSessions: 0, enabled: ids.length > 0 };
    if (params[i]) rec.simulationParams = params[i];
    return rec;
  });
}

/** Calls `fn` once `ms` after the last of several quick calls. */
export function debounce(fn: () => void, ms: number): { run: () => void; flush: () => void; cancel: () => void } {
  let id: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (id !== null) clearTimeout(id);
    id = null;
  };
  return {
    run: () => {
      cancel();
      id = setTimeout(() => {
        id = null;
        fn();
      }, ms);
    },
    flush: () => {
      if (id !== null) {
        cancel();
        fn();
      }
    },
    cancel,
  };
}
