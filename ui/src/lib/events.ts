// Shell events: the remote-control broadcast and the refresh topics screens listen to.
import { useSyncExternalStore } from "react";
import { listen } from "./host";

export type RefreshTopic = "questions" | "series" | "dates" | "templates" | "evaluations" | "compilation" | "database" | "publications";

/** The commands whose end may change the publication queue or history: the lists and the sidebar's badge follow them. */
export const PUBLICATION_COMMANDS: ReadonlySet<string> = new Set([
  "queue_for_publish",
  "queue_period_for_publish",
  "cancel_publish",
  "publish_now",
  "process_pending_publishes",
  "unpublish",
  "reschedule_pending_publishes",
]);

/** A command has ended (answered or failed): the screens showing what it may have changed read it again. */
export function commandEnded(cmd: string): void {
  if (PUBLICATION_COMMANDS.has(cmd)) refresh("publications");
}

const topicSubs = new Map<RefreshTopic, Set<() => void>>();

export function onRefresh(topic: RefreshTopic, cb: () => void): () => void {
  let s = topicSubs.get(topic);
  if (!s) topicSubs.set(topic, (s = new Set()));
  s.add(cb);
  return () => s!.delete(cb);
}

export function refresh(...topics: RefreshTopic[]): void {
  for (const t of topics) topicSubs.get(t)?.forEach((cb) => cb());
}

// AI actions started by remote clients or by screens.
export type AiStatus = "running" | "complete" | "error";
export interface AiAction {
  id: string;
  label: string;
  status: AiStatus;
  startedAt: number;
  endedAt?: number;
  error?: string;
}

let actions: AiAction[] = [];
const aiSubs = new Set<() => void>();
const aiEmit = () => aiSubs.forEach((s) => s());

export function aiStart(id: string, label?: unknown): void {
  const l = typeof label === "string" && label.trim() !== "" ? label : "Action IA";
  actions = [...actions.filter((a) => a.id !== id), { id, label: l, status: "running", startedAt: Date.now() }];
  aiEmit();
}
export function aiEnd(id: string, status: "complete" | "error", error?: unknown): void {
  const err = status === "error" ? (typeof error === "string" && error !== "" ? error : "Erreur inconnue") : undefined;
  let found = false;
  actions = actions.map((a) => {
    if (a.id !== id) return a;
    found = true;
    return { ...a, status, endedAt: Date.now(), error: err };
  });
  if (!found) actions = [...actions, { id, label: "Action IA", status, startedAt: Date.now(), endedAt: Date.now(), error: err }];
  aiEmit();
}
export function aiClearFinished(): void {
  actions = actions.filter((a) => a.status === "running");
  aiEmit();
}
export function useAiActions(): AiAction[] {
  return useSyncExternalStore(
    (cb) => (aiSubs.add(cb), () => aiSubs.delete(cb)),
    () => actions,
  );
}

interface Broadcast {
  type?: string;
  event?: string;
  data?: Record<string, unknown> | null;
}

export function handleBroadcast(payload: Broadcast | null | undefined): void {
  if (!payload || typeof payload !== "object") return;
  const data = (payload.data && typeof payload.data === "object" ? payload.data : {}) as Record<string, unknown>;
  const id = typeof data.action_id === "string" ? data.action_id : "";
  switch (payload.event) {
    case "question_saved":
    case "question_generated":
      refresh("questions", "series", "dates");
      break;
    case "question_updated":
      refresh("questions");
      break;
    case "template_abstracted":
      refresh("templates");
      break;
    case "ai_action_start":
      if (id) aiStart(id, data.label);
      break;
    case "ai_action_complete":
      if (id) aiEnd(id, "complete");
      break;
    case "ai_action_error":
      if (id) aiEnd(id, "error", data.error);
      break;
    case "compilation_report":
      refresh("compilation");
      break;
    case "evaluation_updated":
      refresh("evaluations");
      break;
    case "database_changed":
      refresh("questions", "evaluations", "database");
      break;
  }
}

export function listenShellEvents(): () => void {
  const offs = [
    listen<Broadcast>("ws-broadcast", handleBroadcast),
    listen<unknown>("database-changed", () => refresh("database", "questions", "dates")),
  ];
  return () => offs.forEach((o) => o());
}
