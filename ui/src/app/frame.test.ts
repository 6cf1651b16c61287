import { describe, expect, it } from "vitest";
import { handleBroadcast, useAiActions } from "../lib/events";
import { elapsedText } from "./AiActionBar";
import { dueItems } from "./background";
import { stepZoom } from "./zoom";
import { renderHook, act } from "@testing-library/react";

describe("zoom", () => {
  it.each([
    [1, 1, 1.1],
    [1.9, 1, 2],
    [2, 1, 2],
    [0.5, -1, 0.5],
    [0.6, -1, 0.5],
  ] as const)("from %f one step %i gives %f", (z, d, out) => expect(stepZoom(z, d)).toBe(out));
});

describe("AI-action bar", () => {
  it.each([
    [0, "0s"],
    [59_999, "59s"],
    [60_000, "1m0s"],
    [125_400, "2m5s"],
  ])("%i ms reads %s", (ms, text) => expect(elapsedText(ms)).toBe(text));

  it("follows the broadcast events by action id, with the default texts", () => {
    const { result } = renderHook(() => useAiActions());
    act(() => {
      handleBroadcast({ type: "event", event: "ai_action_start", data: { action_id: "a1" } });
      handleBroadcast({ type: "event", event: "ai_action_start", data: { action_id: "a2", label: "Amélioration" } });
      handleBroadcast({ type: "event", event: "ai_action_error", data: { action_id: "a1" } });
      handleBroadcast({ type: "event", event: "ai_action_complete", data: { action_id: "a2" } });
    });
    expect(result.current.map((a) => [a.id, a.label, a.status, a.error])).toEqual([
      ["a1", "Action IA", "error", "Erreur inconnue"],
      ["a2", "Amélioration", "complete", undefined],
    ]);
  });
});

describe("publication reminders", () => {
  const now = Date.parse("2026-03-10T08:00:00Z");
  const q = (id: string, status: string, publishAt: string) => ({ id, classe: "5B", date: "10_03_2026", status, publishAt });
  it("keeps pending items already due that the user did not put off", () => {
    const queue = [q("due", "pending", "2026-03-10T07:00:00Z"), q("later", "pending", "2026-03-11T07:00:00Z"), q("done", "published", "2026-03-01T07:00:00Z"), q("skipped", "pending", "2026-03-09T07:00:00Z")];
    expect(dueItems(queue, now, new Set(["skipped"])).map((i) => i.id)).toEqual(["due"]);
  });
});
