import { describe, expect, it } from "vitest";
import { prefStore } from "../../lib/store";
import { work } from "../generator/keep";
import { openGenerator } from "./state";

describe("opening the generator on a class's session", () => {
  it("keeps the class by its id (not its level) and links it", async () => {
    let shown = "";
    await openGenerator((id) => (shown = id), { classId: "6e B", label: "6e B", level: "6eme" }, "14_12_2026");
    expect(shown).toBe("generator");
    expect(prefStore().get().generator.browseClassId).toBe("6e B");
    expect(work.get().link).toEqual({ classId: "6e B", label: "6e B", manual: true });
    expect(work.get().opening).toEqual({ classId: "6e B", date: "14_12_2026" });
  });
});
