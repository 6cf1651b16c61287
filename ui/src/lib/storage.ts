// Local-storage documents (one JSON value per key) and their migrations.
import { DEFAULTS, LS, overDefaults, sanitize, type LlmPrefs, type Prefs, type Section } from "./prefs";
import { toSlashes } from "./paths";

export type KV = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export const SECTION_KEYS: Record<Section, string> = {
  ui: LS.ui,
  paths: LS.paths,
  compilation: LS.compilation,
  evaluation: LS.evaluation,
  llm: LS.llm,
  dashboard: LS.dashboard,
  generator: LS.generator,
};

export function readJson(kv: KV, key: string): unknown {
  const raw = kv.getItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw);
  } catch {
    return undefined;
  }
}

export function writeJson(kv: KV, key: string, value: unknown): void {
  try {
    kv.setItem(key, JSON.stringify(value));
  } catch {
    /* storage full or refused: the preference lives on for this run */
  }
}

export function readSection<S extends Section>(kv: KV, section: S): Prefs[S] {
  return sanitize(section, overDefaults(DEFAULTS[section], readJson(kv, SECTION_KEYS[section])));
}

export function readAllSections(kv: KV): Prefs {
  const out = {} as Record<Section, unknown>;
  for (const s of Object.keys(SECTION_KEYS) as Section[]) out[s] = readSection(kv, s);
  return out as unknown as Prefs;
}

/** The root the user chose, if any. */
export function storedRoot(kv: KV): string | null {
  const v = readJson(kv, LS.zrgenRoot);
  return typeof v === "string" && v.trim() !== "" ? v : null;
}

/**
 * The older key held the configuration folder (root + "/config"). When no root
 * is stored yet, the root is derived from it; the old key goes in every case.
 */
export function migrateConfigRoot(kv: KV): void {
  const old = readJson(kv, LS.configRoot);
  if (storedRoot(kv) === null && typeof old === "string") {
    const v = toSlashes(old).replace(/\/+$/, "");
    if (v.endsWith("/config")) {
      const root = v.slice(0, -"/config".length);
      if (root !== "") writeJson(kv, LS.zrgenRoot, root);
    }
  }
  kv.removeItem(LS.configRoot);
}

export type SetCredential = (provider: string, key: string) => Promise<void>;

/**
 * Moves API keys out of the chat-model document into the protected credential
 * store and writes the document again in its current form. A key leaves local
 * storage only once the credential store has taken it, so a failing store never
 * loses a key (the move is tried again at the next start).
 */
export async function migrateLlm(kv: KV, setCredential: SetCredential): Promise<LlmPrefs> {
  const raw = readJson(kv, LS.llm);
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return readSection(kv, "llm");
  const doc = { ...(raw as Record<string, unknown>) };
  let changed = false;

  const isV1 = doc.version !== 2 && ("llmApiKey" in doc || "llmModel" in doc || doc.version === 1 || doc.version === undefined);
  if (isV1) {
    const provider = typeof doc.llmProvider === "string" && doc.llmProvider ? doc.llmProvider : "openai";
    doc.llmProvider = provider;
    const models = doc.llmModels && typeof doc.llmModels === "object" && !Array.isArray(doc.llmModels) ? { ...(doc.llmModels as Record<string, string>) } : {};
    if (typeof doc.llmModel === "string" && doc.llmModel !== "") models[provider] = doc.llmModel;
    doc.llmModels = models;
    delete doc.llmModel;
    if (typeof doc.aiNotificationsEnabled !== "boolean") doc.aiNotificationsEnabled = true;
    if (typeof doc.aiNotificationsAutoExpand !== "boolean") doc.aiNotificationsAutoExpand = false;
    if (typeof doc.llmApiKey === "string" && doc.llmApiKey !== "") {
      try {
        await setCredential(provider, doc.llmApiKey);
        delete doc.llmApiKey;
      } catch {
        /* kept for the next start */
      }
    } else {
      delete doc.llmApiKey;
    }
    if (!("llmApiKey" in doc)) doc.version = 2;
    changed = true;
  }

  if (doc.llmApiKeys && typeof doc.llmApiKeys === "object" && !Array.isArray(doc.llmApiKeys)) {
    const left: Record<string, unknown> = {};
    for (const [provider, key] of Object.entries(doc.llmApiKeys as Record<string, unknown>)) {
      if (typeof key !== "string" || key === "") continue;
      try {
        await setCredential(provider, key);
      } catch {
        left[provider] = key;
      }
    }
    if (Object.keys(left).length > 0) doc.llmApiKeys = left;
    else delete doc.llmApiKeys;
    changed = true;
  }

  if (changed) writeJson(kv, LS.llm, doc);
  return sanitize("llm", overDefaults(DEFAULTS.llm, doc));
}

/**
 * Durations of the last ten successful compilations, oldest first. The one place that decides what
 * enters them: a compilation whose answer says its duration is untypical (it built the fonts a later
 * one finds made, as the very first compilation does) is left out.
 */
export function recordCompilationTime(kv: KV, result: { durationMs: number; durationUntypical?: boolean }): void {
  if (result.durationUntypical === true) return;
  const v = readJson(kv, LS.compilationTimes);
  const list = Array.isArray(v) ? v.filter((x): x is number => typeof x === "number" && Number.isFinite(x)) : [];
  list.push(Math.max(0, Math.round(result.durationMs)));
  writeJson(kv, LS.compilationTimes, list.slice(-10));
}

export function expectedCompilationMs(kv: KV): number | null {
  const v = readJson(kv, LS.compilationTimes);
  const list = Array.isArray(v) ? v.filter((x): x is number => typeof x === "number" && Number.isFinite(x)) : [];
  if (list.length === 0) return null;
  return Math.round(list.reduce((a, b) => a + b, 0) / list.length);
}
