// The dashboard's pure rules: the themes shown in a chart, and the official bank strip's text and
// button for each state of the check and of the installation.
import { shownTheme } from "../../lib/format";

export interface ThemeCount {
  theme: string;
  count: number;
  color?: string;
}

export const OTHERS = "Autres";

// Theme names in French order: one collator for every comparison (a locale named at each
// `localeCompare` sets up a new one, which made a sort of a few hundred themes cost tens of ms).
const byFrenchName = new Intl.Collator("fr").compare;
export const CHART_LIMIT = 8;

/**
 * The 8 largest themes (ties in name order), the rest gathered as "Autres", then sorted as asked.
 * Themes are counted under the name the teacher reads (a metadata block counts as its theme).
 */
export function chartThemes(themes: ThemeCount[], sort: "count" | "alpha"): ThemeCount[] {
  const byName = new Map<string, ThemeCount>();
  for (const t of themes) {
    const name = shownTheme(t.theme);
    const seen = byName.get(name);
    if (seen) seen.count += t.count;
    else byName.set(name, { ...t, theme: name });
  }
  const bySize = [...byName.values()].filter((t) => t.count > 0).sort((a, b) => b.count - a.count || byFrenchName(a.theme, b.theme));
  const kept = bySize.slice(0, CHART_LIMIT);
  const rest = bySize.slice(CHART_LIMIT).reduce((n, t) => n + t.count, 0);
  if (sort === "alpha") kept.sort((a, b) => byFrenchName(a.theme, b.theme));
  return rest > 0 ? [...kept, { theme: OTHERS, count: rest }] : kept;
}

/** The answer of `check_official_inputs`. */
export interface BankCheck {
  installedRevision: number;
  availableRevision?: number;
  updateAvailable: boolean;
  summary?: string;
  reason?: string;
}

export type BankPhase = "checking" | "installing" | "idle";
export type BankAction = "update" | "download" | "check";

export interface StripView {
  label: string;
  status: string;
  button: string;
  action: BankAction;
  disabled: boolean;
  /** Why the button is disabled, when it is for a reason the teacher should know. */
  hint?: string;
}

/** The build names no catalogue service: no check or download can ever succeed. */
export const CATALOGUE_UNAVAILABLE = "Le catalogue officiel n'est pas disponible dans cette version.";
const unconfigured = (c: BankCheck) => c.reason === "not_configured";
const failed = (c: BankCheck) => c.reason !== undefined && c.availableRevision === undefined;
const offline = (c: BankCheck) => failed(c) && (c.reason === "offline" || c.reason === "client_error");

/** What the strip shows for a phase and the last check (null before the first answer). */
export function stripView(phase: BankPhase, c: BankCheck | null): StripView {
  const installed = c?.installedRevision ?? 0;
  const label = installed > 0 ? `catalogue rév. ${installed}` : "catalogue";
  const busy = phase !== "idle";
  let status: string;
  if (phase === "checking" || !c) status = "Vérification…";
  else if (phase === "installing") status = "Mise à jour en cours…";
  else if (c.updateAvailable && installed > 0) status = `Révision ${c.availableRevision} disponible`;
  else if (unconfigured(c)) status = CATALOGUE_UNAVAILABLE;
  else if (offline(c)) status = installed > 0 ? "Hors ligne" : "Non installé — hors ligne";
  else if (failed(c)) status = "Catalogue momentanément indisponible";
  else if (installed === 0) status = "Aucun contenu officiel installé";
  else status = "À jour";
  if (c && unconfigured(c))
    return { label, status, button: installed === 0 ? "Télécharger" : "Vérifier", action: installed === 0 ? "download" : "check", disabled: true, hint: CATALOGUE_UNAVAILABLE };
  if (c && installed > 0 && c.updateAvailable)
    return { label, status, button: "Mettre à jour le catalogue", action: "update", disabled: busy };
  if (c && installed === 0)
    return { label, status, button: "Télécharger", action: "download", disabled: busy || failed(c), hint: failed(c) ? "Le service du catalogue ne répond pas : réessayez plus tard." : undefined };
  return { label, status, button: "Vérifier", action: "check", disabled: busy };
}

export const CHECK_CACHE_MS = 5 * 60_000;

/** The text told after a successful installation. */
export function syncedText(r: { revision: number; filesWritten: number }): string {
  return `Catalogue mis à jour — révision ${r.revision}, ${r.filesWritten} fichiers installés.`;
}

/** "2026-10" / "10_2026" month labels of the databases, in time order. */
export function monthKey(label: string): string {
  const a = /^(\d{4})[-_](\d{1,2})$/.exec(label);
  if (a) return `${a[1]}-${a[2].padStart(2, "0")}`;
  const b = /^(\d{1,2})[-_](\d{4})$/.exec(label);
  if (b) return `${b[2]}-${b[1].padStart(2, "0")}`;
  return label;
}

const MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"];

/** "2026-09" as the teacher reads it: "septembre 2026"; any other label as it is. */
export function monthName(key: string): string {
  const m = /^(\d{4})-(\d{2})$/.exec(key);
  const i = m ? Number(m[2]) - 1 : -1;
  return m && i >= 0 && i < 12 ? `${MONTHS[i]} ${m[1]}` : key;
}

/** Sums the series per month over the levels, oldest first. */
export function monthlyActivity(levels: { seriesByMonth?: { month: string; count: number }[] }[]): { month: string; count: number }[] {
  const sums = new Map<string, number>();
  for (const l of levels) for (const m of l.seriesByMonth ?? []) sums.set(monthKey(m.month), (sums.get(monthKey(m.month)) ?? 0) + m.count);
  return [...sums.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([month, count]) => ({ month, count }));
}

export interface RecentSeries {
  classe: string;
  label: string;
  dates: string[];
}

/** The answer of `get_recent_series`: per class (own and reused series together), its latest dates;
 *  classes without a date are left out. */
export function readRecent(answer: unknown): RecentSeries[] {
  const list = answer && typeof answer === "object" ? (answer as { classes?: unknown }).classes : null;
  if (!Array.isArray(list)) return [];
  return list
    .map((c: { classe?: unknown; label?: unknown; dates?: unknown }) => {
      const classe = typeof c?.classe === "string" ? c.classe : "";
      const dates = Array.isArray(c?.dates) ? c.dates.filter((d): d is string => typeof d === "string" && d !== "") : [];
      return { classe, label: typeof c?.label === "string" && c.label !== "" ? c.label : classe, dates: latestDates(dates, dates.length) };
    })
    .filter((c) => c.classe !== "" && c.dates.length > 0);
}

/** "DD_MM_YYYY" dates, latest first. */
export function latestDates(dates: string[], n: number): string[] {
  const key = (d: string) => d.split("_").reverse().join("");
  return [...new Set(dates)].sort((a, b) => key(b).localeCompare(key(a))).slice(0, n);
}
