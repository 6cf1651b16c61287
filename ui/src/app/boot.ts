// The page's start-up: what the page kept, the workspace, its settings, the first screen's module.
// It holds no React drawing: the page's entry starts it while React's own script is still arriving.
import { call, errorText } from "../lib/invoke";
import { applySettings, SettingsSaver, changedDocuments, type AppPaths } from "../lib/settings";
import { loadPageStorage, pageStorage } from "../lib/pageStorage";
import { migrateLlm } from "../lib/storage";
import { prefStore } from "../lib/store";
import { notify } from "../lib/notices";
import { configFolderOf } from "../lib/paths";
import { loadSettings, startUp, type LoadedSettings } from "./bootstrap";
import { preloadScreen, screenById } from "./screens";
import { askProductionEarly, productionArgs, settleProductionEarly } from "../screens/dashboard/production";

// The dashboard opens most starts: its figures are asked for right behind the settings, with what
// the page kept, and used only if the settled settings ask for the same ones.
const opensOnDashboard = () => screenById(prefStore().get().ui.mode).id === "dashboard";

// The first-start screen is drawn once per workspace: its module is fetched only when the start-up
// finds no workspace, before that screen is shown. Once it has arrived it is drawn as itself, without
// suspending (a suspended first screen would show the window empty).
type FirstStartScreen = typeof import("./FirstStart").FirstStart;
let firstStart: FirstStartScreen | null = null;
export const firstStartLoaded = (): FirstStartScreen | null => firstStart;
export const loadFirstStart = () =>
  import("./FirstStart").then((m) => {
    firstStart = m.FirstStart;
    return { default: m.FirstStart };
  });

export type Phase = { kind: "loading" } | { kind: "setup" } | { kind: "app"; root: string; configRoot: string; appPaths: AppPaths | null };

let saver: SettingsSaver | null = null;
let stopSaving: (() => void) | null = null;

function startSaving(root: string, configRoot: string, loaded: Record<string, unknown>) {
  stopSaving?.();
  const store = prefStore();
  saver = new SettingsSaver(
    () => ({ prefs: store.get(), root }),
    async (filename, data) => {
      await call("save_settings_file", { configRoot, filename, data });
    },
    (filename, e) => notify("warning", `Impossible de sauvegarder ${filename}`, errorText(e)),
  );
  for (const [doc, value] of Object.entries(loaded)) saver.setLoaded(doc as never, value);
  const off = store.onChange((before, after) => {
    for (const doc of changedDocuments(before, after, root)) saver!.schedule(doc);
  });
  // The last change must not be lost when the window closes.
  const flush = () => saver?.flush();
  window.addEventListener("pagehide", flush);
  window.addEventListener("beforeunload", flush);
  stopSaving = () => {
    off();
    window.removeEventListener("pagehide", flush);
    window.removeEventListener("beforeunload", flush);
  };
}

function windowStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

let kept: Promise<void> | null = null;

const setCredential = async (provider: string, key: string) => {
  await call("plugin:credentials|set", { provider, key });
};

export async function boot(): Promise<Phase> {
  // What the page kept at its last start, read back before anything else is decided.
  kept ??= loadPageStorage(windowStorage(), setCredential).catch((e) => {
    console.warn(`[Bootstrap] préférences de la page illisibles : ${errorText(e)}`);
    pageStorage().fill({});
  });
  await kept;
  prefStore().reread();
  keptRead?.();
  // The settings of a root being chosen travel right behind its choice (the last ask for a folder wins).
  const asked = new Map<string, Promise<LoadedSettings>>();
  const r = await startUp(pageStorage(), window.location.hash, call, (root) => {
    const configRoot = configFolderOf(root);
    asked.set(configRoot, loadSettings(configRoot));
    if (opensOnDashboard()) askProductionEarly(productionArgs(prefStore().get()));
  });
  if (r.kind === "setup") {
    settleProductionEarly(null);
    await loadFirstStart();
    return r;
  }
  const store = prefStore();
  const loaded = await (asked.get(r.configRoot) ?? loadSettings(r.configRoot));
  const merged = applySettings(store.get(), r.root, loaded.appPaths, loaded.docs, loaded.classLevels);
  merged.paths = { ...merged.paths, zrgenRoot: r.root, configRoot: r.configRoot };
  store.load(merged);
  settleProductionEarly(opensOnDashboard() ? productionArgs(store.get()) : null);
  startSaving(r.root, r.configRoot, loaded.docs as Record<string, unknown>);
  void migrateLlm(pageStorage(), setCredential).then((llm) => store.load({ ...store.get(), llm }));
  // The first screen's module is there before the frame is drawn: it shows at once, without a spinner.
  await preloadScreen(screenById(store.get().ui.mode)).catch(() => {});
  return { kind: "app", root: r.root, configRoot: r.configRoot, appPaths: loaded.appPaths };
}

// The start-up calls leave before React draws anything: the page's entry starts them and draws the
// page when they are answered, so that the first screen is drawn once, already the right one.
let early: Promise<Phase> | null = null;
let answered: Phase | null = null;
let keptRead: (() => void) | undefined;

/** The start-up's answer when it came before React's first render. */
export const earlyAnswer = (): Phase | null => answered;

/** The start-up begun before React's first render (taken once), or a new one. */
export function takeStartUp(): Promise<Phase> {
  const started = early ?? boot();
  early = null;
  return started;
}

/** The early start-up's answer has been taken by the page: a later start asks again. */
export function forgetEarly() {
  early = null;
  answered = null;
}
// `onKept` is told once the kept preferences are read (the frame's first screen is then known).
export function bootEarly(onKept?: () => void): Promise<void> {
  keptRead ??= onKept;
  early ??= boot();
  return early.then(
    (p) => void (answered = p),
    () => {}, // App reports the failure when it takes the result
  );
}
