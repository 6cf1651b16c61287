// The page: loading, then the first-start screen or the application.
import { lazy, Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { call, errorText } from "../lib/invoke";
import { THEMES } from "../lib/prefs";
import { applySettings, changedDocuments, SettingsSaver, type AppPaths } from "../lib/settings";
import { loadPageStorage, pageStorage } from "../lib/pageStorage";
import { migrateLlm } from "../lib/storage";
import { prefStore, usePrefs } from "../lib/store";
import { notify } from "../lib/notices";
import { loadSettings, startUp, type LoadedSettings } from "./bootstrap";
import { configFolderOf } from "../lib/paths";
import { Frame } from "./Frame";
import { preloadScreen, screenById } from "./screens";
import { Notices } from "./Notices";

// The first-start screen is drawn once per workspace: its module is fetched only when the start-up
// finds no workspace, before that screen is shown.
// Once it has arrived it is drawn as itself, without suspending (a suspended first screen would show
// the window empty).
type FirstStartScreen = typeof import("./FirstStart").FirstStart;
let firstStart: FirstStartScreen | null = null;
const loadFirstStart = () =>
  import("./FirstStart").then((m) => {
    firstStart = m.FirstStart;
    return { default: m.FirstStart };
  });
const LazyFirstStart = lazy(loadFirstStart);

type Phase = { kind: "loading" } | { kind: "setup" } | { kind: "app"; root: string; configRoot: string; appPaths: AppPaths | null };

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

async function boot(): Promise<Phase> {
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
  });
  if (r.kind === "setup") {
    await loadFirstStart();
    return r;
  }
  const store = prefStore();
  const loaded = await (asked.get(r.configRoot) ?? loadSettings(r.configRoot));
  const merged = applySettings(store.get(), r.root, loaded.appPaths, loaded.docs, loaded.classLevels);
  merged.paths = { ...merged.paths, zrgenRoot: r.root, configRoot: r.configRoot };
  store.load(merged);
  startSaving(r.root, r.configRoot, loaded.docs as Record<string, unknown>);
  void migrateLlm(pageStorage(), setCredential).then((llm) => store.load({ ...store.get(), llm }));
  // The first screen's module is there before the frame is drawn: it shows at once, without a spinner.
  await preloadScreen(screenById(store.get().ui.mode)).catch(() => {});
  return { kind: "app", root: r.root, configRoot: r.configRoot, appPaths: loaded.appPaths };
}

function useTheme() {
  const ui = usePrefs((p) => p.ui);
  // Before the frame is painted: the first screen shows in the teacher's theme.
  useLayoutEffect(() => {
    const el = document.documentElement;
    el.dataset.theme = ui.theme;
    el.dataset.dark = String(THEMES.find((t) => t.id === ui.theme)?.dark ?? true);
    el.style.setProperty("--radius", `${ui.borderRadius / 16}rem`);
    el.style.fontSize = `${ui.fontSize}px`;
  }, [ui.theme, ui.borderRadius, ui.fontSize]);
}

// The start-up calls leave before React draws anything: the page's entry starts them and draws the
// page when they are answered, so that the first screen is drawn once, already the right one.
let early: Promise<Phase> | null = null;
let answered: Phase | null = null;
let keptRead: (() => void) | undefined;
// `onKept` is told once the kept preferences are read (the frame's first screen is then known).
export function bootEarly(onKept?: () => void): Promise<void> {
  keptRead ??= onKept;
  early ??= boot();
  return early.then(
    (p) => void (answered = p),
    () => {}, // App reports the failure when it takes the result
  );
}

export function App() {
  const [phase, setPhase] = useState<Phase>(() => answered ?? { kind: "loading" });
  // The start-up's answer was there before the first render: nothing is left to ask.
  const startedAnswered = useRef(phase.kind !== "loading");
  useTheme();

  const run = useCallback(() => {
    setPhase({ kind: "loading" });
    const started = early ?? boot();
    early = null;
    started.then(setPhase, (e) => {
      console.warn(`[Bootstrap] ${errorText(e)}`);
      setPhase({ kind: "setup" });
    });
  }, []);

  // Once per page load, when the first screen (first start or application) is there: the native
  // window is shown with it (until then the page is hidden and draws nothing), then the console
  // line the start-up benchmark times, after the frame that shows it.
  const firstShown = useRef(false);
  useEffect(() => {
    if (firstShown.current || phase.kind === "loading") return;
    firstShown.current = true;
    call("plugin:window|show").catch((e) => console.warn(`[Bootstrap] ${errorText(e)}`));
    // What the program's start-up set aside (ZRGEN_ROOT naming the home folder), said to the teacher.
    call<string[]>("get_startup_notices").then(
      (texts) => (Array.isArray(texts) ? texts : []).forEach((t) => notify("warning", "Dossier de données", t, 20000)),
      () => {},
    );
    const what = phase.kind === "app" ? "application" : "premier démarrage";
    requestAnimationFrame(() => setTimeout(() => console.info(`[Bootstrap] premier écran affiché (${what}, ${Math.round(performance.now())} ms après le début du chargement)`)));
  }, [phase.kind]);

  useEffect(() => {
    if (startedAnswered.current) {
      early = null;
      answered = null;
    } else {
      run();
    }
    const onHash = () => {
      if (window.location.hash === "#setup") setPhase({ kind: "setup" });
    };
    window.addEventListener("hashchange", onHash);
    return () => window.removeEventListener("hashchange", onHash);
  }, [run]);

  const FirstStartShown = firstStart ?? LazyFirstStart;
  return (
    <>
      {phase.kind === "loading" && (
        <div className="center-fill" aria-busy="true">
          <div className="spinner" aria-label="Chargement" />
        </div>
      )}
      {phase.kind === "setup" && (
        <Suspense fallback={null}>
          <FirstStartShown
            onDone={() => {
              if (window.location.hash === "#setup") history.replaceState(null, "", window.location.pathname + window.location.search);
              run();
            }}
          />
        </Suspense>
      )}
      {phase.kind === "app" && <Frame root={phase.root} configRoot={phase.configRoot} appPaths={phase.appPaths} />}
      <Notices />
    </>
  );
}
