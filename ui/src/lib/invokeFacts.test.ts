// The page's second attempt and its waiting follow what the program declares with each command,
// never the command's name: a command named like a read that writes is sent once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const hostInvoke = vi.fn();
vi.mock("./host", () => ({ invoke: (...a: unknown[]) => hostInvoke(...a) }));
vi.mock("../generated/tables.json", () => ({
  default: {
    layouts: [],
    providers: [],
    levels: [],
    calls: {
      defaultTimeoutMs: 30_000,
      chatRequestMs: 120_000,
      operations: {
        check_and_repair_index: { changesNothing: false, timeoutMs: 30_000, waits: "program" },
        tally_sessions: { changesNothing: true, timeoutMs: 30_000, waits: "program" },
        summarise_with_model: { changesNothing: true, timeoutMs: 90_000, waits: "chatModel" },
        rewrite_with_model: { changesNothing: false, timeoutMs: 130_000, waits: "chatRequest" },
      },
    },
  },
}));

import { call, timeoutText } from "./invoke";

beforeEach(() => {
  vi.useFakeTimers();
  hostInvoke.mockReset();
  hostInvoke.mockImplementation(() => new Promise(() => {}));
});
afterEach(() => vi.useRealTimers());

describe("the declared facts decide", () => {
  it.each([
    // command, sends after a time-out, the page's wait in ms
    ["check_and_repair_index", 1, 30_000],
    ["tally_sessions", 2, 30_000],
    // A long call is never sent twice, whatever it changes.
    ["summarise_with_model", 1, 90_000],
    // Unknown to the tables (a shell call, a newer command): changes something, default wait.
    ["count_everything", 1, 30_000],
    ["plugin:fs|read_text_file", 1, 30_000],
  ])("%s: sent %i time(s), given up after %i ms", async (cmd, sends, ms) => {
    const out = call(cmd).then(
      () => "ok",
      (e: { kind: string }) => e.kind,
    );
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(hostInvoke).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(sends * ms + 1);
    expect(await out).toBe("timeout");
    expect(hostInvoke).toHaveBeenCalledTimes(sends);
  });

  it.each([
    ["summarise_with_model", "Le modèle d'IA n'a pas répondu dans le délai prévu (90 s). Réessayez plus tard ou choisissez un modèle plus rapide."],
    ["rewrite_with_model", "Le modèle d'IA n'a pas répondu dans le délai prévu (120 s). Réessayez plus tard ou choisissez un modèle plus rapide."],
    ["tally_sessions", "Le programme n'a pas répondu dans le délai prévu (30 s, commande « tally_sessions »)."],
  ])("the time-out text of %s names whose limit ran out", (cmd, text) => {
    expect(timeoutText(cmd)).toBe(text);
  });
});
