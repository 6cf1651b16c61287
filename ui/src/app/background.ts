// Duties of the frame while the application runs.
import { onRefresh } from "../lib/events";
import { call } from "../lib/invoke";

/** A queued publication whose time has come, as the reminder shows it. */
export interface DueItem {
  id: string;
  classe: string;
  date: string;
  publishAt: string;
}

interface QueueItem {
  id: string;
  classe: string;
  date: string;
  publishAt: string;
  status: string;
}

interface SharingSettings {
  zr_sharing_enabled?: boolean;
  zr_sharing_confirm_before_send?: boolean;
  zr_sharing_mode?: string;
}

const REMINDER_MODES = new Set(["on_date", "before_date", "on_compile"]);

/** Items put off by the user for this run. */
export const putOff = new Set<string>();

export function dueItems(queue: QueueItem[], now: number, skipped: Set<string>): QueueItem[] {
  return queue.filter((q) => q.status === "pending" && !skipped.has(q.id) && Date.parse(q.publishAt) <= now);
}

export function startBackground(o: {
  configRoot: string;
  generatedBase: () => string;
  onPending: (n: number) => void;
  onDue: (items: DueItem[]) => void;
  checkUpdate: () => void;
}): () => void {
  let stopped = false;
  let reminderRunning = false;

  void call("flush_feedback_outbox").catch(() => {});
  o.checkUpdate();

  async function readQueue(): Promise<QueueItem[] | null> {
    try {
      const q = await call<QueueItem[]>("get_publish_queue");
      return Array.isArray(q) ? q : null;
    } catch {
      return null;
    }
  }

  // The badge's count, from the latest reading only (an earlier answer arriving late is dropped).
  let readings = 0;
  async function countPending(): Promise<QueueItem[] | null> {
    const me = ++readings;
    const queue = await readQueue();
    if (stopped || me !== readings) return queue;
    if (queue) o.onPending(queue.filter((q) => q.status === "pending").length);
    return queue;
  }

  async function tick() {
    const queue = await countPending();
    if (stopped) return;
    if (reminderRunning) return;
    reminderRunning = true;
    try {
      const s = await call<SharingSettings>("get_sharing_settings", { configRoot: o.configRoot });
      if (!s || !s.zr_sharing_enabled || s.zr_sharing_confirm_before_send === false || !REMINDER_MODES.has(s.zr_sharing_mode ?? "")) return;
      const items = dueItems(queue ?? [], Date.now(), putOff);
      if (items.length > 0 && !stopped) o.onDue(items);
    } catch {
      /* sharing not available in this build */
    } finally {
      reminderRunning = false;
    }
  }

  void tick();
  const timer = setInterval(() => void tick(), 60_000);
  // A queue changed by a screen shows on the badge at once, not at the next minute.
  const off = onRefresh("publications", () => void countPending());
  return () => {
    stopped = true;
    clearInterval(timer);
    off();
  };
}
