import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { decimal, seconds } from "./format";
import { kept, useKeptField } from "./kept";

describe("kept state", () => {
  it("outlives the component that showed it", () => {
    const store = kept("test-kept", () => ({ text: "", n: 0 }));
    const first = renderHook(() => useKeptField(store, "text"));
    act(() => first.result.current[1]("Combien font 2+2 ?"));
    first.unmount();
    const again = renderHook(() => useKeptField(kept("test-kept", () => ({ text: "neuf", n: 0 })), "text"));
    expect(again.result.current[0]).toBe("Combien font 2+2 ?");
    act(() => again.result.current[1]((t) => `${t} !`));
    expect(store.get()).toEqual({ text: "Combien font 2+2 ? !", n: 0 });
  });
});

describe("numbers shown to the teacher", () => {
  it.each<[number, number, string]>([
    [1.26, 1, "1,3"],
    [12, 1, "12,0"],
    [0.25, 2, "0,25"],
    [3, 0, "3"],
  ])("%f with %i decimals reads %s", (v, d, text) => expect(decimal(v, d)).toBe(text));
  it("durations in seconds", () => expect(seconds(1260)).toBe("1,3 s"));
});
