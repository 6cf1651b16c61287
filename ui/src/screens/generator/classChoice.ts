// The generator's class: a class of the planning, kept by its id between screens and starts. A kept
// level (what older versions kept, a level browsed without a class, or one the planning has no
// class of) still opens, on the level itself: which of its classes is the teacher's to say. Pure
// functions.

export interface PlanClass {
  id: string;
  label: string;
  level: string;
}

/** The classes of a planning document (`load_planning_config`), in ascending order of id. */
export function readPlanClasses(doc: unknown): PlanClass[] {
  const classes = doc && typeof doc === "object" ? (doc as { classes?: unknown }).classes : null;
  if (!classes || typeof classes !== "object") return [];
  return Object.entries(classes as Record<string, { label?: unknown; level?: unknown }>)
    .map(([id, c]) => ({ id, label: typeof c?.label === "string" && c.label !== "" ? c.label : id, level: typeof c?.level === "string" ? c.level : "" }))
    .sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export function classesOfLevel(classes: PlanClass[], level: string): PlanClass[] {
  return classes.filter((c) => c.level === level);
}

/** What the kept value opens: its class and that class's level; a level opens the level, no class. */
export function keptClass(kept: string, classes: PlanClass[]): { level: string; cls: PlanClass | null } {
  const own = classes.find((c) => c.id === kept);
  if (own) return { level: own.level, cls: own };
  return { level: kept, cls: null };
}

/** The label of a class of the planning, else the id as it stands (the page's one helper). */
export { classLabel } from "../../lib/classLabels";

/** The class whose series another class's session reuses. */
export interface SeriesSource {
  classId: string;
  label: string;
}

/** The `reusedFrom` of a listing item or a loaded set: the class whose series the session reuses. */
export function reusedFrom(answer: unknown): SeriesSource | null {
  const r = answer && typeof answer === "object" ? (answer as { reusedFrom?: unknown }).reusedFrom : null;
  if (!r || typeof r !== "object") return null;
  const { classId, label } = r as { classId?: unknown; label?: unknown };
  if (typeof classId !== "string" || classId === "") return null;
  return { classId, label: typeof label === "string" && label !== "" ? label : classId };
}

/**
 * Whose series the generator opened for `classId`: null when it is the class's own (or a level's),
 * else the source class the session reuses, as the loaded set or its listing item names it.
 */
export function seriesSource(loaded: unknown, item: { sourceClassId?: string; sourceClassLabel?: string } | null, classId: string): SeriesSource | null {
  const from = reusedFrom(loaded) ?? (item?.sourceClassId ? { classId: item.sourceClassId, label: item.sourceClassLabel || item.sourceClassId } : null);
  return from && from.classId !== classId ? from : null;
}
