import { describe, expect, it } from "vitest";

describe("build", () => {
  it("runs the unit runner", () => {
    expect(1 + 1).toBe(2);
  });
});
