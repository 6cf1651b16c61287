import { describe, expect, it } from "vitest";
import { keptClass, readPlanClasses, seriesSource } from "./classChoice";

const planning = {
  classes: {
    "6e B": { label: "6e B", level: "6eme" },
    "6e A": { label: "6e A", level: "6eme" },
    "4b": { label: "4e B", level: "4eme" },
  },
};
const classes = readPlanClasses(planning);

describe("the generator's kept class", () => {
  it.each([
    ["a class id opens that class, not its level's first one", "6e B", "6eme", "6e B"],
    ["a kept level (older versions, or browsed without a class) opens the level, none of its classes", "6eme", "6eme", null],
    ["a level without a class of the planning stays the level", "5eme", "5eme", null],
    ["nothing kept opens nothing", "", "", null],
  ])("%s", (_, kept, level, cls) => {
    const r = keptClass(kept, classes);
    expect(r.level).toBe(level);
    expect(r.cls?.id ?? null).toBe(cls);
  });
});

describe("whose series a class's session shows", () => {
  it.each([
    ["the loaded set names the source it reuses", { classe: "6e A", reusedFrom: { classId: "6e A", label: "6e A" } }, null, { classId: "6e A", label: "6e A" }],
    ["the listing's item names it when the set does not", { classe: "6e A" }, { sourceClassId: "6e A", sourceClassLabel: "6e A" }, { classId: "6e A", label: "6e A" }],
    ["a series of the class's own has no source", { classe: "6e B" }, null, null],
    ["a source without a label is shown by its id", { reusedFrom: { classId: "6e A" } }, null, { classId: "6e A", label: "6e A" }],
  ])("%s", (_, loaded, item, source) => {
    expect(seriesSource(loaded, item, "6e B")).toEqual(source);
  });
});
