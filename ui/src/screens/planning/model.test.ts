// The planning screen's offers: whether a period's missing sessions can be generated, and the
// reuse rule the form starts from.
import { describe, expect, it } from "vitest";
import { defaultRule, generationBlock, type PlanningClass, type PlanningDoc } from "./model";

const cls = (schedule: { day: string; slot: number }[], progression_id?: string): PlanningClass => ({ label: "", level: "6eme", schedule, validity: { start: "01_09_2026", end: "30_06_2027" }, progression_id });
const doc = (periods: unknown[], own = true): PlanningDoc => ({
  classes: { "6b": cls([{ day: "lun", slot: 1 }], "p"), "6c": cls([{ day: "jeu", slot: 2 }], own ? "p" : undefined) },
  reuse_rules: own ? [] : [{ target_class: "6c", target_day: "jeu", target_slot: 2, source_class: "6b", source_day: "lun", source_slot: 1 }],
  progressions: { p: { periods } },
});

describe("generationBlock", () => {
  it.each([
    ["a period with templates", [{ enabled: true, template_ids: ["a.sty"] }], true, null],
    ["a disabled period", [{ enabled: false, template_ids: ["a.sty"] }], true, "période désactivée dans la progression"],
    ["an empty basket", [{ enabled: true, template_ids: [] }], true, "aucun template dans le panier de la période"],
    ["an empty basket reached through a reuse rule", [{ enabled: true, template_ids: [] }], false, "aucun template dans le panier de la période"],
    ["a period the document does not hold", [], true, null],
  ])("%s", (_name, periods, own, expected) => {
    expect(generationBlock(doc(periods, own), "6c", 0)).toBe(expected);
  });
});

describe("defaultRule", () => {
  it("starts from the selected class receiving from another class, on their own slots", () => {
    const classes = Object.entries(doc([]).classes);
    expect(defaultRule(classes, "6c")).toEqual({ target_class: "6c", target_day: "jeu", target_slot: 2, source_class: "6b", source_day: "lun", source_slot: 1 });
    expect(defaultRule(classes, "").target_class).toBe("6b");
    expect(defaultRule(classes, "").source_class).toBe("6c");
  });
});
