// A wait on a chat model: one at a time per screen, its seconds shown, and a way to stop it. The
// wait belongs to the page, not to the screen: leaving the screen neither drops nor stops it, and
// the screen shown again finds it running. "Arrêter" stops the request itself (the back end closes
// its connection to the service), not only the wait.
//
//   const wait = useChatWait("generator");
//   const r = await wait.run("Génération en cours", (signal, requestId) => call("generate_question", { ...args, requestId }, { signal }));
//   if (r === undefined) return;          // refused (one is running) or stopped: nothing to do
//   <ChatWaitBar wait={wait} />
import { useCallback, useEffect, useState } from "react";
import { call, CommandError } from "../lib/invoke";
import { kept, useKept, type Kept } from "../lib/kept";
import { notify } from "../lib/notices";

export type ChatWait = {
  label: string | null;
  seconds: number;
  /** True once "Arrêter" was pressed, until the back end confirmed the stop. */
  stopping: boolean;
  /** Runs `work` unless a wait is running (then says so and gives undefined); a stopped wait gives undefined. */
  run<T>(label: string, work: (signal: AbortSignal, requestId: string) => Promise<T>): Promise<T | undefined>;
  stop(): void;
};

export const ALREADY_RUNNING = "Une demande au modèle d'IA est déjà en cours : attendez sa réponse ou arrêtez-la.";

interface Waiting {
  label: string;
  startedAt: number;
  requestId: string;
  controller: AbortController;
  stopping: boolean;
}

function newRequestId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

function store(name: string): Kept<Waiting | null> {
  return kept<Waiting | null>(`chatWait.${name}`, () => null);
}

/** Runs `work` as the wait `name` (the screen's one wait). */
export async function runChatWait<T>(name: string, text: string, work: (signal: AbortSignal, requestId: string) => Promise<T>): Promise<T | undefined> {
  const s = store(name);
  if (s.get()) {
    notify("info", ALREADY_RUNNING);
    return undefined;
  }
  const w: Waiting = { label: text, startedAt: Date.now(), requestId: newRequestId(), controller: new AbortController(), stopping: false };
  s.set(w);
  try {
    return await work(w.controller.signal, w.requestId);
  } catch (e) {
    if (e instanceof CommandError && e.kind === "stopped") return undefined;
    throw e;
  } finally {
    // A stopped wait is left to stopChatWait, which ends it once the back end took the stop.
    if (s.get() === w && !w.stopping) s.set(null);
  }
}

/** "Arrêter": the request ends on the back end, the wait once the back end took the stop. */
export function stopChatWait(name: string): void {
  const s = store(name);
  const w = s.get();
  if (!w || w.stopping) return;
  const stopping = { ...w, stopping: true };
  s.set(stopping);
  w.stopping = true;
  w.controller.abort();
  const done = () => {
    if (s.get() === stopping) s.set(null);
  };
  call("plugin:request|cancel", { requestId: w.requestId }).then(done, done);
}

/** `stopOnLeave`: a wait whose answer only its window can take (a dialog) is stopped when it closes. */
export function useChatWait(name: string, { stopOnLeave = false }: { stopOnLeave?: boolean } = {}): ChatWait {
  const s = store(name);
  const w = useKept(s);
  useEffect(() => (stopOnLeave ? () => stopChatWait(name) : undefined), [name, stopOnLeave]);
  const [, tick] = useState(0);
  useEffect(() => {
    if (!w) return;
    const id = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(id);
  }, [w]);
  const run = useCallback(<T,>(text: string, work: (signal: AbortSignal, requestId: string) => Promise<T>) => runChatWait(name, text, work), [name]);
  const stop = useCallback(() => stopChatWait(name), [name]);
  return {
    label: w ? (w.stopping ? "Arrêt de la demande" : w.label) : null,
    seconds: w ? Math.floor((Date.now() - w.startedAt) / 1000) : 0,
    stopping: w?.stopping ?? false,
    run,
    stop,
  };
}

export function ChatWaitBar({ wait }: { wait: ChatWait }) {
  if (wait.label === null) return null;
  return (
    <div className="row chat-wait" role="status" aria-live="polite">
      <span>
        {wait.label}… {wait.seconds} s
      </span>
      <button className="btn small" onClick={wait.stop} disabled={wait.stopping}>
        Arrêter
      </button>
    </div>
  );
}
