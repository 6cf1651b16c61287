// A class as a person reads it: by its label from the planning, never by its id. Every text of the
// page that names a class asks `classLabel` (or `useClassLabel`, which reads the planning itself).
//
//   classLabel(classes, "6a")        -> "6e A" (the planning's label), "6a" when the planning lacks it
//   const label = useClassLabel();   -> label("6a") once the planning is read
import { useEffect } from "react";
import { call } from "./invoke";
import { kept, useKept } from "./kept";
import { usePrefs } from "./store";

export interface LabelledClass {
  id: string;
  label: string;
}

/** The label of a class of the planning, else the text as it stands (a level, a class the
 *  planning does not know). */
export function classLabel(classes: readonly LabelledClass[], id: string): string {
  return classes.find((c) => c.id === id)?.label || id;
}

/** The classes of a planning document (`load_planning_config`), each with its label (its id when
 *  it has none). */
export function labelledClasses(doc: unknown): LabelledClass[] {
  const classes = doc && typeof doc === "object" ? (doc as { classes?: unknown }).classes : null;
  if (!classes || typeof classes !== "object") return [];
  return Object.entries(classes as Record<string, { label?: unknown }>).map(([id, c]) => ({ id, label: typeof c?.label === "string" && c.label !== "" ? c.label : id }));
}

/** The planning's classes of the page, by the base folder they were read from. */
const known = kept<{ base: string; classes: LabelledClass[] }>("classLabels.planning", () => ({ base: "", classes: [] }));

/** Reads the planning of `base` again (after a change of its classes), for every text of the page. */
export function refreshClassLabels(base: string): Promise<void> {
  if (!base) return Promise.resolve();
  return call("load_planning_config", { generatedBase: base }).then(
    (doc) => known.set({ base, classes: labelledClasses(doc) }),
    () => undefined,
  );
}

/** What a screen that has not read the planning itself names a class with: its label, read from
 *  the planning of the workspace (the planning folder, else the generated one). */
export function useClassLabel(): (id: string) => string {
  const base = usePrefs((p) => p.paths.planningBasePath.trim() || p.paths.generatedBasePath);
  const s = useKept(known);
  useEffect(() => {
    void refreshClassLabels(base);
  }, [base]);
  const classes = s.base === base ? s.classes : [];
  return (id: string) => classLabel(classes, id);
}
