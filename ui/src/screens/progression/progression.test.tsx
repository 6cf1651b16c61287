// The progression screen over a stand-in bridge: quick basket changes are saved once, and the
// simulation follows the basket and the weights with the parameters as the engine reads them, while
// its pane is shown (the pane asks the analysis without each template's points; the dialog asks them).
import { fireEvent, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { progressionScreenTest } from "./screenTest";
import { choice } from "./state";
import { pageStorage } from "../../lib/pageStorage";


const analysis = (n: number) =>
  JSON.stringify({
    avg_retention: 0.8,
    min_retention: 0.7,
    max_retention: 0.9,
    total_templates: n,
    total_sessions: 12,
    template_curves: [],
    daily_avg_retention: [{ day_offset: 0, retention: 1, is_activation: true, date: "07_09_2026" }],
    diagnostics: { templates: [], distinct_themes: n, total_same_session_repeats: 0, theme_warning: null, underfilled_sessions: 0 },
  });

const ANSWERS: Record<string, (args: Record<string, unknown>) => unknown> = {
  load_planning_config: () => ({ classes: { "6a": { label: "6e A", level: "6eme", schedule: [{ day: "lun", slot: 1 }], validity: { start: "01_09_2026", end: "31_08_2027" } } }, reuse_rules: [] }),
  get_available_school_years_cmd: () => ["2026-2027"],
  list_templates_multi: () => [
    { name: "multiplication.sty", path: "/b/6eme/Nombres/multiplication.sty", relativePath: "6eme/Nombres/multiplication.sty" },
    { name: "pourcentage.sty", path: "/b/6eme/Proportions/pourcentage.sty", relativePath: "6eme/Proportions/pourcentage.sty" },
  ],
  load_progression_config: () => null,
  get_school_periods_cmd: () => [
    { label: "Periode 1", start: "01_09_2026", end: "16_10_2026", periodNumber: 1, vacationAfter: "Toussaint" },
    { label: "Periode 2", start: "02_11_2026", end: "18_12_2026", periodNumber: 2, vacationAfter: "Noel" },
  ],
  count_period_sessions: () => ({ totalSessions: 12, generatedSessions: 0, compiledSessions: 0, sessionDates: [], itemCount: 0 }),
  simulate_progression_batch: (a) => analysis(Object.keys((a.params as { template_weights: object }).template_weights).length + 1),
};

const { sent, calls, wait, show } = progressionScreenTest(ANSWERS);

beforeAll(() => {
  pageStorage().setItem("vizaravu-ui", JSON.stringify({ classLevels: ["6eme"] }));
  pageStorage().setItem("vizaravu-paths", JSON.stringify({ generatedBasePath: "/ws/generated", templatesBasePath: "/b" }));
});


describe("progression screen", { timeout: 30_000 }, () => {
  it("saves two quick basket changes once, simulates with the weights the engine reads, only while the pane is shown", async () => {
    choice.set({ level: "6eme", classId: "6a", periodIndex: 0, tab: "selection" });
    show();
    const tick = await screen.findByRole("checkbox", { name: "multiplication.sty" });
    // Zone, year and periods are on screen: the hint speaks of the basket, not of them.
    screen.getByText("Aucune progression configurée pour cette classe. Sélectionnez des templates pour commencer.");
    screen.getByRole("combobox", { name: "Zone" });
    expect(screen.queryByText(/Choisissez une zone/)).toBeNull();
    fireEvent.click(tick);
    await wait(300);
    fireEvent.click(screen.getByRole("checkbox", { name: "pourcentage.sty" }));
    await wait(1600);
    const saves = calls("save_progression_config");
    expect(saves).toHaveLength(1);
    expect(saves[0].args).toMatchObject({ generatedBase: "/ws/generated", classId: "6a", zone: "A", schoolYear: "2026-2027" });
    expect(saves[0].args.periods).toEqual([
      { label: "Periode 1", start: "01_09_2026", end: "16_10_2026", templateIds: ["/b/6eme/Nombres/multiplication.sty", "/b/6eme/Proportions/pourcentage.sty"], targetSessions: 0, enabled: true },
      { label: "Periode 2", start: "02_11_2026", end: "18_12_2026", templateIds: [], targetSessions: 0, enabled: false },
    ]);
    // The simulation ran after the save, on the saved basket.
    const sims = calls("simulate_progression_batch");
    expect(sims.length).toBeGreaterThan(0);
    expect(sent.lastIndexOf(sims[sims.length - 1])).toBeGreaterThan(sent.indexOf(saves[0]));
    expect(sims[sims.length - 1].args.params).toMatchObject({ initial_stability: 3, stability_multiplier: 1.8, max_stability: 90, templates_per_session: 3, template_weights: {} });

    const weight = screen.getByRole("slider", { name: "Poids multiplication.sty" });
    fireEvent.change(weight, { target: { value: "1.25" } });
    await wait(900);
    expect(calls("simulate_progression_batch").at(-1)!.args.params).toMatchObject({ template_weights: { "/b/6eme/Nombres/multiplication.sty": 1.25 } });
    screen.getByText("Poids ×1,25");
    fireEvent.change(weight, { target: { value: "1" } });
    await wait(900);
    expect((calls("simulate_progression_batch").at(-1)!.args.params as { template_weights: object }).template_weights).toEqual({});
    // A change of parameters alone is not saved.
    expect(calls("save_progression_config")).toHaveLength(1);

    // The pane draws the mean curve only.
    expect(calls("simulate_progression_batch").every((c) => c.args.curves === false)).toBe(true);
    const before = calls("simulate_progression_batch").length;
    // A basket change, then the generation tab before the simulation's wait is over: nothing runs.
    fireEvent.click(screen.getByRole("checkbox", { name: "pourcentage.sty" }));
    fireEvent.click(screen.getByRole("tab", { name: "Génération" }));
    await wait(2000);
    expect(calls("simulate_progression_batch")).toHaveLength(before);
    // Back on the pane, it follows the basket again.
    fireEvent.click(screen.getByRole("tab", { name: /^Sélection/ }));
    await wait(900);
    expect(calls("simulate_progression_batch")).toHaveLength(before + 1);
    expect(calls("simulate_progression_batch").at(-1)!.args.curves).toBe(false);
    // The simulation dialog draws each template's curve: it asks the whole analysis.
    fireEvent.click(screen.getByRole("tab", { name: "Génération" }));
    fireEvent.click(await screen.findByRole("button", { name: "1 · Générer" }));
    await wait(300);
    expect(calls("simulate_progression_batch")).toHaveLength(before + 2);
    expect(calls("simulate_progression_batch").at(-1)!.args).not.toHaveProperty("curves");
  });
});
