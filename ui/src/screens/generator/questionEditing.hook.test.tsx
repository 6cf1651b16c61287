// A chat model's answer that arrives while the teacher is on another screen is said in a notice
// naming the series it was asked for: its class by the planning's label, its date as written.
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useNotices } from "../../lib/notices";
import { pageStorage } from "../../lib/pageStorage";
import { setPref } from "../../lib/store";
import { installStandInBridge, type Answer } from "../progression/standInBridge";
import { series, work } from "./keep";
import { normalSet } from "./series";
import { useQuestionEditing } from "./useQuestionEditing";

const planning = { classes: { "6a": { label: "6e A", level: "6eme" } }, reuse_rules: [] };
const question = { theme: "Tables", enonce: "Calculer $7 \\times 8$", reponse: "$56$", details: "" };
let answer: (cmd: string) => Answer = () => ({ ok: true, value: null });
installStandInBridge((cmd) => answer(cmd));
pageStorage().setItem("vizaravu-paths", JSON.stringify({ generatedBasePath: "/ws/generated" }));

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
});

afterEach(() => {
  work.set((w) => ({ ...w, series: { ...w.series, set: null } }));
  setPref("ui", { mode: "generator" });
});

describe("the notice of a chat model's answer that arrives on another screen", () => {
  it.each([
    ["a class of the planning is named by its label", "6a", "Placée dans la série 6e A du 14/12/2026, question 1."],
    ["a level without a class of the planning is named as it stands", "5eme", "Placée dans la série 5eme du 14/12/2026, question 1."],
  ])("%s", async (_, classe, text) => {
    answer = (cmd) => ({ ok: true, value: cmd === "load_planning_config" ? planning : cmd === "generate_question" ? question : null });
    series.dispatch({ type: "open", set: normalSet({ classe, date: "14_12_2026", questions: [{ theme: "Tables" }] }), zrId: null });
    const notices = renderHook(() => useNotices());
    const { result, unmount } = renderHook(() => useQuestionEditing(classe));
    await settle();
    setPref("ui", { mode: "dashboard" });
    await act(async () => result.current.runGenerate("Tables"));
    await settle();
    expect(notices.result.current.map((n) => n.description)).toContain(text);
    expect(series.get().set?.questions[0].enonce).toBe(question.enonce);
    unmount();
    notices.unmount();
    await settle();
  });
});
