// Small pieces shared by the generator's panels.
import { useEffect, useRef, useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import type { Deps } from "./flow";

export const deps: Deps = {
  call: (cmd, args) => call(cmd, args),
  notify: (kind, title, description, action) => notify(kind, title, description, kind === "error" ? 8000 : action ? 8000 : 4000, action),
  message: userMessage,
};

/** Hands the text of the field being edited over to the series (its change is committed when it loses the focus). */
export function commitActiveField() {
  const el = document.activeElement as HTMLElement | null;
  if (el && el !== document.body && typeof el.blur === "function") el.blur();
}

/** URL of a file of the workspace through the host's preview route. */
export function assetUrl(path: string, stamp = 0): string {
  return `./asset?path=${encodeURIComponent(path.replace(/\\/g, "/"))}${stamp ? `&t=${stamp}` : ""}`;
}

export function displayDate(date: string): string {
  return date.replace(/_/g, "/");
}

/** A text field that keeps its own text while edited and hands it over when it loses the focus. */
export function CommitInput({ label, value, onCommit, multiline, placeholder, rows = 2 }: { label: string; value: string; onCommit: (v: string) => void; multiline?: boolean; placeholder?: string; rows?: number }) {
  const [text, setText] = useState(value);
  const focused = useRef(false);
  useEffect(() => {
    if (!focused.current) setText(value);
  }, [value]);
  // Leaving the screen (or the question) while typing hands the text over too.
  const latest = useRef({ text, value, onCommit });
  latest.current = { text, value, onCommit };
  useEffect(
    () => () => {
      const l = latest.current;
      if (focused.current && l.text !== l.value) l.onCommit(l.text);
    },
    [],
  );
  const common = {
    "aria-label": label,
    value: text,
    placeholder,
    onFocus: () => (focused.current = true),
    onBlur: () => {
      focused.current = false;
      if (text !== value) onCommit(text);
    },
  };
  return (
    <label className="field">
      <span>{label}</span>
      {multiline ? <textarea rows={rows} {...common} onChange={(e) => setText(e.target.value)} /> : <input {...common} onChange={(e) => setText(e.target.value)} />}
    </label>
  );
}

/** The dialogs of the screens: see components/Dialog. */
export { Dialog as Modal } from "../../components/Dialog";

export function commandError(prefix: string, e: unknown): void {
  notify("error", `${prefix}${userMessage(e)}`);
}
