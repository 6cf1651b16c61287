// The generator's work kept by the frame while the teacher is on another screen: the open
// series, its class, date, planning link, model override, chips, the last compilation and its
// pages. The series' unsaved changes are declared to the frame, which asks before the program
// closes.
import { kept } from "../../lib/kept";
import { prefStore } from "../../lib/store";
import { setUnsaved } from "../../lib/unsaved";
import type { SeriesSource } from "./classChoice";
import type { CompileView } from "./CompilePanel";
import type { PagesState } from "./pages";
import { saveSeries, type Series } from "./flow";
import { isModified, NO_SERIES, seriesReducer, todaySeriesDate, type Chip, type SeriesAction, type SeriesState } from "./series";
import { deps } from "./shared";

export interface Link {
  classId: string;
  label: string;
  manual: boolean;
}

export interface GeneratorWork {
  series: SeriesState;
  /** Number of saves so far: the history follows it. */
  saves: number;
  date: string;
  link: Link | null;
  override: string;
  chips: Record<number, Chip[]>;
  tab: "editor" | "preview";
  /** Null until the teacher picks one: the settings' default. */
  mode: "form" | "latex" | null;
  view: CompileView | null;
  pages: PagesState | null;
  /** The class whose series the open one is, when the browsed class's session reuses it. */
  source?: SeriesSource | null;
  /** A session another screen asked to open (class and date), loaded once the generator shows. */
  opening?: { classId: string; date: string } | null;
}

export const work = kept<GeneratorWork>("generator", () => ({
  series: NO_SERIES,
  saves: 0,
  date: todaySeriesDate(),
  link: null,
  override: "",
  chips: {},
  tab: "editor",
  mode: null,
  view: null,
  pages: null,
}));

export function dispatchSeries(a: SeriesAction): void {
  work.set((w) => ({ ...w, series: seriesReducer(w.series, a), saves: a.type === "saved" ? w.saves + 1 : w.saves }));
  declareUnsaved(work.get().series);
}

export const series: Series = { get: () => work.get().series, dispatch: dispatchSeries };

function declareUnsaved(s: SeriesState): void {
  setUnsaved(
    "generator",
    isModified(s)
      ? {
          what: "La série en cours",
          save: async () => {
            await saveSeries(deps, series, prefStore().get().paths.generatedBasePath);
          },
        }
      : null,
  );
}
