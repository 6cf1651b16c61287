// The program's tables of document layouts, chat services and level folders. The file is written
// from the program's own rows (a C++ test checks it is up to date), so the page never restates them.
import tables from "../generated/tables.json";

export interface LayoutRow {
  id: string;
  /** Built by the program from a base model (every layout but the classic daily model). */
  generated: boolean;
  limit: number;
  timer: boolean;
  /** Empty: not offered by the series generator. */
  seriesLabel: string;
  seriesDescription: string;
  /** Empty: not offered by the workshop. */
  workshopLabel: string;
  workshopDescription: string;
  workshopDefaultCount: number;
  warnAbove?: number;
  warning?: string;
}

export interface ProviderRow {
  id: string;
  name: string;
  requiresApiKey: boolean;
  defaultModel: string;
}

export interface LevelRow {
  folder: string;
  /** A class level (planning, databases, class folders), not only a template folder. */
  school: boolean;
  standard: boolean;
}

export const LAYOUTS: readonly LayoutRow[] = tables.layouts;
export const PROVIDERS: readonly ProviderRow[] = tables.providers;
export const LEVELS: readonly LevelRow[] = tables.levels;

/** The layouts the series generator offers, classic first. */
export const SERIES_LAYOUTS = LAYOUTS.filter((l) => l.seriesLabel !== "");
/** The layouts the workshop builds. */
export const WORKSHOP_LAYOUTS = LAYOUTS.filter((l) => l.workshopLabel !== "");
/** The class level folders, in table order. */
export const SCHOOL_LEVEL_FOLDERS = LEVELS.filter((l) => l.school).map((l) => l.folder);
