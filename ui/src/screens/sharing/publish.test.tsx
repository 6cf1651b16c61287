// "Publier maintenant" of a session whose PDF came with LaTeX errors: the page asks first, and the
// back end's notice is shown when it goes out.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { Notices } from "../../app/Notices";
import { SessionContext, type Session } from "../../app/session";
import { pageStorage } from "../../lib/pageStorage";
import { installStandInBridge, type Answer } from "../progression/standInBridge";
import SharingScreen from "./SharingScreen";

let confirmAnswer = false;
const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
  get_sharing_settings: () => ({ zr_sharing_enabled: true, zr_sharing_publish_dir: "/drive/ZR", zr_sharing_mode: "manual", zr_sharing_confirm_before_send: false }),
  load_planning_config: () => ({ version: 2, classes: { "6b": { label: "6e B", level: "6eme", schedule: [], validity: { start: "01_12_2026", end: "18_12_2026" } } }, reuse_rules: [], progressions: {} }),
  get_publish_queue: () => [],
  get_publish_history: () => [],
  get_sharing_stats: () => ({ total: 0, classes: 0, thisMonth: 0 }),
  list_available_dates: (a) =>
    !a.year ? { resultType: "years", items: [{ year: "2026" }] } : !a.month ? { resultType: "months", items: [{ month: "12" }] } : { resultType: "dates", items: [{ date: "18_12_2026", filename: "ZR_18_12_2026_6b", filledCount: 3, hasPartage: false }] },
  list_class_history: () => ({ items: [{ year: "2026", month: "12", date: "18_12_2026", filename: "ZR_18_12_2026_6b", filledCount: 3, hasPartage: false }] }),
  check_pdf_exists: () => ({ exists: true }),
  get_class_sessions_by_period: () => ({ periods: [{ index: 0, sessions: [{ date: "18_12_2026", status: "compiled", latexErrors: true }] }] }),
  "plugin:dialog|confirm": () => confirmAnswer,
  publish_now: () => ({ success: true, id: "p1", path: "/drive/ZR/6b/2026/12/ZR_18_12_2026_6b.pdf", error: null, notice: "PDF compilé avec des erreurs LaTeX, publié tel quel : ZR_18_12_2026_6b.pdf" }),
};
const sent = installStandInBridge((cmd, args): Answer => ({ ok: true, value: answers[cmd] ? answers[cmd](args) : null }));
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

beforeAll(() => {
  pageStorage().setItem("vizaravu-paths", JSON.stringify({ generatedBasePath: "/ws/generated", planningBasePath: "/ws/generated" }));
});
afterEach(() => {
  cleanup();
  sent.length = 0;
});

describe("publishing a PDF compiled with LaTeX errors", { timeout: 20_000 }, () => {
  it("asks first, publishes nothing when the teacher declines, and says so when it goes out", async () => {
    const session: Session = { root: "/ws", configRoot: "/ws/config", appPaths: null, navigate: () => undefined, reportBug: () => undefined, mode: "sharing" };
    render(
      <SessionContext.Provider value={session}>
        <Notices />
        <SharingScreen />
      </SessionContext.Provider>,
    );
    const card = await screen.findByRole("region", { name: "Publier" }, { timeout: 10_000 });
    fireEvent.change(within(card).getByLabelText("Classe à publier"), { target: { value: "6b" } });
    await within(card).findByRole("option", { name: /18\/12\/2026/ }, { timeout: 10_000 });
    const publish = within(card).getByRole("button", { name: "Publier maintenant" });

    confirmAnswer = false;
    fireEvent.click(publish);
    for (let i = 0; i < 5; i++) await flush();
    const asked = sent.filter((s) => s.cmd === "plugin:dialog|confirm");
    expect(asked).toHaveLength(1);
    expect(String(asked[0].args.message)).toContain("compilé avec des erreurs LaTeX");
    expect(sent.filter((s) => s.cmd === "publish_now")).toHaveLength(0);

    confirmAnswer = true;
    fireEvent.click(within(card).getByRole("button", { name: "Publier maintenant" }));
    for (let i = 0; i < 5; i++) await flush();
    expect(sent.filter((s) => s.cmd === "publish_now")).toHaveLength(1);
    await screen.findByText("PDF compilé avec des erreurs LaTeX, publié tel quel : ZR_18_12_2026_6b.pdf");
  });
});
