// The publication screen's rules: settings with their defaults, the older local preferences
// merged once, the labels of states and modes, the notices of a cancel-all, and when the screen
// publishes the due items by itself. Pure functions.

export type PublishMode = "manual" | "on_compile" | "on_date" | "before_date";

export interface SharingSettings {
  zr_sharing_enabled: boolean;
  zr_sharing_publish_dir: string;
  zr_sharing_mode: PublishMode;
  zr_sharing_publish_time: string;
  zr_sharing_confirm_before_send: boolean;
  zr_sharing_share_links: Record<string, string>;
  zr_sharing_compress: boolean;
}

export const DEFAULT_TIME = "06:00";

export const DEFAULT_SETTINGS: SharingSettings = {
  zr_sharing_enabled: false,
  zr_sharing_publish_dir: "",
  zr_sharing_mode: "manual",
  zr_sharing_publish_time: DEFAULT_TIME,
  zr_sharing_confirm_before_send: true,
  zr_sharing_share_links: {},
  zr_sharing_compress: true,
};

export const MODES: { id: PublishMode; label: string; timed: boolean }[] = [
  { id: "manual", label: "Manuellement", timed: false },
  { id: "on_compile", label: "Dès la compilation", timed: false },
  { id: "on_date", label: "Le jour de la séance", timed: true },
  { id: "before_date", label: "La veille de la séance", timed: true },
];

export const isMode = (v: unknown): v is PublishMode => MODES.some((m) => m.id === v);
export const isTimed = (mode: PublishMode) => MODES.find((m) => m.id === mode)?.timed === true;

const TIME = /^([01]\d|2[0-3]):[0-5]\d$/;

/** The stored time of day: a cleared field becomes the default. */
export function publishTime(text: string): string {
  const t = text.trim();
  return t === "" ? DEFAULT_TIME : t;
}

/** The settings read from the back end, every missing or odd value replaced by its default. */
export function readSettings(v: unknown): SharingSettings {
  const o = v && typeof v === "object" ? (v as Record<string, unknown>) : {};
  const d = DEFAULT_SETTINGS;
  const bool = (k: keyof SharingSettings, def: boolean) => (typeof o[k] === "boolean" ? (o[k] as boolean) : def);
  const links: Record<string, string> = {};
  if (o.zr_sharing_share_links && typeof o.zr_sharing_share_links === "object")
    for (const [k, l] of Object.entries(o.zr_sharing_share_links as Record<string, unknown>)) if (typeof l === "string") links[k] = l;
  return {
    zr_sharing_enabled: bool("zr_sharing_enabled", d.zr_sharing_enabled),
    zr_sharing_publish_dir: typeof o.zr_sharing_publish_dir === "string" ? o.zr_sharing_publish_dir : "",
    zr_sharing_mode: isMode(o.zr_sharing_mode) ? o.zr_sharing_mode : d.zr_sharing_mode,
    zr_sharing_publish_time: typeof o.zr_sharing_publish_time === "string" ? publishTime(o.zr_sharing_publish_time) : DEFAULT_TIME,
    zr_sharing_confirm_before_send: bool("zr_sharing_confirm_before_send", d.zr_sharing_confirm_before_send),
    zr_sharing_share_links: links,
    zr_sharing_compress: bool("zr_sharing_compress", d.zr_sharing_compress),
  };
}

/**
 * The older preferences kept in local storage (`publishMode`, `publishTime`, `folder.path`)
 * merged over the settings; null when the stored value holds nothing usable.
 */
export function mergeLegacy(s: SharingSettings, raw: unknown): SharingSettings | null {
  if (!raw || typeof raw !== "object") return null;
  const o = raw as Record<string, unknown>;
  const out = { ...s };
  let changed = false;
  if (isMode(o.publishMode)) {
    out.zr_sharing_mode = o.publishMode;
    changed = true;
  }
  if (typeof o.publishTime === "string" && TIME.test(o.publishTime)) {
    out.zr_sharing_publish_time = o.publishTime;
    changed = true;
  }
  const folder = o.folder && typeof o.folder === "object" ? (o.folder as Record<string, unknown>) : null;
  if (folder && typeof folder.path === "string" && folder.path.trim() !== "") {
    out.zr_sharing_publish_dir = folder.path.trim();
    changed = true;
  }
  return changed ? out : null;
}

