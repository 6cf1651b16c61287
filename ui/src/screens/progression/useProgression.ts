// The progression screen's state and calls: the class and its periods loaded, the baskets and
// parameters saved 1.2 s after a change, the simulation rerun 600 ms after one, the dialog open.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSession } from "../../app/session";
import { onRefresh } from "../../lib/events";
import { shownLabel } from "../../lib/format";
import { call, errorText, userMessage } from "../../lib/invoke";
import { useKept } from "../../lib/kept";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { readPlanning, type PlanningDoc } from "../planning/model";
import type { BulkTarget } from "./bulk";
import {
  defaultParams,
  levelOfClass,
  paramsToSend,
  periodRecords,
  planningBase,
  readAnalysis,
  readParams,
  silentSimulationError,
  templatesFolder,
  defaultBaskets,
  defaultListed,
  defaultKey,
  defaultNotice,
  noDefaultNotice,
  type Analysis,
  type DefaultTable,
  type EngineParams,
  type SchoolPeriod,
  type SessionCounts,
  type TemplateItem,
} from "./model";
import { useStable } from "./stable";
import { choice, openGenerator } from "./state";
import shippedDefaults from "../../../../resources/progressions/default.json";

const DEFAULT_TABLE: DefaultTable = shippedDefaults;
const EMPTY_BASKET: string[] = [];

interface Loaded {
  classId: string;
  zone: string;
  year: string;
  saved: boolean;
  periods: SchoolPeriod[];
  baskets: string[][];
  params: (EngineParams | null)[];
}

export type Dialog =
  | { kind: "simulation"; analysis: Analysis | null; loading: boolean }
  | { kind: "generate"; target: BulkTarget }
  | { kind: "compile"; target: BulkTarget }
  | { kind: "retention"; analysis: Analysis | null; loading: boolean }
  | { kind: "preview"; template: TemplateItem }
  | { kind: "remark"; template: TemplateItem }
  | { kind: "advanced"; id: string; name: string }
  | { kind: "default"; wholeYear: boolean; baskets: string[][] }
  | null;

export interface SimulationState {
  analysis: Analysis | null;
  error: string | null;
  running: boolean;
}

export type Progression = ReturnType<typeof useProgression>;

