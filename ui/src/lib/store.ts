// The preference store: sections kept in the page's storage (kept by the program), changes pushed to
// subscribers (the settings writer, the screens).
import { useSyncExternalStore } from "react";
import { sanitize, type Prefs, type Section } from "./prefs";
import { pageStorage } from "./pageStorage";
import { readAllSections, SECTION_KEYS, writeJson, type KV } from "./storage";

type Listener = (before: Prefs, after: Prefs) => void;

export class PrefStore {
  private state: Prefs;
  private listeners = new Set<Listener>();
  constructor(private readonly kv: KV) {
    this.state = readAllSections(kv);
  }
  get(): Prefs {
    return this.state;
  }
  /** Reads the sections again from the storage (filled by the start-up), without writing them. */
  reread(): void {
    this.state = readAllSections(this.kv);
    this.emit(this.state, this.state, true);
  }
  /** Replaces the whole state without telling the settings writer (values loaded at start-up). */
  load(next: Prefs): void {
    this.state = next;
    for (const s of Object.keys(SECTION_KEYS) as Section[]) writeJson(this.kv, SECTION_KEYS[s], next[s]);
    this.emit(next, next, true);
  }
  update<S extends Section>(section: S, patch: Partial<Prefs[S]>): void {
    const before = this.state;
    const value = sanitize(section, { ...(before[section] as object), ...patch } as Prefs[S]);
    const after = { ...before, [section]: value } as Prefs;
    this.state = after;
    writeJson(this.kv, SECTION_KEYS[section], value);
    this.emit(before, after, false);
  }
  private quiet = new Set<() => void>();
  private emit(before: Prefs, after: Prefs, isLoad: boolean) {
    if (!isLoad) for (const l of this.listeners) l(before, after);
    for (const q of this.quiet) q();
  }
  /** Told about every user change. */
  onChange(l: Listener): () => void {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  }
  subscribe = (cb: () => void): (() => void) => {
    this.quiet.add(cb);
    return () => this.quiet.delete(cb);
  };
}

let store: PrefStore | null = null;

export function prefStore(): PrefStore {
  if (!store) store = new PrefStore(pageStorage());
  return store;
}

export function usePrefs<T>(select: (p: Prefs) => T): T {
  const s = prefStore();
  return useSyncExternalStore(s.subscribe, () => select(s.get()));
}

export function setPref<S extends Section>(section: S, patch: Partial<Prefs[S]>): void {
  prefStore().update(section, patch);
}
