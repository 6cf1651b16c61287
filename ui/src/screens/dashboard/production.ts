// The figures of "Votre production": what the dashboard asks the program for, and the same calls
// started during the page's start-up, so that they run beside the settings' load and the fetch of
// the page's modules. An early answer is used only when it was asked with the very arguments the
// settled settings give; otherwise it is dropped and the screen asks again.
import { call } from "../../lib/invoke";
import type { Prefs } from "../../lib/prefs";
import { readRecent, type RecentSeries, type ThemeCount } from "./model";

export interface LevelSummary {
  levelId: string;
  levelName: string;
  totalSeries: number;
  color?: string;
}
export interface Stats {
  levels: LevelSummary[];
  themesByLevel: Record<string, ThemeCount[]>;
  totalQuestions: number;
  /** The figures of each line of `levels`, read with them. */
  levelStats?: LevelStats[];
}
export interface LevelStats {
  levelId: string;
  totalSeries: number;
  seriesByMonth: { month: string; count: number }[];
}
export interface Production {
  stats: Stats;
  levelStats: LevelStats[];
  templates: number;
  classes: number;
  evaluations: number;
  recent: RecentSeries[];
}

/** What the figures are asked with: the generated base folder, the templates' folders, the classes. */
export interface ProductionArgs {
  base: string;
  folders: string[];
  classIds: string[];
}

export function productionArgs(p: Pick<Prefs, "paths" | "ui">): ProductionArgs {
  const { paths, ui } = p;
  const folders = paths.templatesFolders.length ? paths.templatesFolders.map((f) => f.path) : [paths.templatesPath || paths.templatesBasePath].filter(Boolean);
  return { base: paths.generatedBasePath.trim(), folders, classIds: [...ui.classLevels, ...ui.technoLevels.map((t) => t.id)] };
}

export const productionKey = (a: ProductionArgs): string => JSON.stringify([a.base, a.folders, a.classIds]);

/** A list answer, bare or under a key of its own (`dates`, `items`). */
function listOf(raw: unknown): unknown[] {
  if (Array.isArray(raw)) return raw;
  const o = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  const inner = Object.values(o).find(Array.isArray);
  return (inner as unknown[] | undefined) ?? [];
}

// Every call at once (they are answered one after the other): the figures of each level come with
// the statistics (`levelStats`), and the classes are counted in the planning file, not from a status of every session.
async function loadProduction({ base, folders, classIds }: ProductionArgs): Promise<Production> {
  const [stats, templates, evaluations, planning, recent] = await Promise.all([
    call<Stats>("get_dashboard_stats", { generatedBase: base }),
    call<unknown>("list_templates_multi", { folders }).then(listOf, () => []),
    call<unknown>("list_evaluations", { generatedBase: base }).then(listOf, () => []),
    call<{ classes?: unknown }>("load_planning_config", { generatedBase: base }).catch(() => null),
    // The recent series of the planning's classes (else of the settings' class levels), own and
    // reused together, in one call.
    call<unknown>("get_recent_series", { generatedBase: base, count: 5, classIds }).then(readRecent, () => []),
  ]);
  const classes = planning?.classes;
  const planned = Array.isArray(classes) ? classes.length : classes && typeof classes === "object" ? Object.keys(classes).length : 0;
  return {
    stats,
    levelStats: stats.levelStats ?? [],
    templates: templates.length,
    // The classes of the planning, never the level folders the workspace was made with.
    classes: planned,
    evaluations: evaluations.length,
    recent,
  };
}

/** The dashboard's answers: whether the base folder is there (undefined when unknown), and the figures. */
export interface ProductionAsked {
  there: Promise<boolean | undefined>;
  production: Promise<Production>;
}

export type AskProduction = (args: ProductionArgs) => ProductionAsked;

/** Asks for the figures of `args`; the folder's check leaves first, so it is answered before them. */
export const askProduction: AskProduction = (args) => {
  const there = call<boolean>("check_file_exists", { path: args.base }).then(
    (v) => (typeof v === "boolean" ? v : undefined),
    () => undefined,
  );
  const production = loadProduction(args);
  production.catch(() => {}); // told to the screen that takes it
  return { there, production };
};

let early: { key: string; asked: ProductionAsked; ready?: Production } | null = null;

/** Starts the figures' calls at start-up, from what the page kept (nothing without a base folder). */
export function askProductionEarly(args: ProductionArgs, ask: AskProduction = askProduction): void {
  if (!args.base) {
    early = null;
    return;
  }
  const e: NonNullable<typeof early> = { key: productionKey(args), asked: ask(args) };
  early = e;
  // Once both answers are in and the folder is there, the screen's first drawing shows the figures.
  void Promise.all([e.asked.there, e.asked.production]).then(
    ([there, p]) => void (there !== false && (e.ready = p)),
    () => {},
  );
}

/** The early figures for `args` when they have already come (the screen is then drawn with them). */
export function readyProduction(args: ProductionArgs): Production | null {
  return early && early.key === productionKey(args) ? (early.ready ?? null) : null;
}

/** Keeps the early calls only while the settled arguments are the ones they were asked with. */
export function settleProductionEarly(args: ProductionArgs | null): void {
  if (early && (args === null || early.key !== productionKey(args))) early = null;
}

/** The early answers when asked with `args` (taken once); else new calls. */
export function takeProduction(args: ProductionArgs, ask: AskProduction = askProduction): ProductionAsked {
  const e = early;
  early = null;
  return e && e.key === productionKey(args) ? e.asked : ask(args);
}
