// Work not yet saved, whatever screen holds it: closing the program or leaving the page asks
// first while there is some.
import { useSyncExternalStore } from "react";

export interface UnsavedWork {
  /** What is unsaved, for the question ("La série en cours"). */
  what: string;
  /** Saves it; throws the error text when that fails. */
  save: () => Promise<void>;
  /** The screen whose leaving loses it (kept by its screen only): leaving that screen asks first. */
  screen?: string;
}

const works = new Map<string, UnsavedWork>();
const subs = new Set<() => void>();
let any = false;

/** Declares (or with null withdraws) the unsaved work of one owner. */
export function setUnsaved(owner: string, work: UnsavedWork | null): void {
  if (work) works.set(owner, work);
  else works.delete(owner);
  const now = works.size > 0;
  if (now !== any) {
    any = now;
    for (const s of [...subs]) s();
  }
}

export function hasUnsavedWork(): boolean {
  return any;
}

export function unsavedWorks(): UnsavedWork[] {
  return [...works.values()];
}

/** The unsaved work of `owner`, if any. */
export function unsavedWork(owner: string): UnsavedWork | null {
  return works.get(owner) ?? null;
}

/** The owner and work that leaving `screen` would lose, if any. */
export function workLostLeaving(screen: string): [string, UnsavedWork] | null {
  for (const entry of works) if (entry[1].screen === screen) return entry;
  return null;
}

/** Told when the answer of hasUnsavedWork changes. */
export function onUnsavedChange(cb: () => void): () => void {
  subs.add(cb);
  return () => subs.delete(cb);
}

export function useHasUnsavedWork(): boolean {
  return useSyncExternalStore(onUnsavedChange, hasUnsavedWork);
}

/** Saves every unsaved work in turn; stops at the first failure and throws it. */
export async function saveAllWork(): Promise<void> {
  for (const w of unsavedWorks()) await w.save();
}
