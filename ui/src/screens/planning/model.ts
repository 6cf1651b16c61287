// The planning document as the screens read it, and the rules of the class form.
import { sessionDate } from "../progression/model";

export interface Slot {
  day: string;
  slot: number;
}
export interface PlanningClass {
  label: string;
  level: string;
  subfolder?: string | null;
  schedule: Slot[];
  validity: { start: string; end: string };
  color?: string | null;
  progression_id?: string | null;
}
export interface ReuseRule {
  target_class: string;
  target_day: string;
  target_slot: number;
  source_class: string;
  source_day: string;
  source_slot: number;
}
export interface PlanningDoc {
  classes: Record<string, PlanningClass>;
  reuse_rules: ReuseRule[];
  progressions?: Record<string, unknown>;
}

export function readPlanning(v: unknown): PlanningDoc {
  const o = (v && typeof v === "object" ? v : {}) as Partial<PlanningDoc>;
  return { classes: o.classes && typeof o.classes === "object" ? o.classes : {}, reuse_rules: Array.isArray(o.reuse_rules) ? o.reuse_rules : [], progressions: o.progressions };
}

/** Where the progression a class follows comes from: its own (`via` null), else that of the source
 *  of the first reuse rule that targets it and whose source has one (`via`: that source), as the
 *  back end resolves it; else none yet, with the classes its reuse rules take sessions from. */
export type ProgressionOrigin = { id: string; via: string | null } | { id: null; reusesFrom: string[] };

export function progressionOrigin(doc: PlanningDoc, classId: string): ProgressionOrigin {
  const own = doc.classes[classId]?.progression_id;
  if (own) return { id: own, via: null };
  const rules = doc.reuse_rules.filter((r) => r.target_class === classId);
  for (const r of rules) {
    const src = doc.classes[r.source_class]?.progression_id;
    if (src) return { id: src, via: r.source_class };
  }
  return { id: null, reusesFrom: [...new Set(rules.map((r) => r.source_class))] };
}

/** What the planning says of a class's progression, null when it has its own: the class it follows
 *  through a reuse rule, else that it has none yet (nor the classes it takes sessions from). */
export function progressionNote(origin: ProgressionOrigin, labelOf: (id: string) => string): string | null {
  if (origin.id !== null) return origin.via === null ? null : `Cette classe suit la progression de ${labelOf(origin.via)}, dont elle reprend des séances (règle de réutilisation).`;
  const from = origin.reusesFrom.map(labelOf);
  if (from.length === 0) return "Cette classe n'a pas encore de progression planifiée.";
  return `Cette classe n'a pas encore de progression planifiée, et ${from.join(", ")}, dont elle reprend des séances, ${from.length > 1 ? "n'en ont pas" : "n'en a pas"} non plus.`;
}

/** The progression a class follows (see `progressionOrigin`), or null. */
export function classProgressionId(doc: PlanningDoc, classId: string): string | null {
  return progressionOrigin(doc, classId).id;
}

/** Why a period's missing sessions cannot be generated (the batch's own refusals), or null. */
export function generationBlock(doc: PlanningDoc | null, classId: string, periodIndex: number): string | null {
  if (!doc) return null;
  const id = classProgressionId(doc, classId);
  const prog = id ? (doc.progressions?.[id] as { periods?: { enabled?: boolean; template_ids?: string[] }[] } | undefined) : undefined;
  const period = prog?.periods?.[periodIndex];
  if (!period) return null;
  if (period.enabled === false) return "période désactivée dans la progression";
  if (!period.template_ids || period.template_ids.length === 0) return "aucun template dans le panier de la période";
  return null;
}

/** The rule the form starts from: the selected class (else the first) receives, from another class,
 *  on a slot of each class's own timetable. */
export function defaultRule(classes: [string, PlanningClass][], selected: string): ReuseRule {
  const target = classes.find(([id]) => id === selected) ?? classes[0];
  const source = classes.find(([id]) => id !== target?.[0]) ?? target;
  const slot = (c: [string, PlanningClass] | undefined) => c?.[1].schedule?.[0] ?? { day: "lun", slot: 1 };
  const t = slot(target), s = slot(source);
  return servingRule(classes, { target_class: target?.[0] ?? "", target_day: t.day, target_slot: t.slot, source_class: source?.[0] ?? "", source_day: s.day, source_slot: s.slot });
}

/** The weekday a slot's day text names ("lun", "Lundi"): its first three letters, lower case. */
export const dayKey = (d: string) => d.trim().toLowerCase().slice(0, 3);

/**
 * A session reuses the source's series of the same date: the source slots that can serve the
 * rule's target slot are the source class's slots on the target's weekday.
 */
export function servingSourceSlots(classes: [string, PlanningClass][], rule: ReuseRule): { day: string; slot: number }[] {
  const source = classes.find(([id]) => id === rule.source_class)?.[1];
  return (source?.schedule ?? []).filter((s) => dayKey(s.day) === dayKey(rule.target_day)).map((s) => ({ day: s.day, slot: s.slot }));
}

