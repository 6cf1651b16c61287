// A wait on a chat model: one at a time per screen, its seconds shown, and a way to stop waiting.
//
//   const wait = useChatWait();
//   const r = await wait.run("Génération en cours", (signal) => call("generate_question", args, { signal }));
//   if (r === undefined) return;          // refused (one is running) or stopped: nothing to do
//   <ChatWaitBar wait={wait} />
import { useCallback, useEffect, useRef, useState } from "react";
import { CommandError } from "../lib/invoke";
import { notify } from "../lib/notices";

export type ChatWait = {
  label: string | null;
  seconds: number;
  /** Runs `work` unless a wait is running (then says so and gives undefined); a stopped wait gives undefined. */
  run<T>(label: string, work: (signal: AbortSignal) => Promise<T>): Promise<T | undefined>;
  stop(): void;
};

export const ALREADY_RUNNING = "Une demande au modèle d'IA est déjà en cours : attendez sa réponse ou arrêtez-la.";

export function useChatWait(): ChatWait {
  const [label, setLabel] = useState<string | null>(null);
  const [seconds, setSeconds] = useState(0);
  const current = useRef<AbortController | null>(null);

  useEffect(() => {
    if (label === null) return;
    const t0 = Date.now();
    setSeconds(0);
    const id = setInterval(() => setSeconds(Math.floor((Date.now() - t0) / 1000)), 1000);
    return () => clearInterval(id);
  }, [label]);
  useEffect(() => () => current.current?.abort(), []);

  const run = useCallback(async <T,>(text: string, work: (signal: AbortSignal) => Promise<T>): Promise<T | undefined> => {
    if (current.current) {
      notify("info", ALREADY_RUNNING);
      return undefined;
    }
    const controller = new AbortController();
    current.current = controller;
    setLabel(text);
    try {
      return await work(controller.signal);
    } catch (e) {
      if (e instanceof CommandError && e.kind === "stopped") return undefined;
      throw e;
    } finally {
      current.current = null;
      setLabel(null);
    }
  }, []);
  const stop = useCallback(() => current.current?.abort(), []);
  return { label, seconds, run, stop };
}

export function ChatWaitBar({ wait }: { wait: ChatWait }) {
  if (wait.label === null) return null;
  return (
    <div className="row chat-wait" role="status" aria-live="polite">
      <span>
        {wait.label}… {wait.seconds} s
      </span>
      <button className="btn small" onClick={wait.stop}>
        Arrêter
      </button>
    </div>
  );
}
