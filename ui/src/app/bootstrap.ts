// Start-up: pick the workspace root, then load the settings documents.
import { call, errorText } from "../lib/invoke";
import { configFolderOf, normalRoot } from "../lib/paths";
import { LS } from "../lib/prefs";
import { SETTINGS_DOCS, type AppPaths, type DocName } from "../lib/settings";
import { migrateConfigRoot, storedRoot, type KV } from "../lib/storage";

export type Call = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export type BootResult = { kind: "setup" } | { kind: "app"; root: string; configRoot: string };

interface RootCandidate {
  root: string;
  configDir: string;
  hasConfig: boolean;
  writable: boolean;
  source: string;
  // The program made this folder at this very start: nobody chose it yet.
  createdAtStartup?: boolean;
}

function log(msg: string, e?: unknown) {
  console.warn(`[Bootstrap] ${msg}${e === undefined ? "" : ` : ${errorText(e)}`}`);
}

// `rootSent(root)` is told each time the choice of `root` has been sent to the back end, before its
// answer: the back end runs the calls in the order they come, so the settings can be asked for at once.
export async function startUp(kv: KV, hash: string, invoke: Call = call, rootSent: (root: string) => void = () => {}): Promise<BootResult> {
  try {
    migrateConfigRoot(kv);
  } catch (e) {
    log("migration impossible", e);
  }
  if (hash === "#setup") return { kind: "setup" };

  const stored = storedRoot(kv);
  if (stored !== null) {
    try {
      const chosen = invoke("set_zrgen_root", { path: stored });
      rootSent(stored);
      await chosen;
      return { kind: "app", root: normalRoot(stored), configRoot: configFolderOf(stored) };
    } catch (e) {
      log(`racine enregistrée refusée (${stored})`, e);
      kv.removeItem(LS.zrgenRoot);
    }
  }

  let candidates: RootCandidate[] = [];
  try {
    candidates = (await invoke<RootCandidate[]>("discover_zrgen_roots")) ?? [];
  } catch (e) {
    log("découverte impossible", e);
    return { kind: "setup" };
  }
  const first = Array.isArray(candidates) ? candidates[0] : undefined;
  if (!first || typeof first.root !== "string") return { kind: "setup" };
  // A new user is asked where the data go, even though the program already prepared a folder.
  if (first.createdAtStartup === true) return { kind: "setup" };
  try {
    const chosen = invoke("set_zrgen_root", { path: first.root });
    rootSent(first.root);
    await chosen;
  } catch (e) {
    log(`racine découverte refusée (${first.root})`, e);
    return { kind: "setup" };
  }
  return { kind: "app", root: normalRoot(first.root), configRoot: configFolderOf(first.root) };
}

export interface LoadedSettings {
  appPaths: AppPaths | null;
  docs: Partial<Record<DocName, unknown>>;
  classLevels: string[] | null;
}

export async function loadSettings(configRoot: string, invoke: Call = call): Promise<LoadedSettings> {
  const [appPaths, levels, ...docs] = await Promise.all([
    invoke<AppPaths>("resolve_app_paths").catch((e) => (log("chemins par défaut indisponibles", e), null)),
    invoke<{ id: string; name: string }[]>("get_class_levels").catch(() => null),
    ...SETTINGS_DOCS.map((filename) =>
      invoke<unknown>("load_settings_file", { configRoot, filename }).catch((e) => (log(`${filename} ignoré`, e), undefined)),
    ),
  ]);
  const out: Partial<Record<DocName, unknown>> = {};
  SETTINGS_DOCS.forEach((d, i) => {
    if (docs[i] !== undefined) out[d] = docs[i];
  });
  const classLevels = Array.isArray(levels) ? levels.map((l) => (typeof l === "string" ? l : l?.name)).filter((x): x is string => typeof x === "string") : null;
  return { appPaths, docs: out, classLevels };
}
