// The screens of the application, in sidebar order. Each one is its own module,
// loaded the first time it is shown.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export interface ScreenDef {
  id: string;
  label: string;
  /** The tooltip's name of the screen, when it is not its label. */
  tip?: string;
  icon: string;
  shortcut?: number;
  load: () => Promise<{ default: ComponentType }>;
}

export const SCREENS: ScreenDef[] = [
  { id: "dashboard", label: "Dashboard", tip: "Tableau de bord", icon: "dashboard", shortcut: 1, load: () => import("../screens/dashboard") },
  { id: "generator", label: "Générateur", icon: "generator", shortcut: 2, load: () => import("../screens/generator") },
  { id: "templates", label: "Templates", icon: "templates", shortcut: 3, load: () => import("../screens/templates") },
  { id: "evaluation", label: "Évaluation", icon: "evaluation", shortcut: 4, load: () => import("../screens/evaluation") },
  { id: "planning", label: "Planning", icon: "planning", shortcut: 5, load: () => import("../screens/planning") },
  { id: "progression", label: "Progression", icon: "progression", shortcut: 6, load: () => import("../screens/progression") },
  { id: "sharing", label: "Partage", icon: "sharing", shortcut: 7, load: () => import("../screens/sharing") },
  { id: "workshop", label: "Atelier", icon: "workshop", shortcut: 8, load: () => import("../screens/workshop") },
  { id: "information", label: "Informations", icon: "information", load: () => import("../screens/information") },
];

export const SETTINGS_SCREEN: ScreenDef = {
  id: "settings",
  label: "Paramètres",
  icon: "settings",
  shortcut: 9,
  load: () => import("../screens/settings"),
};

export const ALL_SCREENS = [...SCREENS, SETTINGS_SCREEN];

export function screenById(id: string): ScreenDef {
  return ALL_SCREENS.find((s) => s.id === id) ?? SCREENS[0];
}

// The screens whose module has arrived: shown at once, without suspending (a spinner drawn before the
// module arrives is kept by React for 300 ms, and the screen's own calls leave only then).
const loaded = new Map<string, ComponentType>();
const loading = new Map<string, Promise<void>>();

/** Fetches a screen's module once; later calls share the first (a failed fetch may be tried again). */
export function preloadScreen(def: ScreenDef): Promise<void> {
  let p = loading.get(def.id);
  if (!p) {
    p = def.load().then(
      (m) => void loaded.set(def.id, m.default),
      (e) => {
        loading.delete(def.id);
        throw e;
      },
    );
    loading.set(def.id, p);
  }
  return p;
}

/** Whether a screen's module has arrived. */
export function screenLoaded(def: ScreenDef): boolean {
  return loaded.has(def.id);
}

/** Fetches the modules of every screen not loaded yet, one after the other, while the page is idle. */
export function preloadScreensWhenIdle(defs: ScreenDef[] = ALL_SCREENS): () => void {
  let stopped = false;
  const idle = (next: () => void) =>
    typeof window.requestIdleCallback === "function" ? window.requestIdleCallback(next, { timeout: 2000 }) : window.setTimeout(next, 200);
  const step = (i: number) => {
    if (stopped || i >= defs.length) return;
    if (loaded.has(defs[i].id)) return step(i + 1);
    idle(() => {
      if (stopped) return;
      preloadScreen(defs[i]).catch(() => {}).finally(() => step(i + 1));
    });
  };
  step(0);
  return () => void (stopped = true);
}

// One lazy component per screen and per attempt: a retry after a failed load
// builds a fresh one so the module is fetched again. A screen whose module has arrived is its own
// component.
const cache = new Map<string, LazyExoticComponent<ComponentType>>();
export function lazyScreen(def: ScreenDef, attempt: number): ComponentType {
  const ready = loaded.get(def.id);
  if (ready) return ready;
  const key = `${def.id}#${attempt}`;
  let c = cache.get(key);
  if (!c) cache.set(key, (c = lazy(() => preloadScreen(def).then(() => ({ default: loaded.get(def.id)! })))));
  return c;
}
