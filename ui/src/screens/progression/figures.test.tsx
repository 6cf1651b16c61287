// The progression screen's figures follow the settings (questions per session, target views) as
// the engine does, stored engine parameters come back, and the built-in default progression
// fills the baskets of a level that has lists.
import { fireEvent, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { progressionScreenTest } from "./screenTest";
import { choice } from "./state";
import { pageStorage } from "../../lib/pageStorage";

const tpl = (rel: string) => ({ name: rel.split("/").pop()!, path: `/b/${rel}`, relativePath: rel });
const stored = { initial_stability: 3, stability_multiplier: 1.8, max_stability: 90, template_weights: { "/b/6eme/nombres/entiers_naturels.sty": 2 }, template_spacing_overrides: {}, template_available_from: {}, templates_per_session: 5 };

const ANSWERS: Record<string, (args: Record<string, unknown>) => unknown> = {
  load_planning_config: () => ({
    classes: {
      "6e-a": { label: "6e A", level: "6eme", schedule: [{ day: "lun", slot: 1 }], validity: { start: "01_09_2026", end: "31_08_2027" } },
      "5e-a": { label: "5e A", level: "5eme", schedule: [{ day: "lun", slot: 2 }], validity: { start: "01_09_2026", end: "31_08_2027" } },
    },
    reuse_rules: [],
  }),
  get_available_school_years_cmd: () => ["2026-2027"],
  list_templates_multi: () => [tpl("6eme/nombres/entiers_naturels.sty"), tpl("6eme/calcul/tables_multiplication.sty"), tpl("6eme/geometrie/droites_perpendiculaires_paralleles.sty"), tpl("6eme/autres/libre.sty")],
  load_progression_config: (a) =>
    a.classId === "6e-a"
      ? { zone: "A", schoolYear: "2026-2027", periods: [{ templateIds: ["/b/6eme/nombres/entiers_naturels.sty", "/b/6eme/autres/libre.sty"], simulationParams: stored }, { templateIds: ["/b/6eme/autres/libre.sty"] }] }
      : null,
  get_school_periods_cmd: () => [
    { label: "Periode 1", start: "01_09_2026", end: "16_10_2026" },
    { label: "Periode 2", start: "02_11_2026", end: "18_12_2026" },
  ],
  count_period_sessions: () => ({ totalSessions: 12, generatedSessions: 0, compiledSessions: 0, sessionDates: [], itemCount: 0 }),
  simulate_progression_batch: () => null,
};
const { calls, wait, show } = progressionScreenTest(ANSWERS);

beforeAll(() => {
  pageStorage().setItem("vizaravu-ui", JSON.stringify({ classLevels: ["6eme", "5eme"] }));
  pageStorage().setItem("vizaravu-paths", JSON.stringify({ generatedBasePath: "/ws/generated", templatesBasePath: "/b" }));
  pageStorage().setItem("vizaravu-dashboard", JSON.stringify({ questionsPerSession: 5, targetViewsPerTemplate: 10 }));
});
describe("progression figures and default progression", { timeout: 30_000 }, () => {
  it("counts the settings' questions per session and target, and simulates with the stored parameters", async () => {
    choice.set({ level: "6eme", classId: "6e-a", periodIndex: 0, tab: "selection" });
    show();
    // 5 questions asked of 2 templates over 12 sessions: a template appears once a session, so each
    // set holds 2 questions and each template 12 views, and the gauge says why.
    await screen.findByText("Panier trop court : chaque séance aura 2 questions sur les 5 demandées (~12,0 vues/tpl)", {}, { timeout: 8000 });
    screen.getByText("Seulement 2 thème(s) différent(s). Minimum recommandé : 3.");
    screen.getByText("Poids ×2,00");
    await wait(800);
    expect(calls("simulate_progression_batch").at(-1)!.args.params).toEqual({ ...stored, templates_per_session: 5 });
  });

  it("replaces the year's baskets by the default lists after a confirmation, and says so", async () => {
    choice.set({ level: "6eme", classId: "6e-a", periodIndex: 0, tab: "selection" });
    show();
    await screen.findByText("Poids ×2,00", {}, { timeout: 8000 });
    fireEvent.click(screen.getByRole("button", { name: "Progression par défaut" }));
    fireEvent.click(screen.getByRole("button", { name: "Pour toute l'année" }));
    screen.getByText("Les paniers de toute l'année seront remplacés par la progression par défaut. Cette action ne peut pas être annulée.");
    fireEvent.click(screen.getByRole("button", { name: "Remplacer" }));
    // Three of the first period's nine paths exist here; the second period has no list.
    await screen.findByText("Progression par défaut appliquée — 3 templates sur l'année", {}, { timeout: 8000 });
    await wait(1400);
    const periods = calls("save_progression_config").at(-1)!.args.periods as { templateIds: string[] }[];
    expect(periods.map((p) => p.templateIds)).toEqual([
      ["/b/6eme/nombres/entiers_naturels.sty", "/b/6eme/calcul/tables_multiplication.sty", "/b/6eme/geometrie/droites_perpendiculaires_paralleles.sty"],
      [],
    ]);
  });

  it("says that a period has no default list, and leaves its basket as it is", async () => {
    choice.set({ level: "6eme", classId: "6e-a", periodIndex: 1, tab: "selection" });
    show();
    await screen.findByText(/vues\/tpl/, {}, { timeout: 8000 });
    const saves = calls("save_progression_config").length;
    fireEvent.click(screen.getByRole("button", { name: "Progression par défaut" }));
    fireEvent.click(screen.getByRole("button", { name: "Pour cette période" }));
    await screen.findByText("Aucune progression par défaut pour cette période : le panier est inchangé", {}, { timeout: 8000 });
    expect(screen.queryByText(/Progression par défaut appliquée — 0 template/)).toBeNull();
    await wait(1400);
    expect(calls("save_progression_config").length).toBe(saves);
  });

  it("is disabled for a level without lists", async () => {
    choice.set({ level: "5eme", classId: "5e-a", periodIndex: 0, tab: "selection" });
    show();
    await screen.findByText("Aucune progression par défaut pour ce niveau", {}, { timeout: 8000 });
    expect(screen.getByRole("button", { name: "Progression par défaut" })).toHaveProperty("disabled", true);
  });
});
