// The workshop's rules: the document kinds, the question count, the basket notice, the file stem.
import { WORKSHOP_LAYOUTS } from "../../lib/tables";

export type WorkshopKind = string;

export interface KindInfo {
  id: WorkshopKind;
  label: string;
  description: string;
  min: number;
  max: number;
  defaultCount: number;
  /** Counts above `warnAbove` show `warning`. */
  warnAbove?: number;
  warning?: string;
  timer: boolean;
}

export const KINDS: KindInfo[] = WORKSHOP_LAYOUTS.map((l) => ({
  id: l.id,
  label: l.workshopLabel,
  description: l.workshopDescription,
  min: 1,
  max: l.limit,
  defaultCount: l.workshopDefaultCount,
  ...(l.warnAbove !== undefined ? { warnAbove: l.warnAbove, warning: l.warning } : {}),
  timer: l.timer,
}));

export const BASE_MODEL = "modele_ZR.tex";
export const DEFAULT_COUNT = 10;
export const SLIDE_MIN = 5;
export const SLIDE_MAX = 120;

export const kindInfo = (id: string | null): KindInfo | null => KINDS.find((k) => k.id === id) ?? null;

/** The count state: the value and whether the user typed it. */
export interface Count {
  value: number;
  byUser: boolean;
}

export const initialCount = (): Count => ({ value: DEFAULT_COUNT, byUser: false });

/** A kind was chosen: its default, kept within its maximum. */
export function countForKind(kind: KindInfo): Count {
  return { value: Math.min(kind.defaultCount, kind.max), byUser: false };
}

/** A new maximum (an existing model's capacity): the count follows it unless the user set it, then it is only lowered. */
export function countForMax(count: Count, max: number): Count {
  if (!count.byUser) return { value: max, byUser: false };
  return count.value > max ? { ...count, value: max } : count;
}

/** The user typed a count: whole numbers only, never below 0. */
export function typedCount(text: string): Count {
  const n = Math.trunc(Number(text));
  return { value: Number.isFinite(n) && n > 0 ? n : 0, byUser: true };
}

export function countWarning(kind: KindInfo | null, count: number): string | null {
  if (!kind || kind.warnAbove === undefined || count <= kind.warnAbove) return null;
  return kind.warning ?? null;
}

export interface ChosenModel {
  path: string;
  name: string;
  capacity: number;
}

/** Whether step 1 leads on to the basket. */
export function canChooseQuestions(s: { name: string; count: number; kind: KindInfo | null; hasBaseModel: boolean; model: ChosenModel | null }): boolean {
  if (s.name.trim() === "" || s.count < 1) return false;
  if (s.kind) return s.hasBaseModel && s.count <= s.kind.max;
  if (s.model) return s.model.capacity > 0 && s.count <= s.model.capacity;
  return false;
}

export function basketNotice(basketSize: number, count: number): string {
  return basketSize >= count
    ? "Chaque question proviendra d'un template distinct."
    : "Pas assez de templates dans le panier : certains seront utilisés plusieurs fois avec des variantes distinctes.";
}

/** The resource name as a file stem: ASCII, lower case, runs of other characters as one hyphen. */
export function fileStem(name: string): string {
  const stem = name
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^A-Za-z0-9_-]/g, "-")
    .replace(/-+/g, "-")
    .replace(/^-+|-+$/g, "")
    .toLowerCase();
  return stem === "" ? "ressource" : stem;
}

export function outputFolder(generatedBase: string): string {
  return `${generatedBase.replace(/[\\/]+$/, "")}/_ressources`;
}

export const clampSlide = (v: number) => Math.min(SLIDE_MAX, Math.max(SLIDE_MIN, Math.round(Number.isFinite(v) ? v : 20)));

/** Why "Générer le PDF" is disabled, or null when it is enabled. */
// An empty LuaLaTeX path is no blocker: as in the settings, it means the lualatex of the system path.
export function compileBlockers(s: { items: number; name: string; generatedBase: string; kind: KindInfo | null; hasBaseModel: boolean }): string[] {
  const out: string[] = [];
  if (s.items === 0) out.push("Aucune question tirée.");
  if (s.name.trim() === "") out.push("Nom de la ressource manquant.");
  if (s.generatedBase.trim() === "") out.push("Chemin de base non configuré — allez dans Paramètres.");
  if (s.kind && !s.hasBaseModel) out.push("Fichier modele_ZR.tex introuvable — vérifiez le dossier templates.");
  return out;
}

/** The statement shown in a draw item (one helper with the evaluation screens). */
export { shownStatement as preview } from "../../lib/format";
