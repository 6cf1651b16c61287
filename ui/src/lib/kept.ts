// State that outlives the screen showing it. The frame keeps these stores for the whole life of
// the page, so a screen that is left (sidebar, Ctrl+digit, settings) and opened again finds its
// work as it was.
import { useSyncExternalStore } from "react";

export class Kept<T> {
  private value: T;
  private subs = new Set<() => void>();
  constructor(initial: T) {
    this.value = initial;
  }
  get = (): T => this.value;
  set = (next: T | ((before: T) => T)): void => {
    const v = typeof next === "function" ? (next as (before: T) => T)(this.value) : next;
    if (Object.is(v, this.value)) return;
    this.value = v;
    for (const s of [...this.subs]) s();
  };
  subscribe = (cb: () => void): (() => void) => {
    this.subs.add(cb);
    return () => this.subs.delete(cb);
  };
}

const stores = new Map<string, Kept<unknown>>();

/** The store kept under `key`, made with `init` the first time it is asked for. */
export function kept<T>(key: string, init: () => T): Kept<T> {
  let s = stores.get(key) as Kept<T> | undefined;
  if (!s) {
    s = new Kept<T>(init());
    stores.set(key, s as unknown as Kept<unknown>);
  }
  return s;
}

export function useKept<T>(store: Kept<T>): T {
  return useSyncExternalStore(store.subscribe, store.get);
}

/** One field of a kept record as a [value, setter] pair, like useState. */
export function useKeptField<T extends object, K extends keyof T>(store: Kept<T>, key: K): [T[K], (next: T[K] | ((before: T[K]) => T[K])) => void] {
  const value = useSyncExternalStore(store.subscribe, () => store.get()[key]);
  const set = (next: T[K] | ((before: T[K]) => T[K])) =>
    store.set((s) => {
      const v = typeof next === "function" ? (next as (before: T[K]) => T[K])(s[key]) : next;
      return Object.is(v, s[key]) ? s : { ...s, [key]: v };
    });
  return [value, set];
}
