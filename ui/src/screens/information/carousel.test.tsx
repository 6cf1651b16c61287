// The "Démo STY" carousel as the user sees it: the title's position, the speed hint, automatic
// advance at the chosen speed, pause, and moves that go round at both ends.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import drawnRanges from "../../../../tests/fixtures/template_ranges/drawn_ranges.json";
import { variableWarnings } from "../templates/editor/variables";
import { STY_EXAMPLES } from "./examples";
import { StyDemo } from "./StyDemo";
import { boldPieces, difficultyLabel, readManifest } from "./tutorials";

const title = () => screen.getByRole("heading", { level: 2 }).textContent;
const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("Démo STY carousel", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    render(<StyDemo />);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("starts on the first example and advances every 5 s", () => {
    expect(title()).toBe("Exemples de templates STY (1/10)");
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("Variables entières");
    expect(screen.getByText("a=7, b=3 -> Énoncé avec 7 et 3")).toBeTruthy();
    wait(4999);
    expect(title()).toBe("Exemples de templates STY (1/10)");
    wait(1);
    expect(title()).toBe("Exemples de templates STY (2/10)");
    for (let i = 0; i < 9; i++) wait(5000);
    expect(title()).toBe("Exemples de templates STY (1/10)");
  });

  it("cycles the speed 5, 3, 1.5 s and back, advancing at the chosen one", () => {
    const steps: [string, number][] = [
      ["Vitesse : 3s", 3000],
      ["Vitesse : 1.5s", 1500],
      ["Vitesse : 5s", 5000],
    ];
    let before = "Vitesse : 5s";
    let position = 1;
    for (const [hint, ms] of steps) {
      click(before);
      expect(screen.getByRole("button", { name: hint }).getAttribute("title")).toBe(hint);
      wait(ms - 1);
      expect(title()).toBe(`Exemples de templates STY (${position}/10)`);
      wait(1);
      position++;
      expect(title()).toBe(`Exemples de templates STY (${position}/10)`);
      before = hint;
    }
  });

  it("pauses and resumes", () => {
    click("Pause");
    wait(60_000);
    expect(title()).toBe("Exemples de templates STY (1/10)");
    click("Lecture automatique");
    expect(screen.getByRole("button", { name: "Pause" })).toBeTruthy();
    wait(5000);
    expect(title()).toBe("Exemples de templates STY (2/10)");
  });

  it("goes round at both ends and jumps with the dots", () => {
    click("Pause");
    const moves: [string, string][] = [
      ["Exemple précédent", "10/10"],
      ["Exemple précédent", "9/10"],
      ["Exemple suivant", "10/10"],
      ["Exemple suivant", "1/10"],
      ["Exemple 6 : ArithmeticNumber", "6/10"],
    ];
    for (const [button, at] of moves) {
      click(button);
      expect(title()).toBe(`Exemples de templates STY (${at})`);
    }
    expect(screen.getAllByRole("button", { name: /^Exemple \d+ : / })).toHaveLength(10);
    expect(screen.getByText(/allowed_generators/).textContent).toBe("ArithmeticNumber(\n  allowed_generators=[2,3,5],\n  prime_length=[2,3]\n)");
  });
});

describe("tutorial manifest", () => {
  it("keeps well-formed entries and refuses pages outside the tutorials folder", () => {
    const list = readManifest([
      { id: "a", title: "A", file: "a.html", steps: 3, prerequisites: ["x", 2] },
      { title: "B", file: "../secret.html" },
      { title: "C", file: "https://example.org/c.html" },
      { file: "d.html" },
      null,
    ]);
    expect(list?.map((t) => [t.id, t.file, t.steps, t.prerequisites])).toEqual([["a", "a.html", 3, ["x"]]]);
    expect(readManifest({ not: "a list" })).toBeNull();
  });

  it.each([
    ["debutant", "Débutant"],
    ["débutant", "Débutant"],
    ["intermediaire", "Intermédiaire"],
    ["expert", "expert"],
  ])("difficulty %s reads %s", (d, label) => expect(difficultyLabel(d)).toBe(label));

  it("marks the bold parts of a prerequisite", () => {
    expect(boldPieces("Une classe créée dans **Planning**")).toEqual([
      { text: "Une classe créée dans ", bold: false },
      { text: "Planning", bold: true },
    ]);
  });
});

// The examples teach what the drawing does: each range reads with both bounds drawn (no editor
// warning), and the lines the back end's tests draw 200 times are the examples' own.
describe("Démo STY examples", () => {
  const declarations = STY_EXAMPLES.flatMap((e) => e.code).filter((l) => /^\\def\\\w+\{/.test(l));
  const demo = (drawnRanges as { demo: { line: string }[] }).demo.map((d) => d.line);

  it.each(declarations)("%s reads as it draws", (line) => {
    expect(variableWarnings(line)).toEqual([]);
    expect(line).not.toMatch(/x<[^=]/);
  });

  it("draws in the back end's tests what each example shows", () => {
    // A bound taken from another variable is left out of the drawn line.
    const standalone = declarations.map((l) => l.replace(/ x!=\\[A-Za-z]+/g, "")).filter((l) => !l.includes(" frac}"));
    expect([...new Set(standalone)].sort()).toEqual([...demo].sort());
  });
});
