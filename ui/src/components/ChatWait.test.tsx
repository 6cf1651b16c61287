// A wait on a chat model as the teacher sees it: its seconds, a second request refused meanwhile,
// and "Arrêter" ending it at once without an error.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Notices } from "../app/Notices";
import { ALREADY_RUNNING, ChatWaitBar, useChatWait, type ChatWait } from "./ChatWait";
import { call } from "../lib/invoke";

// A model that never answers; the stop is taken at once.
const sent: { cmd: string; args: Record<string, unknown> }[] = [];
vi.mock("../lib/host", () => ({
  invoke: (cmd: string, args: Record<string, unknown>) => {
    sent.push({ cmd, args });
    return cmd === "plugin:request|cancel" ? Promise.resolve(true) : new Promise(() => {});
  },
}));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("chat-model wait", () => {
  it("counts the seconds, refuses a second request and stops the request itself", async () => {
    vi.useFakeTimers();
    let wait!: ChatWait;
    function Probe() {
      wait = useChatWait("probe");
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
      void wait.run("Génération en cours", (signal, requestId) => call("generate_question", { requestId }, { signal })).then((r) => (outcome = r));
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
    // The back end was told to end that very request.
    const asked = sent.find((m) => m.cmd === "generate_question")!.args.requestId;
    expect(typeof asked).toBe("string");
    expect(sent.filter((m) => m.cmd === "plugin:request|cancel").map((m) => m.args.requestId)).toEqual([asked]);
  });

  it("outlives the screen that shows it: the screen shown again finds it running", async () => {
    let wait!: ChatWait;
    function Probe() {
      wait = useChatWait("kept");
      return <ChatWaitBar wait={wait} />;
    }
    let answer!: (v: string) => void;
    const first = render(<Probe />);
    let outcome: unknown = "pending";
    act(() => {
      void wait.run("Génération en cours", () => new Promise<string>((r) => (answer = r))).then((r) => (outcome = r));
    });
    first.unmount();
    render(<Probe />);
    screen.getByText(/Génération en cours…/);
    await act(async () => answer("réponse"));
    expect(outcome).toBe("réponse");
    expect(screen.queryByText(/Génération en cours…/)).toBeNull();
    expect(sent.some((m) => m.cmd === "plugin:request|cancel" && m.args.requestId === undefined)).toBe(false);
  });
});
