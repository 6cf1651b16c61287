// The screens of the application, in sidebar order. Each one is its own module,
// loaded the first time it is shown.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

export interface ScreenDef {
  id: string;
  label: string;
  icon: string;
  shortcut?: number;
  load: () => Promise<{ default: ComponentType }>;
}

export const SCREENS: ScreenDef[] = [
  { id: "dashboard", label: "Dashboard", icon: "dashboard", shortcut: 1, load: () => import("../screens/dashboard") },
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

// One lazy component per screen and per attempt: a retry after a failed load
// builds a fresh one so the module is fetched again.
const cache = new Map<string, LazyExoticComponent<ComponentType>>();
export function lazyScreen(def: ScreenDef, attempt: number): LazyExoticComponent<ComponentType> {
  const key = `${def.id}#${attempt}`;
  let c = cache.get(key);
  if (!c) cache.set(key, (c = lazy(def.load)));
  return c;
}
