// The template list, the basket and the simulation beside them are redrawn only where their inputs
// changed: each change made in one pane still shows in the others, later changes build on earlier
// ones (no callback kept from an older basket or older weights), and a new simulation answer
// replaces the diagnostic and the theme count.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { progressionScreenTest } from "./screenTest";
import { choice } from "./state";
import { pageStorage } from "../../lib/pageStorage";

const A = "/b/6eme/nombres/addition.sty";
const B = "/b/6eme/nombres/soustraction.sty";
const C = "/b/6eme/geometrie/cercle.sty";
const D = "/b/6eme/geometrie/triangle.sty";
const tpl = (p: string) => ({ name: p.split("/").pop()!, path: p, relativePath: p.slice(3) });

// The simulation answers on the basket last saved: one diagnostic row per template, and as many
// themes as templates (the basket pane counts only two folders before the answer).
let saved: string[] = [A, B];
const analysis = () =>
  JSON.stringify({
    avg_retention: 0.8,
    min_retention: 0.7,
    max_retention: 0.9,
    total_templates: saved.length,
    total_sessions: 12,
    template_curves: [],
    daily_avg_retention: [{ day_offset: 0, retention: 1, is_activation: true, date: "07_09_2026" }],
    diagnostics: {
      templates: saved.map((id, i) => ({ template_id: id, template_name: id.split("/").pop(), occurrences: 10 + i, avg_gap: 2, target_gap: 2, same_session_repeats: 0 })),
      distinct_themes: saved.length,
      total_same_session_repeats: 0,
      theme_warning: null,
      underfilled_sessions: 0,
    },
  });

const ANSWERS: Record<string, (args: Record<string, unknown>) => unknown> = {
  load_planning_config: () => ({ classes: { "6a": { label: "6e A", level: "6eme", schedule: [{ day: "lun", slot: 1 }], validity: { start: "01_09_2026", end: "31_08_2027" } } }, reuse_rules: [] }),
  get_available_school_years_cmd: () => ["2026-2027"],
  list_templates_multi: () => [A, B, C, D].map(tpl),
  load_progression_config: () => ({ zone: "A", schoolYear: "2026-2027", periods: [{ templateIds: [A, B] }] }),
  get_school_periods_cmd: () => [{ label: "Periode 1", start: "01_09_2026", end: "16_10_2026" }],
  count_period_sessions: () => ({ totalSessions: 12, generatedSessions: 0, compiledSessions: 0, sessionDates: [], itemCount: 0 }),
  save_progression_config: (a) => {
    saved = (a.periods as { templateIds: string[] }[])[0].templateIds;
    return null;
  },
  simulate_progression_batch: () => analysis(),
};

const { calls, show } = progressionScreenTest(ANSWERS);
const SLOW = { timeout: 8000 };

beforeAll(() => {
  pageStorage().setItem("vizaravu-ui", JSON.stringify({ classLevels: ["6eme"] }));
  pageStorage().setItem("vizaravu-paths", JSON.stringify({ generatedBasePath: "/ws/generated", templatesBasePath: "/b" }));
  pageStorage().setItem("vizaravu-dashboard", JSON.stringify({ questionsPerSession: 3, targetViewsPerTemplate: 7 }));
});

describe("progression panes", { timeout: 30_000 }, () => {
  it("keep the list, the basket and the simulation in step through changes made in either pane", async () => {
    choice.set({ level: "6eme", classId: "6a", periodIndex: 0, tab: "selection" });
    show();
    const list = within(await screen.findByLabelText("Templates disponibles"));
    const basket = within(screen.getByLabelText("Panier"));
    const simulation = within(screen.getByLabelText("Simulation"));
    const box = (name: string) => list.getByRole("checkbox", { name }) as HTMLInputElement;
    await waitFor(() => expect(box("addition.sty").checked).toBe(true), SLOW);
    await simulation.findByText("soustraction", {}, SLOW);
    await basket.findByText("Seulement 2 thème(s) différent(s). Minimum recommandé : 3.", {}, SLOW);

    // Taken out in the basket: its box in the list is cleared, its group counts one.
    fireEvent.click(basket.getByRole("button", { name: "Retirer du panier soustraction.sty" }));
    expect(box("soustraction.sty").checked).toBe(false);
    list.getByText("1/2");
    // Two boxes ticked one after the other: both are in the basket.
    fireEvent.click(box("cercle.sty"));
    fireEvent.click(box("triangle.sty"));
    for (const n of ["addition.sty", "cercle.sty", "triangle.sty"]) basket.getByRole("slider", { name: `Poids ${n}` });
    expect(basket.queryByRole("slider", { name: "Poids soustraction.sty" })).toBeNull();
    // A whole group added from the list after that: the two it adds, and nothing else, come back.
    fireEvent.click(list.getAllByRole("button", { name: "Tout ajouter" })[0]);
    expect(box("soustraction.sty").checked).toBe(true);
    expect(list.getAllByText("2/2")).toHaveLength(2);

    // The new answer replaces the diagnostic and the theme count.
    await waitFor(() => expect(saved).toHaveLength(4), SLOW);
    await simulation.findByText("triangle", {}, SLOW);
    await waitFor(() => expect(basket.queryByText(/Seulement/)).toBeNull(), SLOW);
    expect(simulation.getAllByRole("row")).toHaveLength(1 + 4);

    // Two weights moved one after the other: the second keeps the first.
    fireEvent.change(basket.getByRole("slider", { name: "Poids addition.sty" }), { target: { value: "2" } });
    fireEvent.change(basket.getByRole("slider", { name: "Poids triangle.sty" }), { target: { value: "0.5" } });
    basket.getByText("Poids ×2,00");
    basket.getByText("Poids ×0,50");
    await waitFor(() => expect(calls("simulate_progression_batch").at(-1)!.args.params).toMatchObject({ template_weights: { [A]: 2, [D]: 0.5 } }), SLOW);
    // Taken out of the basket from the list: its item goes, the other's weight stays.
    fireEvent.click(box("triangle.sty"));
    expect(basket.queryByRole("slider", { name: "Poids triangle.sty" })).toBeNull();
    basket.getByText("Poids ×2,00");
    await waitFor(() => expect(saved).toEqual([A, C, B]), SLOW);
  });
});
