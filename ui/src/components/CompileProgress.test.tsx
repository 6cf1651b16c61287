// A compilation's progress as the teacher reads it, refreshed every 200 ms: the elapsed time, the
// bar toward the expected time (held at 95 %) and the seconds left, then "Presque terminé…". What
// changes is drawn into canvases: the tests read what is drawn there and what a screen reader reads.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CompileProgress, PROGRESS_REFRESH_MS } from "./CompileProgress";

// What each canvas last shows: its text, or the filled share of its width.
const drawn = new Map<HTMLCanvasElement, { text?: string; fill?: number }>();

beforeEach(() => {
  drawn.clear();
  vi.spyOn(HTMLCanvasElement.prototype, "getBoundingClientRect").mockReturnValue({ width: 200, height: 20 } as DOMRect);
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
    const canvas = this;
    return {
      setTransform() {},
      clearRect: () => drawn.set(canvas, {}),
      fillText: (text: string) => drawn.set(canvas, { text }),
      fillRect: (_x: number, _y: number, w: number) => drawn.set(canvas, { fill: w / 200 }),
    } as unknown as CanvasRenderingContext2D;
  } as unknown as typeof HTMLCanvasElement.prototype.getContext);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** The box's text as it is seen: the document's words with each canvas's drawn text in its place. */
function seen(box: HTMLElement): string {
  const walk = (n: Node): string =>
    n instanceof HTMLCanvasElement ? (drawn.get(n)?.text ?? "") : n.nodeType === Node.TEXT_NODE ? (n.textContent ?? "") : [...n.childNodes].map(walk).join("");
  return walk(box);
}

describe("compile progress", () => {
  it.each([
    // after (ms), expected (ms), elapsed shown, bar's filled share, line under the bar
    { after: 0, expected: 2000, shown: "0,0 s", fill: 0, rest: "Environ 2 s restantes" },
    { after: 2 * PROGRESS_REFRESH_MS, expected: 2000, shown: "0,4 s", fill: 0.2, rest: "Environ 2 s restantes" },
    { after: 1800, expected: 2000, shown: "1,8 s", fill: 0.9, rest: "Environ 1 s restantes" },
    { after: 3000, expected: 2000, shown: "3,0 s", fill: 0.95, rest: "Presque terminé…" },
  ])("after $after ms of an expected $expected ms: $shown, bar at $fill, « $rest »", ({ after, expected, shown, fill, rest }) => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 8, 1, 8, 0, 0));
    render(<CompileProgress startedAt={Date.now()} expectedMs={expected} />);
    act(() => void vi.advanceTimersByTime(after));
    const box = screen.getByRole("status", { name: "Compilation en cours" });
    expect(seen(box)).toContain(`Compilation en cours… ${shown}`);
    expect(seen(box)).toContain(rest);
    const bar = screen.getByRole("progressbar");
    expect(drawn.get(bar.querySelector("canvas")!)?.fill).toBeCloseTo(fill, 5);
    expect(bar.getAttribute("aria-valuenow")).toBe(String(Math.round(fill * 100)));
    // A screen reader reads the same texts.
    expect(screen.getByRole("img", { name: shown })).toBeTruthy();
    expect(screen.getByRole("img", { name: rest })).toBeTruthy();
  });

  it("shows the elapsed time alone while no duration is expected", () => {
    vi.useFakeTimers();
    render(<CompileProgress label="Compilation de l'aperçu" startedAt={Date.now()} expectedMs={null} />);
    act(() => void vi.advanceTimersByTime(5 * PROGRESS_REFRESH_MS));
    expect(seen(screen.getByRole("status", { name: "Compilation de l'aperçu" }))).toBe("Compilation de l'aperçu… 1,0 s");
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("draws a box laid out after it first showed (a hidden tab) at the next refresh", () => {
    vi.useFakeTimers();
    const size = vi.mocked(HTMLCanvasElement.prototype.getBoundingClientRect);
    size.mockReturnValue({ width: 0, height: 0 } as DOMRect);
    render(<CompileProgress startedAt={Date.now()} expectedMs={4000} />);
    const box = screen.getByRole("status");
    expect(seen(box)).toBe("Compilation en cours… ");
    size.mockReturnValue({ width: 200, height: 20 } as DOMRect);
    act(() => void vi.advanceTimersByTime(PROGRESS_REFRESH_MS));
    expect(seen(box)).toBe("Compilation en cours… 0,2 sEnviron 4 s restantes");
  });

  it("changes nothing in the document at a refresh but the accessible names", () => {
    vi.useFakeTimers();
    render(<CompileProgress startedAt={Date.now()} expectedMs={4000} />);
    const box = screen.getByRole("status");
    const changes: string[] = [];
    const watch = new MutationObserver((records) => records.forEach((r) => changes.push(r.type === "attributes" ? r.attributeName! : r.type)));
    watch.observe(box, { subtree: true, childList: true, characterData: true, attributes: true });
    act(() => void vi.advanceTimersByTime(10 * PROGRESS_REFRESH_MS));
    watch.takeRecords().forEach((r) => changes.push(r.type === "attributes" ? r.attributeName! : r.type));
    watch.disconnect();
    expect(changes.length).toBeGreaterThan(0);
    expect(new Set(changes)).toEqual(new Set(["aria-label", "aria-valuenow"]));
  });
});
