// What the progression screen keeps while the application runs, and the doors other screens use
// to open it (or the generator) on a class.
import { kept } from "../../lib/kept";
import { setPref } from "../../lib/store";

export interface ProgressionChoice {
  level: string;
  classId: string;
  periodIndex: number;
  tab: "selection" | "generation";
}

export const choice = kept<ProgressionChoice>("progression", () => ({ level: "", classId: "", periodIndex: 0, tab: "selection" }));

/** Opens the progression screen on a class and its level. */
export function openProgression(navigate: (id: string) => void, classId: string, level: string): void {
  choice.set((c) => ({ ...c, level, classId, periodIndex: c.classId === classId ? c.periodIndex : 0 }));
  navigate("progression");
}

/** Opens the generator on a class's session ("DD_MM_YYYY"): the class chosen (by its id, its level
 *  shown), linked and the session's series loaded (the generator opens it when it shows). */
export async function openGenerator(navigate: (id: string) => void, cls: { classId: string; label: string; level: string }, date: string): Promise<void> {
  setPref("generator", { browseClassId: cls.classId });
  const { work } = await import("../generator/keep");
  work.set((w) => ({ ...w, date, link: { classId: cls.classId, label: cls.label, manual: true }, opening: { classId: cls.classId, date } }));
  navigate("generator");
}
