// The native window's script message handler, stood in for tests: every call is recorded and
// answered at once by `answer`.
export type Sent = { cmd: string; args: Record<string, unknown> };
export type Answer = { ok: boolean; value?: unknown; error?: string };

export function installStandInBridge(answer: (cmd: string, args: Record<string, unknown>) => Answer): Sent[] {
  const sent: Sent[] = [];
  window.webkit = {
    messageHandlers: {
      vizaravu: {
        postMessage(text: string) {
          const m = JSON.parse(text) as { id: number; cmd: string; args: Record<string, unknown> };
          sent.push({ cmd: m.cmd, args: m.args });
          queueMicrotask(() => window.__vizaravu_receive?.({ id: m.id, ...answer(m.cmd, m.args) }));
        },
      },
    },
  };
  return sent;
}
