// What the page keeps between starts (preferences, the chosen workspace, the generator's last
// choices) is kept by the program, in a file of its own, the same in both hosts: the browser
// host's address changes with its port at every start, and the page's local storage with it.
// The values are read once before the first screen; afterwards reads are served from memory and
// every change is sent to the program at once (one write in flight, later changes gathered behind it).
import { call, errorText } from "./invoke";
import { notify } from "./notices";
import { migrateLlm, readJson, type KV, type SetCredential } from "./storage";

export type Send = (set: Record<string, string>, remove: string[]) => Promise<void>;

export interface KeptAnswer {
  exists: boolean;
  values: Record<string, string>;
  warning?: string;
}

export class PageStorage implements KV {
  private values = new Map<string, string>();
  private pending = new Map<string, string | null>();
  private sending: Promise<void> | null = null;
  private open = false;
  private idle: ((ok: boolean) => void)[] = [];

  constructor(
    private send: Send,
    private onError: (e: unknown) => void = () => {},
  ) {}

  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    const v = String(value);
    if (this.values.get(key) === v) return;
    this.values.set(key, v);
    this.pending.set(key, v);
    this.kick();
  }
  removeItem(key: string): void {
    if (!this.values.has(key)) return;
    this.values.delete(key);
    this.pending.set(key, null);
    this.kick();
  }
  keys(): string[] {
    return [...this.values.keys()];
  }

  /** The values the program answered at start-up; changes made before are sent after them. */
  fill(values: Record<string, string>): void {
    for (const [k, v] of Object.entries(values)) if (typeof v === "string" && !this.pending.has(k)) this.values.set(k, v);
    this.open = true;
    this.kick();
  }

  /** Once every change made so far has been answered: true when the program wrote them all. */
  flushed(): Promise<boolean> {
    if (!this.sending && this.pending.size === 0) return Promise.resolve(true);
    if (!this.open) return Promise.resolve(false);
    return new Promise((r) => this.idle.push(r));
  }

  private kick(): void {
    if (!this.open || this.sending) return;
    if (this.pending.size === 0) {
      for (const r of this.idle.splice(0)) r(true);
      return;
    }
    const batch = this.pending;
    this.pending = new Map();
    const set: Record<string, string> = {};
    const remove: string[] = [];
    for (const [k, v] of batch) if (v === null) remove.push(k);
    else set[k] = v;
    this.sending = this.send(set, remove).then(
      () => {
        this.sending = null;
        this.kick();
      },
      (e) => {
        // Kept for the next change, which sends them again (a later change of a key wins).
        for (const [k, v] of batch) if (!this.pending.has(k)) this.pending.set(k, v);
        this.sending = null;
        this.onError(e);
        for (const r of this.idle.splice(0)) r(false);
      },
    );
  }
}

/** The page's own keys in the window's local storage before they moved to the program. */
export function isPageKey(key: string): boolean {
  return key.startsWith("vizaravu-") || key.startsWith("zr_");
}

type LegacyStorage = KV & { readonly length: number; key(index: number): string | null };

const API_KEY_FIELDS = ["llmApiKey", "llmApiKeys"];

/**
 * Fills `store` with what the program kept. The first time (no file yet), what the window's local
 * storage holds moves over: copied, written, then removed there. An API key never moves to the
 * file: the chat-model document travels without it, and stays in local storage for as long as it
 * still holds a key the credential store has not taken.
 */
export async function openPageStorage(store: PageStorage, answer: KeptAnswer, legacy: LegacyStorage | null): Promise<{ moved: number }> {
  store.fill(answer.values ?? {});
  if (answer.exists || !legacy) return { moved: 0 };
  const moved: string[] = [];
  for (let i = 0; i < legacy.length; i++) {
    const k = legacy.key(i);
    if (k !== null && isPageKey(k)) moved.push(k);
  }
  let keepInLegacy: string | null = null;
  for (const k of moved) {
    let v = legacy.getItem(k);
    if (v === null) continue;
    if (k === "vizaravu-llm") {
      try {
        const doc = JSON.parse(v) as Record<string, unknown>;
        if (doc && typeof doc === "object" && API_KEY_FIELDS.some((f) => f in doc)) {
          keepInLegacy = k;
          const copy = { ...doc };
          for (const f of API_KEY_FIELDS) delete copy[f];
          v = JSON.stringify(copy);
        }
      } catch {
        /* copied as it stands */
      }
    }
    store.setItem(k, v);
  }
  // Removed there only once the program wrote them: a failed write moves them at the next start.
  if (moved.length === 0 || !(await store.flushed())) return { moved: 0 };
  for (const k of moved) if (k !== keepInLegacy) legacy.removeItem(k);
  return { moved: moved.length };
}

let shared: PageStorage | null = null;
let warned = false;

/** The page's store for the whole life of the page (empty until the start-up filled it). */
export function pageStorage(): PageStorage {
  shared ??= new PageStorage(
    async (set, remove) => {
      await call("plugin:kept|write", { set, remove });
    },
    (e) => {
      if (warned) return;
      warned = true;
      notify("warning", "Préférences non enregistrées", `${errorText(e)} Elles restent valables jusqu'à la fermeture du programme.`);
    },
  );
  return shared;
}

/**
 * Reads what the program kept (and, the first time, moves the window's local storage over). An
 * API key still in the local chat-model document goes to the credential store first; the document
 * leaves local storage once it holds none.
 */
export async function loadPageStorage(legacy: LegacyStorage | null, setCredential: SetCredential): Promise<void> {
  const answer = await call<KeptAnswer>("plugin:kept|load");
  if (answer?.warning) notify("warning", "Préférences de la page", answer.warning, 12000);
  if (legacy && legacy.getItem("vizaravu-llm") !== null) {
    await migrateLlm(legacy, setCredential).catch(() => undefined);
    const doc = readJson(legacy, "vizaravu-llm");
    const keyLeft = doc !== null && typeof doc === "object" && API_KEY_FIELDS.some((f) => f in (doc as object));
    if (answer?.exists === true && !keyLeft) legacy.removeItem("vizaravu-llm");
  }
  await openPageStorage(pageStorage(), { exists: answer?.exists === true, values: answer?.values ?? {} }, legacy);
}
