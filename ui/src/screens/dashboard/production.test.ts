// The dashboard's figures asked at start-up are used only when the settled settings ask for the
// same ones; otherwise the screen asks again with its own arguments.
import { describe, expect, it } from "vitest";
import { askProductionEarly, productionArgs, readyProduction, settleProductionEarly, takeProduction, type ProductionArgs, type ProductionAsked } from "./production";

const A: ProductionArgs = { base: "/ws/generated", folders: ["/ws/templates"], classIds: ["2nde"] };
const B: ProductionArgs = { ...A, base: "/autre/generated" };

function asker() {
  const asked: ProductionArgs[] = [];
  const answers: ProductionAsked[] = [];
  const ask = (args: ProductionArgs): ProductionAsked => {
    asked.push(args);
    answers.push({ there: Promise.resolve(true), production: new Promise(() => {}) });
    return answers[answers.length - 1];
  };
  return { asked, answers, ask };
}

describe("the figures asked at start-up", () => {
  const cases: { name: string; early: ProductionArgs; settled: ProductionArgs | null | "unsettled"; shown: ProductionArgs; usesEarly: boolean }[] = [
    { name: "kept base equals the settled one", early: A, settled: A, shown: A, usesEarly: true },
    { name: "the settings name another base", early: A, settled: B, shown: B, usesEarly: false },
    { name: "the settings add a class", early: A, settled: { ...A, classIds: ["2nde", "1ere"] }, shown: { ...A, classIds: ["2nde", "1ere"] }, usesEarly: false },
    { name: "another templates folder", early: A, settled: { ...A, folders: ["/ws/t2"] }, shown: { ...A, folders: ["/ws/t2"] }, usesEarly: false },
    { name: "the start-up ended on the first start", early: A, settled: null, shown: A, usesEarly: false },
    { name: "the screen asks with other arguments", early: A, settled: "unsettled", shown: B, usesEarly: false },
    { name: "nothing kept: no early call", early: { ...A, base: "  ".trim() }, settled: A, shown: A, usesEarly: false },
  ];
  it.each(cases)("$name", ({ early, settled, shown, usesEarly }) => {
    const before = asker();
    askProductionEarly(early, before.ask);
    expect(before.asked).toEqual(early.base ? [early] : []);
    if (settled !== "unsettled") settleProductionEarly(settled);
    const now = asker();
    const got = takeProduction(shown, now.ask);
    expect(now.asked).toEqual(usesEarly ? [] : [shown]);
    expect(got).toBe(usesEarly ? before.answers[0] : now.answers[0]);
    // Taken once: a later visit to the screen asks again.
    const later = asker();
    takeProduction(shown, later.ask);
    expect(later.asked).toEqual([shown]);
  });

  it.each([
    { name: "both answers in, the folder there", there: true as boolean | undefined, args: A, ready: true },
    { name: "the folder's check failed", there: undefined, args: A, ready: true },
    { name: "the folder is gone: no figures first", there: false, args: A, ready: false },
    { name: "asked for another folder", there: true, args: B, ready: false },
  ])("drawn at once when already come: $name", async ({ there, args, ready }) => {
    const figures = { stats: { levels: [], themesByLevel: {}, totalQuestions: 3 }, levelStats: [], templates: 0, classes: 0, evaluations: 0, recent: [] };
    let answer!: (p: typeof figures) => void;
    const production = new Promise<typeof figures>((r) => (answer = r));
    askProductionEarly(A, () => ({ there: Promise.resolve(there), production }));
    await Promise.resolve();
    // Not before the figures came.
    expect(readyProduction(A)).toBeNull();
    answer(figures);
    await new Promise((r) => setTimeout(r));
    expect(readyProduction(args)).toBe(ready ? figures : null);
    takeProduction(A, asker().ask);
    expect(readyProduction(A)).toBeNull();
  });

  it("reads its arguments from the preferences as the screen does", () => {
    const paths = { generatedBasePath: " /ws/generated ", templatesFolders: [], templatesPath: "", templatesBasePath: "/ws/templates" };
    const ui = { classLevels: ["2nde"], technoLevels: [{ id: "1STMG" }] };
    expect(productionArgs({ paths, ui } as never)).toEqual({ base: "/ws/generated", folders: ["/ws/templates"], classIds: ["2nde", "1STMG"] });
  });
});