/** The rule with its source slot moved to one that can serve (the first), when it has one. */
export function servingRule(classes: [string, PlanningClass][], rule: ReuseRule): ReuseRule {
  const slots = servingSourceSlots(classes, rule);
  if (slots.some((s) => s.day === rule.source_day && s.slot === rule.source_slot)) return rule;
  return slots.length ? { ...rule, source_day: slots[0].day, source_slot: slots[0].slot } : { ...rule, source_day: rule.target_day };
}

const DAY_NAMES: Record<string, string> = { lun: "lundi", mar: "mardi", mer: "mercredi", jeu: "jeudi", ven: "vendredi", sam: "samedi" };
/** A slot's day text as a weekday name: "ven" -> "vendredi". */
export const longDayName = (d: string) => DAY_NAMES[dayKey(d)] ?? d;

/** A reuse rule with whether it can ever serve a date (`get_reuse_rule_states`). */
export interface RuleState {
  targetClass: string;
  targetDay: string;
  targetSlot: number;
  serves: boolean;
  reason?: string;
}
/** The reason a rule serves no date, or null. */
export function idleReason(states: RuleState[], r: ReuseRule): string | null {
  const s = states.find((x) => x.targetClass === r.target_class && x.targetDay === r.target_day && x.targetSlot === r.target_slot);
  return s && !s.serves ? s.reason || "Ne sert jamais" : null;
}

/** The label of a period's compile button: never "all compiled" while sessions have no series. */
export function compileLabel(p: { total: number; generated: number; compiled: number }): string {
  const toCompile = p.generated - p.compiled;
  const missing = p.total - p.generated;
  if (p.generated === 0) return "Aucune session générée";
  if (toCompile > 0) return `Compiler ${toCompile} session(s)`;
  return missing > 0 ? `${p.compiled}/${p.total} compilées — ${missing} sans série` : "Toutes les sessions sont compilées";
}

export const DAYS = ["lun", "mar", "mer", "jeu", "ven", "sam"] as const;
export const dayLabel = (d: string) => d.charAt(0).toUpperCase() + d.slice(1, 3);
export const SLOTS = [1, 2, 3, 4] as const;

export const CLASS_COLORS = ["#3b82f6", "#10b981", "#f59e0b", "#ef4444", "#8b5cf6", "#06b6d4", "#f97316", "#ec4899"];
const IMPORT_COLORS = ["#3b82f6", "#ef4444", "#10b981", "#f59e0b", "#8b5cf6", "#ec4899", "#06b6d4", "#84cc16"];

/** The colour of an imported class: the number of existing classes plus its position in the import. */
export function importColor(existing: number, position: number): string {
  return IMPORT_COLORS[(existing + position) % IMPORT_COLORS.length];
}

/** 1 September to 31 August of the school year: it starts in the current year from August on. */
export function defaultValidity(now = new Date()): { start: string; end: string } {
  const first = now.getMonth() >= 7 ? now.getFullYear() : now.getFullYear() - 1;
  return { start: `01_09_${first}`, end: `31_08_${first + 1}` };
}

export interface ClassForm {
  id: string;
  label: string;
  level: string;
  subfolder: string;
  start: string;
  end: string;
  color: string;
  schedule: Slot[];
}

export function emptyForm(now = new Date()): ClassForm {
  const v = defaultValidity(now);
  return { id: "", label: "", level: "", subfolder: "", start: v.start, end: v.end, color: CLASS_COLORS[0], schedule: [] };
}

export function formOf(id: string, c: PlanningClass, now = new Date()): ClassForm {
  const v = defaultValidity(now);
  return {
    id,
    label: c.label,
    level: c.level,
    subfolder: c.subfolder ?? "",
    start: c.validity?.start || v.start,
    end: c.validity?.end || v.end,
    color: c.color || CLASS_COLORS[0],
    schedule: c.schedule ?? [],
  };
}

/** The first refusal of the form, in the order the teacher fills it. */
export function formError(f: ClassForm): string | null {
  if (!f.id.trim()) return "L'identifiant de classe est requis.";
  if (!f.label.trim()) return "Le libellé est requis.";
  if (!f.level.trim()) return "Le niveau est requis.";
  return null;
}

export function classRecord(f: ClassForm, now = new Date()): Record<string, unknown> {
  const v = defaultValidity(now);
  const rec: Record<string, unknown> = {
    label: f.label.trim(),
    level: f.level.trim(),
    schedule: f.schedule,
    validity: { start: f.start || v.start, end: f.end || v.end },
    color: f.color,
  };
  if (f.subfolder.trim()) rec.subfolder = f.subfolder.trim();
  return rec;
}

export function toggleSlot(schedule: Slot[], day: string, slot: number): Slot[] {
  return schedule.some((s) => s.day === day && s.slot === slot) ? schedule.filter((s) => !(s.day === day && s.slot === slot)) : [...schedule, { day, slot }];
}

export const today = () => sessionDate(new Date());
