import { describe, expect, it } from "vitest";
import { hasUnsavedWork } from "../../lib/unsaved";
import { dispatchSeries, work } from "./keep";
import { emptyQuestion } from "./series";

describe("the generator's kept series", () => {
  it("declares its unsaved changes to the frame until they are saved or dropped", () => {
    const set = { classe: "6eme", date: "05_10_2026", questions: [emptyQuestion(), emptyQuestion()] };
    dispatchSeries({ type: "open", set, zrId: null });
    expect(hasUnsavedWork()).toBe(false);
    dispatchSeries({ type: "edit", index: 0, patch: { enonce: "Calculer $7+8$" } });
    expect(hasUnsavedWork()).toBe(true);
    const rev = work.get().series.rev;
    const saves = work.get().saves;
    dispatchSeries({ type: "saved", zrId: "ZR_05_10_2026_6eme", rev });
    expect(hasUnsavedWork()).toBe(false);
    expect(work.get().saves).toBe(saves + 1);
    dispatchSeries({ type: "edit", index: 1, patch: { enonce: "Encore" } });
    expect(hasUnsavedWork()).toBe(true);
    dispatchSeries({ type: "close" });
    expect(hasUnsavedWork()).toBe(false);
  });
});
