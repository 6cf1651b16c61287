// What the progression screen's tests share: the screen rendered in a session, over a stand-in
// bridge whose calls are recorded and emptied after each test.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach } from "vitest";
import { Notices } from "../../app/Notices";
import { SessionContext, type Session } from "../../app/session";
import ProgressionScreen from "./ProgressionScreen";
import { installStandInBridge } from "./standInBridge";

const session: Session = { root: "/ws", configRoot: "/ws/config", appPaths: null, navigate: () => undefined, reportBug: () => undefined, mode: "progression" };

export function progressionScreenTest(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const sent = installStandInBridge((cmd, args) => ({ ok: true, value: answers[cmd]?.(args) ?? null }));
  afterEach(() => {
    cleanup();
    sent.length = 0;
  });
  return {
    sent,
    calls: (cmd: string) => sent.filter((s) => s.cmd === cmd),
    wait: (ms: number) => act(() => new Promise((r) => setTimeout(r, ms))),
    show: () =>
      render(
        <SessionContext.Provider value={session}>
          <Notices />
          <ProgressionScreen />
        </SessionContext.Provider>,
      ),
  };
}
