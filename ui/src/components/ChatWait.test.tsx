// A wait on a chat model as the teacher sees it: its seconds, a second request refused meanwhile,
// and "Arrêter" ending it at once without an error.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Notices } from "../app/Notices";
import { ALREADY_RUNNING, ChatWaitBar, useChatWait, type ChatWait } from "./ChatWait";
import { call } from "../lib/invoke";

vi.mock("../lib/host", () => ({ invoke: () => new Promise(() => {}) })); // a model that never answers

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("chat-model wait", () => {
  it("counts the seconds, refuses a second request and stops at once", async () => {
    vi.useFakeTimers();
    let wait!: ChatWait;
    function Probe() {
      wait = useChatWait();
      return <ChatWaitBar wait={wait} />;
    }
    render(
      <>
        <Notices />
        <Probe />
      </>,
    );
    let outcome: unknown = "pending";
    act(() => {
      void wait.run("Génération en cours", (signal) => call("generate_question", {}, { signal })).then((r) => (outcome = r));
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(35_000);
    });
    screen.getByText("Génération en cours… 35 s");

    let second: unknown = "pending";
    await act(async () => {
      second = await wait.run("Génération en cours", () => Promise.resolve("autre"));
    });
    expect(second).toBeUndefined();
    screen.getByText(ALREADY_RUNNING);

    fireEvent.click(screen.getByRole("button", { name: "Arrêter" }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(outcome).toBeUndefined();
    expect(screen.queryByText(/Génération en cours…/)).toBeNull();
  });
});