export function useProgression() {
  const session = useSession();
  const paths = usePrefs((p) => p.paths);
  const ui = usePrefs((p) => p.ui);
  const dash = usePrefs((p) => p.dashboard);
  const perSession = dash.questionsPerSession || 3;
  const targetViews = dash.targetViewsPerTemplate || 7;
  const base = planningBase(paths);
  const folder = templatesFolder(paths);
  const ch = useKept(choice);
  const set = (patch: Partial<typeof ch>) => choice.set((c) => ({ ...c, ...patch }));

  const [planning, setPlanning] = useState<PlanningDoc | null>(null);
  const [templates, setTemplates] = useState<TemplateItem[] | null>(null);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [loading, setLoading] = useState(false);
  const [counts, setCounts] = useState<SessionCounts | null>(null);
  const [sim, setSim] = useState<SimulationState>({ analysis: null, error: null, running: false });
  const [dialog, setDialog] = useState<Dialog>(null);
  const [years, setYears] = useState<string[]>([]);

  const techno = ui.technoLevels.find((t) => t.id === ch.level);
  const baseLevel = techno ? techno.baseLevel : ch.level;
  const levels = [...ui.classLevels.map((l) => ({ id: l, label: l, techno: false })), ...ui.technoLevels.map((t) => ({ id: t.id, label: t.label, techno: true }))];
  const classes = useMemo(() => Object.entries(planning?.classes ?? {}).filter(([, c]) => c.level === ch.level || c.level === baseLevel), [planning, ch.level, baseLevel]);
  const cls = planning?.classes[ch.classId];

  // ---- loading
  const loadPlanning = useCallback(() => {
    if (!base) return;
    call("load_planning_config", { generatedBase: base }).then(
      (v) => setPlanning(readPlanning(v)),
      (e) => notify("error", `Erreur de chargement du planning : ${userMessage(e)}`),
    );
  }, [base]);
  useEffect(() => {
    loadPlanning();
    call<string[]>("get_available_school_years_cmd").then((y) => setYears(Array.isArray(y) ? y : []), () => undefined);
  }, [loadPlanning]);
  useEffect(() => {
    call<TemplateItem[]>("list_templates_multi", { folders: folder ? [folder] : [] }).then(
      (l) => setTemplates(Array.isArray(l) ? l : []),
      () => setTemplates([]),
    );
  }, [folder]);

  const loadClass = useCallback(
    async (classId: string, zoneYear?: { zone: string; year: string }) => {
      setLoading(true);
      try {
        const saved = (await call<{ zone: string; schoolYear: string; periods: { templateIds: string[]; simulationParams?: unknown }[] } | null>("load_progression_config", { generatedBase: base, classId })) ?? null;
        const zone = zoneYear?.zone ?? saved?.zone ?? dash.schoolZone ?? "A";
        const year = zoneYear?.year ?? saved?.schoolYear ?? dash.schoolYear ?? "2026-2027";
        const periods = (await call<SchoolPeriod[]>("get_school_periods_cmd", { zone, schoolYear: year })) ?? [];
        setLoaded((before) => ({
          classId,
          zone,
          year,
          saved: !!saved,
          periods,
          baskets: periods.map((_, i) => (zoneYear && before?.classId === classId ? before.baskets[i] : saved?.periods[i]?.templateIds) ?? []),
          params: periods.map((_, i) => (before?.classId === classId ? before.params[i] : readParams(saved?.periods[i]?.simulationParams)) ?? null),
        }));
      } catch (e) {
        notify("error", `Erreur de chargement de la progression : ${userMessage(e)}`);
      } finally {
        setLoading(false);
      }
    },
    [base, dash.schoolZone, dash.schoolYear],
  );
  // Parameters changed without a basket change since the last save: kept when the class or the
  // screen is left (they start no timer of their own).
  const paramsDirty = useRef(false);
  const saveRef = useRef<((failure: string) => Promise<boolean>) | null>(null);
  useEffect(() => {
    // The class shown until now is still the latest: its pending change is saved first.
    if (paramsDirty.current) void saveRef.current?.("Échec de la sauvegarde automatique");
    if (!ch.classId) return setLoaded(null);
    void loadClass(ch.classId);
  }, [ch.classId, loadClass]);

  const period = loaded?.periods[ch.periodIndex] ?? null;
  // Kept as they are between renders (the memoised panes compare them).
  const basket = loaded?.baskets[ch.periodIndex] ?? EMPTY_BASKET;
  const storedParams = loaded?.params[ch.periodIndex] ?? null;
  const params = useMemo(() => storedParams ?? defaultParams(), [storedParams]);

  const loadCounts = useCallback(() => {
    if (!ch.classId || !loaded?.saved) return setCounts(null);
    call<SessionCounts>("count_period_sessions", { generatedBase: base, classId: ch.classId, periodIndex: ch.periodIndex }).then(
      (c) => setCounts(c),
      () => setCounts(null),
    );
  }, [base, ch.classId, ch.periodIndex, loaded?.saved]);
  useEffect(() => loadCounts(), [loadCounts]);
  useEffect(() => onRefresh("database", loadCounts), [loadCounts]);

  // ---- saving: 1.2 s after the last basket change, or at once before a dialog.
  const latest = useRef(loaded);
  latest.current = loaded;
  const saveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const saving = useRef<Promise<boolean> | null>(null);
  const afterSave = useRef<(() => void)[]>([]);

  const saveNow = useCallback(
    async (failure: string): Promise<boolean> => {
      if (saveTimer.current) clearTimeout(saveTimer.current);
      saveTimer.current = null;
      const l = latest.current;
      if (!l) return false;
      paramsDirty.current = false;
      const run = (async () => {
        try {
          await call("save_progression_config", {
            generatedBase: base,
            classId: l.classId,
            zone: l.zone,
            schoolYear: l.year,
            periods: periodRecords(l.periods, l.baskets, l.params.map((p) => (p ? paramsToSend(p, perSession) : null))),
          });
          setLoaded((x) => (x && x.classId === l.classId ? { ...x, saved: true } : x));
          return true;
        } catch (e) {
          notify("error", `Échec de la sauvegarde de la configuration : ${userMessage(e) || "Erreur inconnue"}`);
          notify("error", failure);
          return false;
        }
      })();
      saving.current = run;
      const ok = await run;
      if (saving.current === run) saving.current = null;
      const waiting = afterSave.current.splice(0);
      waiting.forEach((f) => f());
      return ok;
    },
    [base, perSession],
  );
  const scheduleSave = () => {
    if (saveTimer.current) clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(() => void saveNow("Échec de la sauvegarde automatique"), 1200);
  };
  const whenSaved = (f: () => void) => {
    if (saveTimer.current || saving.current) afterSave.current.push(f);
    else f();
  };
  useEffect(
    () => () => {
      // Leaving the screen keeps a pending change.
      if (saveTimer.current || paramsDirty.current) void saveNow("Échec de la sauvegarde automatique");
    },
    [saveNow],
  );
  saveRef.current = saveNow;

  const setBasket = useStable((ids: string[]) => {
    setLoaded((l) => l && { ...l, baskets: l.baskets.map((b, i) => (i === ch.periodIndex ? ids : b)) });
    latest.current = latest.current && { ...latest.current, baskets: latest.current.baskets.map((b, i) => (i === ch.periodIndex ? ids : b)) };
    scheduleSave();
  });
  /** The built-in default progression for this period or the whole year, after a confirmation
   *  when a basket it replaces is not empty. */
  const applyDefault = (wholeYear: boolean, confirmed = false) => {
    const l = latest.current;
    const all = l && defaultBaskets(DEFAULT_TABLE, ch.level, techno ?? null, templates ?? [], l.periods.length);
    if (!l || !all) return;
    const found = wholeYear ? all.reduce((n, b) => n + b.length, 0) : all[ch.periodIndex].length;
    // No default list for this period (or year): the basket stays as it is.
    if (found === 0) return notify("warning", noDefaultNotice(wholeYear, defaultListed(DEFAULT_TABLE, ch.level, techno ?? null, l.periods.length, wholeYear ? null : ch.periodIndex)));
    const next = l.baskets.map((b, i) => (wholeYear || i === ch.periodIndex ? all[i] : b));
    const replaced = l.baskets.some((b, i) => (wholeYear || i === ch.periodIndex) && b.length > 0);
    if (replaced && !confirmed) return setDialog({ kind: "default", wholeYear, baskets: next });
    setDialog(null);
    setLoaded((x) => x && { ...x, baskets: next });
    latest.current = { ...l, baskets: next };
    scheduleSave();
    notify("success", defaultNotice(found, wholeYear));
  };
  const setParams = useStable((p: EngineParams) => {
    setLoaded((l) => l && { ...l, params: l.params.map((x, i) => (i === ch.periodIndex ? p : x)) });
    latest.current = latest.current && { ...latest.current, params: latest.current.params.map((x, i) => (i === ch.periodIndex ? p : x)) };
    paramsDirty.current = true;
  });

  // ---- simulation: 600 ms after a change of the class, the period, the basket or the parameters,
  // while the pane is shown. The pane draws the mean curve only: it asks the analysis without each
  // template's points (`curves: false`); the simulation dialog, which draws them, asks them all.
  const simulate = useCallback(async (curves: boolean): Promise<Analysis | null> => {
    const l = latest.current;
    if (!l) return null;
    const p = l.params[ch.periodIndex] ?? defaultParams();
    const args = { generatedBase: base, classId: l.classId, periodIndex: ch.periodIndex, params: paramsToSend(p, perSession), templatesFolder: folder };
    const raw = await call("simulate_progression_batch", curves ? args : { ...args, curves: false });
    return readAnalysis(raw);
  }, [base, ch.periodIndex, perSession, folder]);

  const runSimulation = useCallback(() => {
    setSim((s) => ({ ...s, running: true }));
    simulate(false).then(
      (analysis) => setSim({ analysis, error: null, running: false }),
      (e) => {
        const text = errorText(e);
        setSim({ analysis: null, error: silentSimulationError(text) ? null : text, running: false });
        if (!silentSimulationError(text)) notify("error", `Erreur de simulation : ${userMessage(e) || "Erreur inconnue"}`);
      },
    );
  }, [simulate]);

  const basketKey = basket.join("\n");
  const paramsKey = JSON.stringify(params);
  const paneShown = ch.tab === "selection";
  useEffect(() => {
    if (!loaded || basket.length === 0) return setSim({ analysis: null, error: null, running: false });
    if (!paneShown) return;
    // The simulation reads the saved basket: a change still waiting for its save is saved now, so the
    // pane follows a ticked box as soon as a weight move instead of after the save's own delay.
    const id = setTimeout(() => {
      if (saveTimer.current) void saveNow("Échec de la sauvegarde automatique");
      whenSaved(runSimulation);
    }, 600);
    return () => clearTimeout(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded?.classId, ch.periodIndex, basketKey, paramsKey, runSimulation, paneShown, saveNow]);

  // ---- bulk
  const target = (c: SessionCounts): BulkTarget => ({
    classId: ch.classId,
    classLabel: cls?.label ?? ch.classId,
    periodIndex: ch.periodIndex,
    periodLabel: shownLabel(period?.label) || `Période ${ch.periodIndex + 1}`,
    start: period?.start ?? "",
    end: period?.end ?? "",
    counts: c,
  });

  async function openSimulation(failure: string) {
    setDialog({ kind: "simulation", analysis: null, loading: true });
    try {
      setDialog({ kind: "simulation", analysis: await simulate(true), loading: false });
    } catch (e) {
      setDialog({ kind: "simulation", analysis: null, loading: false });
      notify("error", failure, userMessage(e));
    }
  }
  async function confirmGenerate() {
    setDialog(null);
    if (!(await saveNow("Échec de la sauvegarde"))) return;
    const c = await call<SessionCounts>("count_period_sessions", { generatedBase: base, classId: ch.classId, periodIndex: ch.periodIndex }).catch(() => counts);
    if (c) setDialog({ kind: "generate", target: target(c) });
  }
  async function openRetention(compute = false) {
    setDialog({ kind: "retention", analysis: null, loading: true });
    try {
      const raw = await call(compute ? "compute_retention_analysis" : "load_retention_analysis", { generatedBase: base, classId: ch.classId, periodIndex: ch.periodIndex });
      setDialog({ kind: "retention", analysis: readAnalysis(raw), loading: false });
    } catch (e) {
      setDialog({ kind: "retention", analysis: null, loading: false });
      notify("error", `Erreur du calcul de rétention : ${userMessage(e) || "Erreur inconnue"}`);
    }
  }
  const afterBulk = useCallback(() => {
    loadCounts();
    setDialog((d) => d);
  }, [loadCounts]);
  const closeDialog = useCallback(() => setDialog(null), []);
  const openSession = (date: string) => void openGenerator(session.navigate, { classId: ch.classId, label: cls?.label ?? ch.classId, level: cls?.level || levelOfClass(ch.classId) }, date);
  const hasDefault = defaultKey(DEFAULT_TABLE, ch.level, techno ?? null) !== null;

  return {
    base,
    paths,
    perSession,
    targetViews,
    ch,
    set,
    levels,
    classes,
    techno,
    baseLevel,
    years,
    templates,
    loaded,
    loading,
    loadClass,
    period,
    basket,
    params,
    counts,
    sim,
    dialog,
    setDialog,
    closeDialog,
    saveNow,
    scheduleSave,
    whenSaved,
    setBasket,
    setParams,
    hasDefault,
    applyDefault,
    runSimulation,
    target,
    openSimulation,
    confirmGenerate,
    openRetention,
    afterBulk,
    openSession,
  };
}
