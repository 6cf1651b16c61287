// A template that cannot be read is marked in the list with its reason and never goes in the basket,
// neither by its box nor by "Tout ajouter".
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { progressionScreenTest } from "./screenTest";
import { choice } from "./state";
import { pageStorage } from "../../lib/pageStorage";

const A = "/b/6eme/nombres/addition.sty";
const C = "/b/6eme/geometrie/cercle.sty";
const X = "/b/6eme/geometrie/casse.sty";
const tpl = (p: string) => ({ name: p.split("/").pop()!, path: p, relativePath: p.slice(3) });
const REASON = "Format invalide: 1 sections trouvées, minimum 6 attendues. Le fichier doit contenir des sections séparées par %%";

let saved: string[] = [A];
const { show } = progressionScreenTest({
  load_planning_config: () => ({ classes: { "6a": { label: "6e A", level: "6eme", schedule: [{ day: "lun", slot: 1 }], validity: { start: "01_09_2026", end: "31_08_2027" } } }, reuse_rules: [] }),
  get_available_school_years_cmd: () => ["2026-2027"],
  list_templates_multi: () => [tpl(A), tpl(C), { ...tpl(X), theme: "Erreur de parsing", error: REASON }],
  load_progression_config: () => ({ zone: "A", schoolYear: "2026-2027", periods: [{ templateIds: [A] }] }),
  get_school_periods_cmd: () => [{ label: "Periode 1", start: "01_09_2026", end: "16_10_2026" }],
  count_period_sessions: () => ({ totalSessions: 12, generatedSessions: 0, compiledSessions: 0, sessionDates: [], itemCount: 0 }),
  save_progression_config: (a) => {
    saved = (a.periods as { templateIds: string[] }[])[0].templateIds;
    return null;
  },
  simulate_progression_batch: () => null,
});

beforeAll(() => {
  pageStorage().setItem("vizaravu-ui", JSON.stringify({ classLevels: ["6eme"] }));
  pageStorage().setItem("vizaravu-paths", JSON.stringify({ generatedBasePath: "/ws/generated", templatesBasePath: "/b" }));
});

describe("an unreadable template in the progression list", { timeout: 30_000 }, () => {
  it("is marked with its reason and left out of the basket", async () => {
    choice.set({ level: "6eme", classId: "6a", periodIndex: 0, tab: "selection" });
    show();
    const list = within(await screen.findByLabelText("Templates disponibles"));
    const box = (name: string) => list.getByRole("checkbox", { name }) as HTMLInputElement;
    await waitFor(() => expect(box("addition.sty").checked).toBe(true), { timeout: 8000 });
    list.getByText(`Illisible : ${REASON}`);
    expect(box("casse.sty").disabled).toBe(true);
    const geometry = list.getByText(/geometrie/).closest(".prog-group") as HTMLElement;
    fireEvent.click(within(geometry).getByRole("button", { name: "Tout ajouter" }));
    expect(box("cercle.sty").checked).toBe(true);
    expect(box("casse.sty").checked).toBe(false);
    // All that can go in is in: the button offers to take them out.
    within(geometry).getByRole("button", { name: "Tout retirer" });
    await waitFor(() => expect(saved).toEqual([A, C]), { timeout: 8000 });
  });
});
