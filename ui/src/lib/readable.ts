// A statement as the lists and previews of every screen show it: the program's one reading of a
// question's LaTeX (`readable_statements`: "$\qty{57}{\centi\metre}$" reads "57 cm", "$204 \times 5$"
// reads "204 × 5"), asked once per text, all the texts of a render in one call, and kept. Until the
// answer comes (or when the program cannot give it) the statement shows with its drawn values put in.
//
//   const readable = useReadable();
//   <li>{cut(readable(q.enonce))}</li>
import { useSyncExternalStore } from "react";
import { call } from "./invoke";
import { shownStatement } from "./format";

const known = new Map<string, string>();
const asked = new Set<string>();
let waiting: string[] = [];
let version = 0;
const listeners = new Set<() => void>();
// More texts than a period shows: the kept readings start afresh rather than grow for ever.
const KEPT = 5000;

const plain = (text: string) => shownStatement(text, Number.MAX_SAFE_INTEGER);

function changed() {
  version++;
  for (const l of listeners) l();
}

function send() {
  const texts = waiting;
  waiting = [];
  const keep = (shown: (t: string, i: number) => string) => {
    if (known.size + texts.length > KEPT) (known.clear(), asked.clear());
    texts.forEach((t, i) => (known.set(t, shown(t, i)), asked.add(t)));
    changed();
  };
  call<unknown>("readable_statements", { texts }).then(
    (answer) => keep((t, i) => (Array.isArray(answer) && typeof answer[i] === "string" ? (answer[i] as string) : plain(t))),
    () => keep(plain),
  );
}

function ask(text: string) {
  if (asked.has(text)) return;
  asked.add(text);
  waiting.push(text);
  if (waiting.length === 1) queueMicrotask(send);
}

const subscribe = (l: () => void) => (listeners.add(l), () => void listeners.delete(l));
const snapshot = () => version;

/** A reading cut to `max` characters, "…" closing it. */
export const shortened = (shown: string, max = 160) => (shown.length > max ? `${shown.slice(0, max - 1)}…` : shown);

/** The reading of a statement (empty for none); the screen shows it again once the program answers. */
export function useReadable(): (text: string | null | undefined) => string {
  useSyncExternalStore(subscribe, snapshot, snapshot);
  return (text) => {
    if (!text) return "";
    const shown = known.get(text);
    if (shown !== undefined) return shown;
    ask(text);
    return plain(text);
  };
}
