// The generator's class after a start, over a stand-in bridge: the kept value is what the page
// finds in its storage, the planning has 6e A and 6e B of level 6eme.
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { pageStorage } from "../../lib/pageStorage";
import { prefStore, setPref } from "../../lib/store";
import { installStandInBridge, type Answer } from "../progression/standInBridge";
import { work } from "./keep";
import { useSeriesBrowser } from "./useSeriesBrowser";

const planning = { classes: { "6a": { label: "6e A", level: "6eme" }, "6b": { label: "6e B", level: "6eme" } }, reuse_rules: [] };
const choose = { mode: "choose", candidates: [{ classId: "6a", label: "6e A" }, { classId: "6b", label: "6e B" }] };
let answer: (cmd: string) => Answer = () => ({ ok: true, value: null });
const sent = installStandInBridge((cmd) => answer(cmd));
pageStorage().setItem("vizaravu-paths", JSON.stringify({ generatedBasePath: "/ws/generated" }));

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
});

afterEach(() => {
  sent.length = 0;
  work.set((w) => ({ ...w, link: null }));
});

describe("the generator's class after a start", () => {
  it("a kept class id opens that class, never its level's default one", async () => {
    answer = (cmd) => ({ ok: true, value: cmd === "load_planning_config" ? planning : cmd === "resolve_class_for_level" ? choose : null });
    setPref("generator", { browseClassId: "6b" });
    const { result, unmount } = renderHook(() => useSeriesBrowser(() => undefined));
    await settle();
    expect(result.current.level).toBe("6eme");
    expect(result.current.link).toMatchObject({ classId: "6b", label: "6e B" });
    expect(result.current.activeClass).toBe("6b");
    expect(prefStore().get().generator.browseClassId).toBe("6b");
    // No level was ever asked about as if it were a class.
    expect(sent.filter((s) => s.cmd === "resolve_class_for_level").map((s) => s.args.level)).not.toContain("6b");
    // Unmounted before the test's window goes: no render is left for after it.
    unmount();
    await settle();
  });

  it.each([
    ["a level shared by several classes links none of them and asks nothing", choose, null, "6eme"],
    ["a level of one class links it", { mode: "auto", autoClassId: "6a", autoClassLabel: "6e A" }, "6a", "6a"],
  ])("a kept level opens the level: %s", async (_, resolved, classId, keptAfter) => {
    answer = (cmd) => ({ ok: true, value: cmd === "load_planning_config" ? planning : cmd === "resolve_class_for_level" ? resolved : null });
    setPref("generator", { browseClassId: "6eme" });
    const { result, unmount } = renderHook(() => useSeriesBrowser(() => undefined));
    await settle();
    expect(sent.some((s) => s.cmd === "resolve_class_for_level" && s.args.level === "6eme")).toBe(true);
    expect(result.current.level).toBe("6eme");
    expect(result.current.link?.classId ?? null).toBe(classId);
    expect(result.current.candidates).toBeNull();
    expect(prefStore().get().generator.browseClassId).toBe(keptAfter);
    unmount();
    await settle();
  });

  it("a level chosen after an opening on none asks which of its classes, and links none meanwhile", async () => {
    answer = (cmd) => ({ ok: true, value: cmd === "load_planning_config" ? planning : cmd === "resolve_class_for_level" ? choose : null });
    setPref("generator", { browseClassId: "" });
    const { result, unmount } = renderHook(() => useSeriesBrowser(() => undefined));
    await settle();
    expect(result.current.level).toBe("");
    await act(async () => result.current.changeTo({ level: "6eme" }));
    await settle();
    expect(result.current.level).toBe("6eme");
    expect(result.current.link).toBeNull();
    expect(result.current.candidates?.list.map((c) => c.label)).toEqual(["6e A", "6e B"]);
    unmount();
    await settle();
  });

  it("a second series of a session date is saved only after the notice of which series the session keeps", async () => {
    const notice = "La séance du 17/12/2026 de 6e B garde la série ZR_17_12_2026_6b (la première série d'une date est celle de la séance). La nouvelle série sera ZR2_17_12_2026_6b : …";
    const set = { classe: "6b", date: "17_12_2026", questions: [{ theme: "Calcul", enonce: "a", reponse: "b", details: "", prompt: "" }] };
    answer = (cmd) => ({
      ok: true,
      value:
        cmd === "load_planning_config" ? planning
        : cmd === "new_question_set" ? set
        : cmd === "get_series_save_notice" ? { message: notice }
        : cmd === "save_question_set" ? JSON.stringify({ dbPath: "/ws/generated/6eme/database/database_2026_12.json", zrId: "ZR2_17_12_2026_6b" })
        : null,
    });
    setPref("generator", { browseClassId: "6b" });
    const { result, unmount } = renderHook(() => useSeriesBrowser(() => undefined));
    await settle();
    await act(async () => result.current.newSeries());
    await settle();
    await act(async () => result.current.save());
    await settle();
    expect(sent.find((s) => s.cmd === "get_series_save_notice")?.args).toMatchObject({ classe: "6b", date: "17_12_2026" });
    expect(result.current.saveNotice?.text).toBe(notice);
    expect(sent.some((s) => s.cmd === "save_question_set")).toBe(false);
    await act(async () => result.current.answerSaveNotice(true));
    await settle();
    expect(sent.filter((s) => s.cmd === "save_question_set")).toHaveLength(1);
    expect(result.current.saveNotice).toBeNull();
    unmount();
    await settle();
  });
});
