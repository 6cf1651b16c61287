// The planning screen's offers: whether a period's missing sessions can be generated, what it says
// of a class's progression, and the reuse rule the form starts from.
import { describe, expect, it } from "vitest";
import { compileLabel, defaultRule, generationBlock, progressionNote, progressionOrigin, servingRule, servingSourceSlots, type PlanningClass, type PlanningDoc } from "./model";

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

describe("what the planning says of a class's progression", () => {
  const rule = (target: string, source: string, slot = 1) => ({ target_class: target, target_day: "lun", target_slot: slot, source_class: source, source_day: "lun", source_slot: slot });
  const planning: PlanningDoc = {
    classes: { "6a": cls([], "p"), "6b": cls([]), "6c": cls([]), "6d": cls([]), "6e": cls([]) },
    // 6b's first rule takes from a class without a progression, its second from 6a, which has one.
    reuse_rules: [rule("6b", "6c"), rule("6b", "6a", 2), rule("6d", "6c"), rule("6d", "6e", 2)],
  };
  const labels: Record<string, string> = { "6a": "6e A", "6c": "6e C", "6e": "6e E" };
  it.each([
    ["its own progression says nothing", "6a", "p", null],
    ["a class reusing another's sessions follows that class's progression", "6b", "p", "Cette classe suit la progression de 6e A, dont elle reprend des séances (règle de réutilisation)."],
    ["a class reusing classes without one has none either", "6d", null, "Cette classe n'a pas encore de progression planifiée, et 6e C, 6e E, dont elle reprend des séances, n'en ont pas non plus."],
    ["a class without a progression nor a rule", "6e", null, "Cette classe n'a pas encore de progression planifiée."],
  ])("%s", (_name, id, progression, note) => {
    const origin = progressionOrigin(planning, id);
    expect(origin.id).toBe(progression);
    expect(progressionNote(origin, (c) => labels[c] ?? c)).toBe(note);
  });
});

describe("defaultRule", () => {
  it("starts from the selected class receiving from another class, on a source slot of the same day", () => {
    // 6b has no Thursday: no slot of 6b can serve 6c's Thursday, and the rule says the target's day.
    const classes = Object.entries(doc([]).classes);
    expect(defaultRule(classes, "6c")).toEqual({ target_class: "6c", target_day: "jeu", target_slot: 2, source_class: "6b", source_day: "jeu", source_slot: 1 });
    expect(servingSourceSlots(classes, defaultRule(classes, "6c"))).toEqual([]);
    expect(defaultRule(classes, "").target_class).toBe("6b");
    expect(defaultRule(classes, "").source_class).toBe("6c");
  });
});

describe("a reuse rule serves only from the source's slots of the target's day", () => {
  // 6e A: Monday C1, Thursday C3; 6e B: Monday C1, Friday C1.
  const classes = Object.entries({ "6a": cls([{ day: "lun", slot: 1 }, { day: "jeu", slot: 3 }]), "6b": cls([{ day: "lun", slot: 1 }, { day: "ven", slot: 1 }]) });
  const rule = (target_day: string, source_day: string, source_slot: number) => ({ target_class: "6b", target_day, target_slot: 1, source_class: "6a", source_day, source_slot });
  it.each([
    ["Monday from Monday is kept", rule("lun", "lun", 1), [{ day: "lun", slot: 1 }], rule("lun", "lun", 1)],
    ["Monday from Thursday moves to Monday", rule("lun", "jeu", 3), [{ day: "lun", slot: 1 }], rule("lun", "lun", 1)],
    ["Friday from Thursday has no slot that serves", rule("ven", "jeu", 3), [], rule("ven", "ven", 3)],
  ])("%s", (_name, r, slots, fixed) => {
    expect(servingSourceSlots(classes, r)).toEqual(slots);
    expect(servingRule(classes, r)).toEqual(fixed);
  });
});

describe("a period's compile button", () => {
  it.each([
    [{ total: 13, generated: 6, compiled: 6 }, "6/13 compilées — 7 sans série"],
    [{ total: 13, generated: 13, compiled: 13 }, "Toutes les sessions sont compilées"],
    [{ total: 13, generated: 6, compiled: 2 }, "Compiler 4 session(s)"],
    [{ total: 13, generated: 0, compiled: 0 }, "Aucune session générée"],
  ])("%o", (p, label) => expect(compileLabel(p)).toBe(label));
});
