// The program's tables of document layouts, chat services, level folders and of what the page may
// do with each command's calls. The build writes the file from the program's own rows and
// declarations (app/generate; a C++ test checks the checked-in copy is current), so the page never
// restates them.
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

/** What the page may do with a call of one command, declared with the command in the program. */
export interface CallFacts {
  /** Sent a second time after a time-out (the call changes nothing). */
  changesNothing: boolean;
  timeoutMs: number;
  /** Per entry of the call's "paths" argument, when that is longer than `timeoutMs`. */
  timeoutPerPathMs?: number;
  /** Whose limit a time-out names: the program's, the chat model's, or the chat layer's per-request limit. */
  waits: "program" | "chatModel" | "chatRequest";
}

export interface CallTables {
  defaultTimeoutMs: number;
  /** The chat layer's limit on each request to a chat model. */
  chatRequestMs: number;
  operations: Record<string, CallFacts>;
}

export const LAYOUTS: readonly LayoutRow[] = tables.layouts;
export const PROVIDERS: readonly ProviderRow[] = tables.providers;
export const LEVELS: readonly LevelRow[] = tables.levels;
export const CALLS: CallTables = tables.calls as CallTables;

/** The facts of `cmd`: a command the tables do not know (a shell call) changes something and waits the default time. */
export function callFacts(cmd: string): CallFacts {
  return (
    (Object.hasOwn(CALLS.operations, cmd) ? CALLS.operations[cmd] : undefined) ?? {
      changesNothing: false,
      timeoutMs: CALLS.defaultTimeoutMs,
      waits: "program",
    }
  );
}

/** The layouts the series generator offers, classic first. */
export const SERIES_LAYOUTS = LAYOUTS.filter((l) => l.seriesLabel !== "");
/** The layouts the workshop builds. */
export const WORKSHOP_LAYOUTS = LAYOUTS.filter((l) => l.workshopLabel !== "");
/** The class level folders, in table order. */
export const SCHOOL_LEVEL_FOLDERS = LEVELS.filter((l) => l.school).map((l) => l.folder);
