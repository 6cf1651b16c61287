// A compilation's progress as the teacher reads it, refreshed every 200 ms: the elapsed time, the
// bar toward the expected time (held at 95 %) and the seconds left, then "Presque terminé…".
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CompileProgress, PROGRESS_REFRESH_MS } from "./CompileProgress";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("compile progress", () => {
  it.each([
    // after (ms), expected (ms), elapsed shown, bar scale, line under the bar
    { after: 0, expected: 2000, shown: "0,0 s", scale: "scaleX(0)", rest: "Environ 2 s restantes" },
    { after: 2 * PROGRESS_REFRESH_MS, expected: 2000, shown: "0,4 s", scale: "scaleX(0.2)", rest: "Environ 2 s restantes" },
    { after: 1800, expected: 2000, shown: "1,8 s", scale: "scaleX(0.9)", rest: "Environ 1 s restantes" },
    { after: 3000, expected: 2000, shown: "3,0 s", scale: "scaleX(0.95)", rest: "Presque terminé…" },
  ])("after $after ms of an expected $expected ms: $shown, $scale, « $rest »", ({ after, expected, shown, scale, rest }) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 8, 1, 8, 0, 0));
    render(<CompileProgress startedAt={Date.now()} expectedMs={expected} />);
    act(() => void vi.advanceTimersByTime(after));
    const box = screen.getByRole("status", { name: "Compilation en cours" });
    expect(box.textContent).toContain(`Compilation en cours… ${shown}`);
    expect(screen.getByRole("progressbar").firstElementChild).toHaveProperty("style.transform", scale);
    expect(box.textContent).toContain(rest);
  });

  it("shows the elapsed time alone while no duration is expected", () => {
    vi.useFakeTimers();
    render(<CompileProgress label="Compilation de l'aperçu" startedAt={Date.now()} expectedMs={null} />);
    act(() => void vi.advanceTimersByTime(5 * PROGRESS_REFRESH_MS));
    expect(screen.getByRole("status", { name: "Compilation de l'aperçu" }).textContent).toBe("Compilation de l'aperçu… 1,0 s");
    expect(screen.queryByRole("progressbar")).toBeNull();
  });
});