// ---- queue and history

export interface PublishItem {
  id: string;
  classe: string;
  date: string;
  publishAt: string;
  status: string;
  files?: string[];
  error?: string | null;
  targetPath?: string;
  /** In the history: the session's PDF no longer shows its series (written again since its compile). */
  pdfOutdated?: boolean;
}

const STATE_LABELS: Record<string, string> = { pending: "En attente", published: "Publié", failed: "Échec", unpublished: "Retiré" };

export function stateLabel(status: string): string {
  return STATE_LABELS[status] ?? status;
}

const MONTHS = ["janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."];
const two = (n: number) => String(n).padStart(2, "0");

/** "5 oct. 06:00": day, month, hour and minute of a stored instant (local time); the text itself when unreadable. */
export function when(text: string): string {
  const t = Date.parse(text);
  if (Number.isNaN(t)) return text;
  const d = new Date(t);
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** The session date "05/10/2026" from "05_10_2026". */
export const sessionText = (date: string) => date.replace(/_/g, "/");

/** Pending items split at `now`: those whose publication time has passed (published by nothing
 *  in the "manual" mode: they wait for the teacher) and those still to come. An unreadable time
 *  counts as to come. */
export function splitDue(items: PublishItem[], now: number): { due: PublishItem[]; upcoming: PublishItem[] } {
  const due: PublishItem[] = [];
  const upcoming: PublishItem[] = [];
  for (const i of items) {
    const t = Date.parse(i.publishAt);
    (!Number.isNaN(t) && t <= now ? due : upcoming).push(i);
  }
  return { due, upcoming };
}

/** The key of a session in the set of those compiled with LaTeX errors. */
export const sessionKey = (classe: string, date: string) => `${classe}|${date}`;

/** The compiled sessions of a class's periods (`get_class_sessions_by_period`) whose PDF came with
 *  LaTeX errors, as session keys. */
export function erroredSessions(classe: string, answer: unknown): string[] {
  const periods = answer && typeof answer === "object" ? (answer as { periods?: unknown }).periods : null;
  if (!Array.isArray(periods)) return [];
  const out: string[] = [];
  for (const p of periods)
    for (const s of (p as { sessions?: { date?: unknown; latexErrors?: unknown }[] })?.sessions ?? [])
      if (s?.latexErrors === true && typeof s.date === "string") out.push(sessionKey(classe, s.date));
  return out;
}

/** Pending items grouped by class, classes in the order they first appear. */
export function byClass(items: PublishItem[]): [string, PublishItem[]][] {
  const groups = new Map<string, PublishItem[]>();
  for (const i of items) groups.set(i.classe, [...(groups.get(i.classe) ?? []), i]);
  return [...groups];
}

const s = (n: number) => (n > 1 ? "s" : "");

/** The notice after cancelling every pending item of a class. */
export function cancelAllNotice(classe: string, cancelled: number, failed: number): { kind: "success" | "warning"; title: string } {
  if (failed > 0) return { kind: "warning", title: `${cancelled} annulée${s(cancelled)}, ${failed} erreur${s(failed)}` };
  return { kind: "success", title: `${cancelled} publication${s(cancelled)} annulée${s(cancelled)} pour ${classe}` };
}

// ---- automatic processing

export const PROCESS_EVERY_MS = 60_000;

/** Whether the open screen publishes the due items by itself (never with confirmation on: the reminder asks). */
export function autoProcess(s: Pick<SharingSettings, "zr_sharing_enabled" | "zr_sharing_mode" | "zr_sharing_confirm_before_send">, pending: number): boolean {
  return s.zr_sharing_enabled && !s.zr_sharing_confirm_before_send && isTimed(s.zr_sharing_mode) && pending > 0;
}

/** Whether a queueing is followed at once by a processing run. */
export function processAfterQueue(s: Pick<SharingSettings, "zr_sharing_enabled" | "zr_sharing_mode" | "zr_sharing_confirm_before_send">): boolean {
  return s.zr_sharing_enabled && !s.zr_sharing_confirm_before_send && s.zr_sharing_mode === "on_compile";
}
