// Passing notices, shown in the strip at the bottom of the page (app/Notices.tsx).
import { useSyncExternalStore } from "react";

export type NoticeKind = "error" | "success" | "info" | "warning";
export interface Notice {
  id: number;
  kind: NoticeKind;
  title: string;
  description?: string;
  /** A button in the notice (for example "Voir le résultat"). */
  action?: { label: string; run: () => void };
}

let notices: Notice[] = [];
let next = 1;
const subs = new Set<() => void>();
const emit = () => subs.forEach((s) => s());

export function notify(kind: NoticeKind, title: string, description?: string, ms = kind === "error" ? 8000 : 4000, action?: Notice["action"]): number {
  const id = next++;
  notices = [...notices, { id, kind, title, description, action }].slice(-5);
  emit();
  setTimeout(() => dismiss(id), ms);
  return id;
}

export function dismiss(id: number): void {
  const before = notices.length;
  notices = notices.filter((n) => n.id !== id);
  if (notices.length !== before) emit();
}

export function useNotices(): Notice[] {
  return useSyncExternalStore(
    (cb) => (subs.add(cb), () => subs.delete(cb)),
    () => notices,
  );
}
