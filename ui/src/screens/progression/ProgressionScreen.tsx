// "Progression": the baskets of templates of a class's school periods, the simulation of their
// spread over the sessions, and the bulk generation, compilation and retention of a period.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useSession } from "../../app/session";
import { onRefresh } from "../../lib/events";
import { call, errorText, userMessage } from "../../lib/invoke";
import { useKept } from "../../lib/kept";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { templatesOfLevel, templatesOfTechno } from "../../lib/techno";
import { RetentionCurve, Bar } from "../../components/charts/RetentionCurve";
import { RemarkForm, type RemarkTemplate } from "../../components/RemarkForm";
import { assetUrl, Modal } from "../generator/shared";
import { readPlanning, type PlanningDoc } from "../planning/model";
import { CompileDialog, GenerateDialog, NoBase, type BulkTarget } from "./bulk";
import {
  band,
  defaultParams,
  basketThemes,
  hasAdvanced,
  levelOfClass,
  loadGauge,
  oneDecimal,
  paramsToSend,
  periodRecords,
  planningBase,
  plural,
  readAnalysis,
  readParams,
  searchGroups,
  groupTemplates,
  shortDay,
  silentSimulationError,
  slashed,
  templateId,
  templateLabel,
  templatesFolder,
  themesNeeded,
  withAdvanced,
  withoutAdvanced,
  withWeight,
  defaultBaskets,
  defaultKey,
  defaultNotice,
  type Analysis,
  type DefaultTable,
  type EngineParams,
  type SchoolPeriod,
  type SessionCounts,
  type TemplateItem,
} from "./model";
import { RetentionView } from "./RetentionView";
import { choice, openGenerator } from "./state";
import "./progression.css";
import shippedDefaults from "../../../../resources/progressions/default.json";

const DEFAULT_TABLE: DefaultTable = shippedDefaults;

interface Loaded {
  classId: string;
  zone: string;
  year: string;
  saved: boolean;
  periods: SchoolPeriod[];
  baskets: string[][];
  params: (EngineParams | null)[];
}

type Dialog =
  | { kind: "simulation"; analysis: Analysis | null; loading: boolean }
  | { kind: "generate"; target: BulkTarget }
  | { kind: "compile"; target: BulkTarget }
  | { kind: "retention"; analysis: Analysis | null; loading: boolean }
  | { kind: "preview"; template: TemplateItem }
  | { kind: "remark"; template: TemplateItem }
  | { kind: "advanced"; id: string; name: string }
  | { kind: "default"; wholeYear: boolean; baskets: string[][] }
  | null;

export default function ProgressionScreen() {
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
  const [sim, setSim] = useState<{ analysis: Analysis | null; error: string | null; running: boolean }>({ analysis: null, error: null, running: false });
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
  const basket = loaded?.baskets[ch.periodIndex] ?? [];
  const params = loaded?.params[ch.periodIndex] ?? defaultParams();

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

  const setBasket = (ids: string[]) => {
    setLoaded((l) => l && { ...l, baskets: l.baskets.map((b, i) => (i === ch.periodIndex ? ids : b)) });
    latest.current = latest.current && { ...latest.current, baskets: latest.current.baskets.map((b, i) => (i === ch.periodIndex ? ids : b)) };
    scheduleSave();
  };
  /** The built-in default progression for this period or the whole year, after a confirmation
   *  when a basket it replaces is not empty. */
  const applyDefault = (wholeYear: boolean, confirmed = false) => {
    const l = latest.current;
    const all = l && defaultBaskets(DEFAULT_TABLE, ch.level, techno ?? null, templates ?? [], l.periods.length);
    if (!l || !all) return;
    const next = l.baskets.map((b, i) => (wholeYear || i === ch.periodIndex ? all[i] : b));
    const replaced = l.baskets.some((b, i) => (wholeYear || i === ch.periodIndex) && b.length > 0);
    if (replaced && !confirmed) return setDialog({ kind: "default", wholeYear, baskets: next });
    setDialog(null);
    setLoaded((x) => x && { ...x, baskets: next });
    latest.current = { ...l, baskets: next };
    scheduleSave();
    const found = wholeYear ? all.reduce((n, b) => n + b.length, 0) : all[ch.periodIndex].length;
    notify("success", defaultNotice(found, wholeYear));
  };
  const setParams = (p: EngineParams) => {
    setLoaded((l) => l && { ...l, params: l.params.map((x, i) => (i === ch.periodIndex ? p : x)) });
    latest.current = latest.current && { ...latest.current, params: latest.current.params.map((x, i) => (i === ch.periodIndex ? p : x)) };
    paramsDirty.current = true;
  };

  // ---- simulation: 600 ms after a change of the class, the period, the basket or the parameters.
  const simulate = useCallback(async (): Promise<Analysis | null> => {
    const l = latest.current;
    if (!l) return null;
    const p = l.params[ch.periodIndex] ?? defaultParams();
    const raw = await call("simulate_progression_batch", { generatedBase: base, classId: l.classId, periodIndex: ch.periodIndex, params: paramsToSend(p, perSession), templatesFolder: folder });
    return readAnalysis(raw);
  }, [base, ch.periodIndex, perSession, folder]);

  const runSimulation = useCallback(() => {
    setSim((s) => ({ ...s, running: true }));
    simulate().then(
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
  useEffect(() => {
    if (!loaded || basket.length === 0) return setSim({ analysis: null, error: null, running: false });
    const id = setTimeout(() => whenSaved(runSimulation), 600);
    return () => clearTimeout(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded?.classId, ch.periodIndex, basketKey, paramsKey, runSimulation]);

  // ---- bulk
  const target = (c: SessionCounts): BulkTarget => ({
    classId: ch.classId,
    classLabel: cls?.label ?? ch.classId,
    periodIndex: ch.periodIndex,
    periodLabel: period?.label || `Période ${ch.periodIndex + 1}`,
    start: period?.start ?? "",
    end: period?.end ?? "",
    counts: c,
  });

  async function openSimulation(failure: string) {
    setDialog({ kind: "simulation", analysis: null, loading: true });
    try {
      setDialog({ kind: "simulation", analysis: await simulate(), loading: false });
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

  // ---- view
  if (!base) return <NoBase title="Progression" />;

  return (
    <div className="screen prog">
      <header className="screen-header">
        <h1>Progression</h1>
        <p>Paniers de templates par période, simulation de la rétention et génération en lot.</p>
      </header>
      <div className="row prog-choose">
        <label className="field">
          <span>Niveau</span>
          <select aria-label="Niveau" value={ch.level} onChange={(e) => set({ level: e.target.value, classId: "", periodIndex: 0 })}>
            <option value="">—</option>
            {levels.map((l) => (
              <option key={l.id} value={l.id}>
                {l.label}
                {l.techno ? " (techno)" : ""}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>Classe</span>
          <select aria-label="Classe" value={ch.classId} disabled={!ch.level} onChange={(e) => set({ classId: e.target.value, periodIndex: 0 })}>
            <option value="">—</option>
            {classes.map(([id, c]) => (
              <option key={id} value={id}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        {ch.level && classes.length === 0 && <span className="muted">Aucune classe pour ce niveau</span>}
        {loaded && (
          <>
            <label className="field">
              <span>Zone</span>
              <select aria-label="Zone" value={loaded.zone} onChange={(e) => void loadClass(loaded.classId, { zone: e.target.value, year: loaded.year }).then(scheduleSave)}>
                {["A", "B", "C"].map((z) => (
                  <option key={z}>{z}</option>
                ))}
              </select>
            </label>
            <label className="field">
              <span>Année scolaire</span>
              <select aria-label="Année scolaire" value={loaded.year} onChange={(e) => void loadClass(loaded.classId, { zone: loaded.zone, year: e.target.value }).then(scheduleSave)}>
                {[...new Set([loaded.year, ...years])].map((y) => (
                  <option key={y}>{y}</option>
                ))}
              </select>
            </label>
          </>
        )}
      </div>

      {loading && <p className="muted">Chargement des périodes et templates...</p>}
      {loaded && !loading && loaded.periods.length === 0 && (
        <p className="alert info">
          Aucune période scolaire disponible pour Zone {loaded.zone} — {loaded.year}.
        </p>
      )}
      {loaded && loaded.periods.length > 0 && (
        <>
          <div className="prog-periods" role="tablist" aria-label="Périodes">
            {loaded.periods.map((p, i) => (
              <button key={i} role="tab" aria-selected={i === ch.periodIndex} className="prog-period" onClick={() => set({ periodIndex: i })}>
                <strong>{p.label || `Période ${i + 1}`}</strong>
                <small>
                  {slashed(p.start)} → {slashed(p.end)}
                </small>
                <small>{loaded.baskets[i]?.length ?? 0} template(s)</small>
              </button>
            ))}
          </div>
          <DefaultProgression available={defaultKey(DEFAULT_TABLE, ch.level, techno ?? null) !== null} onApply={(wholeYear) => applyDefault(wholeYear)} />
          {period && (
            <section className="card prog-period-card">
              <h2>{period.label || `Période ${ch.periodIndex + 1}`}</h2>
              <p className="desc">
                {slashed(period.start)} → {slashed(period.end)}
                {period.vacationAfter ? ` | Vacances : ${period.vacationAfter}` : ""} · Zone {loaded.zone} — {loaded.year}
              </p>
              <div className="tabs" role="tablist">
                <button role="tab" className="tab" aria-selected={ch.tab === "selection"} onClick={() => set({ tab: "selection" })}>
                  Sélection ({basket.length})
                </button>
                <button role="tab" className="tab" aria-selected={ch.tab === "generation"} onClick={() => set({ tab: "generation" })}>
                  Génération
                </button>
              </div>
              {ch.tab === "selection" ? (
                <div className="prog-panes">
                  <TemplatesPane
                    templates={templates}
                    level={baseLevel}
                    forClass={(all) => (techno ? templatesOfTechno(all, techno) : templatesOfLevel(all, baseLevel))}
                    basket={basket}
                    setBasket={setBasket}
                    onPreview={(t) => setDialog({ kind: "preview", template: t })}
                    onRemark={(t) => setDialog({ kind: "remark", template: t })}
                  />
                  <BasketPane
                    basket={basket}
                    templates={templates ?? []}
                    sessions={counts?.totalSessions ?? null}
                    perSession={perSession}
                    targetViews={targetViews}
                    analysis={sim.analysis}
                    params={params}
                    setParams={setParams}
                    setBasket={setBasket}
                    onPreview={(t) => setDialog({ kind: "preview", template: t })}
                    onAdvanced={(id, name) => setDialog({ kind: "advanced", id, name })}
                  />
                  <SimulationPane saved={loaded.saved} basket={basket} sim={sim} onRun={() => whenSaved(runSimulation)} />
                </div>
              ) : (
                <GenerationTab
                  basket={basket}
                  counts={counts}
                  onGenerate={() => void saveNow("Échec de la sauvegarde").then((ok) => { if (ok) void openSimulation("Échec de la simulation"); })}
                  onCompile={() => counts && setDialog({ kind: "compile", target: target(counts) })}
                  onRetention={() => void openRetention()}
                />
              )}
            </section>
          )}
        </>
      )}

      {dialog?.kind === "simulation" && (
        <Modal title={`Simulation — ${period?.label ?? ""}`} onClose={closeDialog} wide>
          <p>
            <span className="tag yellow">SIMULATION</span> <span className="muted">Aperçu de la génération — aucune session créée</span>
          </p>
          {dialog.loading ? <div className="spinner" aria-label="Simulation" /> : dialog.analysis && <RetentionView analysis={dialog.analysis} basket={basket} perSession={perSession} />}
          <div className="actions">
            <button className="btn" onClick={() => void openSimulation("Échec du rechargement de la simulation")}>
              Relancer la simulation
            </button>
            <button className="btn primary" disabled={dialog.loading} onClick={() => void confirmGenerate()}>
              Confirmer et générer
            </button>
          </div>
        </Modal>
      )}
      {dialog?.kind === "generate" && <GenerateDialog target={dialog.target} params={paramsToSend(params, perSession)} onClose={closeDialog} onDone={afterBulk} />}
      {dialog?.kind === "compile" && <CompileDialog target={dialog.target} onClose={closeDialog} onDone={afterBulk} />}
      {dialog?.kind === "retention" && (
        <Modal title={`Analyse de rétention — ${period?.label ?? ""}`} onClose={closeDialog} wide>
          {dialog.loading ? (
            <div className="spinner" aria-label="Analyse" />
          ) : dialog.analysis ? (
            <RetentionView analysis={dialog.analysis} basket={basket} perSession={perSession} onOpenSession={openSession} />
          ) : (
            <p className="muted">Aucune analyse disponible pour cette période.</p>
          )}
          <div className="actions">
            <button className="btn" onClick={closeDialog}>
              Fermer
            </button>
            <button className="btn primary" disabled={dialog.loading} onClick={() => void openRetention(true)}>
              {dialog.analysis ? "Recalculer" : "Calculer l'analyse"}
            </button>
          </div>
        </Modal>
      )}
      {dialog?.kind === "default" && (
        <Modal title="Remplacer les paniers existants ?" onClose={closeDialog}>
          <p>
            {dialog.wholeYear
              ? "Les paniers de toute l'année seront remplacés par la progression par défaut. Cette action ne peut pas être annulée."
              : "Le panier de cette période sera remplacé par la progression par défaut. Cette action ne peut pas être annulée."}
          </p>
          <div className="actions">
            <button className="btn" onClick={closeDialog}>
              Annuler
            </button>
            <button className="btn primary" onClick={() => applyDefault(dialog.wholeYear, true)}>
              Remplacer
            </button>
          </div>
        </Modal>
      )}
      {dialog?.kind === "remark" && <RemarkForm template={remarkTemplate(dialog.template)} source="progression" onClose={closeDialog} />}
      {dialog?.kind === "preview" && <PreviewDialog template={dialog.template} previewsDir={paths.previewsBasePath} onClose={closeDialog} />}
      {dialog?.kind === "advanced" && (
        <AdvancedDialog
          id={dialog.id}
          name={dialog.name}
          params={params}
          dates={counts?.sessionDates ?? []}
          onApply={(p) => {
            setParams(p);
            closeDialog();
          }}
          onClose={closeDialog}
        />
      )}
    </div>
  );
}

function DefaultProgression({ available, onApply }: { available: boolean; onApply: (wholeYear: boolean) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="row prog-default">
      <button
        className="btn small"
        disabled={!available}
        title={available ? undefined : "Aucune progression par defaut pour ce niveau"}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        Progression par défaut
      </button>
      {!available && <span className="small muted">Aucune progression par defaut pour ce niveau</span>}
      {available && open && (
        <>
          <button className="btn small ghost" onClick={() => (setOpen(false), onApply(false))}>
            Pour cette période
          </button>
          <button className="btn small ghost" onClick={() => (setOpen(false), onApply(true))}>
            Pour toute l'année
          </button>
        </>
      )}
    </div>
  );
}

function TemplatesPane({
  templates,
  level,
  forClass,
  basket,
  setBasket,
  onPreview,
  onRemark,
}: {
  templates: TemplateItem[] | null;
  level: string;
  forClass: (all: TemplateItem[]) => TemplateItem[];
  basket: string[];
  setBasket: (ids: string[]) => void;
  onPreview: (t: TemplateItem) => void;
  onRemark: (t: TemplateItem) => void;
}) {
  const [query, setQuery] = useState("");
  const [chip, setChip] = useState<string | null>(null);
  useEffect(() => setChip(null), [level]);
  const mine = useMemo(() => forClass(templates ?? []), [templates, forClass]);
  const groups = useMemo(() => groupTemplates(mine, level), [mine, level]);
  const chips = useMemo(() => {
    const m = new Map<string, number>();
    for (const g of groups) m.set(g.level, (m.get(g.level) ?? 0) + g.templates.length);
    return [...m.entries()];
  }, [groups]);
  const activeChip = chip ?? (chips.some(([l]) => l === level) ? level : null);
  const shown = searchGroups(activeChip && chips.length > 1 ? groups.filter((g) => g.level === activeChip) : groups, query);
  const results = shown.reduce((n, g) => n + g.templates.length, 0);
  const inBasket = new Set(basket);
  const toggle = (ids: string[], on: boolean) => setBasket(on ? [...basket, ...ids.filter((id) => !inBasket.has(id))] : basket.filter((id) => !ids.includes(id)));

  return (
    <div className="prog-pane" aria-label="Templates disponibles">
      <h3>Templates disponibles</h3>
      {chips.length > 1 && (
        <div className="chips">
          {chips.map(([l, n]) => (
            <button key={l} className={`chip ${activeChip === l ? "on" : ""}`} aria-pressed={activeChip === l} onClick={() => setChip(l)}>
              {l} ({n})
            </button>
          ))}
        </div>
      )}
      <input aria-label="Rechercher un template" placeholder="Rechercher un template…" value={query} onChange={(e) => setQuery(e.target.value)} />
      {query.trim() && (
        <p className="small muted">
          {results > 0 ? (
            `${results} résultat(s)`
          ) : (
            <>
              Aucun template pour « {query} »{" "}
              <button className="btn small ghost" onClick={() => setQuery("")}>
                Effacer
              </button>
            </>
          )}
        </p>
      )}
      {templates === null ? (
        <div className="spinner" />
      ) : templates.length === 0 ? (
        <p className="muted">Aucun template disponible. Vérifiez le dossier de templates.</p>
      ) : groups.length === 0 ? (
        <p className="muted">Aucun template pour les niveaux sélectionnés.</p>
      ) : (
        shown.map((g) => {
          const ids = g.templates.map(templateId);
          const count = ids.filter((id) => inBasket.has(id)).length;
          return (
            <div key={`${g.level}/${g.theme}`} className="prog-group">
              <div className="row prog-group-head">
                <strong>
                  {g.level} · {g.theme}
                </strong>
                <span className="small muted">
                  {count}/{ids.length}
                </span>
                <span className="spacer" />
                <button className="btn small ghost" onClick={() => toggle(ids, count < ids.length)}>
                  {count < ids.length ? "Tout ajouter" : "Tout retirer"}
                </button>
              </div>
              {g.templates.map((t) => {
                const id = templateId(t);
                return (
                  <div key={id} className="row prog-template">
                    <label className="row">
                      <input type="checkbox" checked={inBasket.has(id)} onChange={(e) => toggle([id], e.target.checked)} aria-label={t.name} />
                      {templateLabel(t.name)}
                    </label>
                    <span className="spacer" />
                    <button className="btn small ghost" onClick={() => onPreview(t)} aria-label={`Aperçu ${t.name}`}>
                      Aperçu
                    </button>
                    <button className="btn small ghost" onClick={() => onRemark(t)} title="Signaler un problème" aria-label={`Signaler un problème ${t.name}`}>
                      Signaler un problème
                    </button>
                  </div>
                );
              })}
            </div>
          );
        })
      )}
    </div>
  );
}

function BasketPane({
  basket,
  templates,
  sessions,
  perSession,
  targetViews,
  analysis,
  params,
  setParams,
  setBasket,
  onPreview,
  onAdvanced,
}: {
  basket: string[];
  templates: TemplateItem[];
  sessions: number | null;
  perSession: number;
  targetViews: number;
  analysis: Analysis | null;
  params: EngineParams;
  setParams: (p: EngineParams) => void;
  setBasket: (ids: string[]) => void;
  onPreview: (t: TemplateItem) => void;
  onAdvanced: (id: string, name: string) => void;
}) {
  // The engine spreads q = questions per session over the sessions, aiming at t views: the gauge
  // counts with the same q and t, so it agrees with the simulation beside it.
  const gauge = loadGauge(basket.length, sessions, perSession, targetViews);
  const themes = basketThemes(basket, analysis);
  const byId = new Map(templates.map((t) => [templateId(t), t]));
  return (
    <div className="prog-pane" aria-label="Panier">
      <div className="row">
        <h3>Panier ({basket.length})</h3>
        <span className="spacer" />
        <button className="btn small ghost" disabled={basket.length === 0} onClick={() => setBasket([])}>
          Tout retirer
        </button>
      </div>
      <div className={`prog-gauge ${gauge.tone}`}>
        <div className="progress">
          <div style={{ width: `${gauge.fill}%` }} />
        </div>
        <span className="small">{gauge.text}</span>
      </div>
      {basket.length > 0 && themes < themesNeeded(perSession) && (
        <p className="alert info small">
          Seulement {themes} thème(s) différent(s). Minimum recommandé : {themesNeeded(perSession)}.
        </p>
      )}
      {basket.length === 0 && <p className="muted">Aucun template sélectionné pour cette période</p>}
      {basket.map((id) => {
        const t = byId.get(id);
        const name = t?.name ?? templateLabel(id);
        const w = params.template_weights[id] ?? 1;
        return (
          <div key={id} className="prog-basket-item">
            <div className="row">
              <strong>{templateLabel(name)}</strong>
              <span className="spacer" />
              {t && (
                <button className="btn small ghost" onClick={() => onPreview(t)}>
                  Aperçu
                </button>
              )}
              <button className={`btn small ghost ${hasAdvanced(params, id) ? "custom" : ""}`} onClick={() => onAdvanced(id, name)}>
                Paramètres avancés{hasAdvanced(params, id) ? " •" : ""}
              </button>
              <button className="btn small ghost danger" onClick={() => setBasket(basket.filter((x) => x !== id))} aria-label={`Retirer du panier ${name}`}>
                Retirer du panier
              </button>
            </div>
            <label className="row small">
              Poids ×{w.toFixed(2)}
              <input type="range" min={0.25} max={3} step={0.25} value={w} aria-label={`Poids ${name}`} onChange={(e) => setParams(withWeight(params, id, Number(e.target.value)))} />
            </label>
          </div>
        );
      })}
    </div>
  );
}

function SimulationPane({ saved, basket, sim, onRun }: { saved: boolean; basket: string[]; sim: { analysis: Analysis | null; error: string | null; running: boolean }; onRun: () => void }) {
  const a = sim.analysis;
  const d = a?.diagnostics;
  const mean = a ? Math.round(a.avg_retention * 100) : 0;
  const b = band(mean);
  const maxOcc = Math.max(1, ...(d?.templates ?? []).map((t) => t.occurrences));
  return (
    <div className="prog-pane" aria-label="Simulation">
      <div className="row">
        <h3>Simulation</h3>
        {a && (
          <>
            <span className={`retention-mean ${b.tone}`}>{mean}%</span>
            <span className={`tag ${b.tone}`}>{b.label}</span>
          </>
        )}
        <span className="spacer" />
        <button className="btn small" disabled={basket.length === 0 || sim.running} onClick={onRun}>
          Re-simuler
        </button>
      </div>
      {!saved && basket.length === 0 ? (
        <p className="muted">Aucune progression configurée pour cette classe. Choisissez une zone et une année scolaire, puis chargez les périodes pour commencer.</p>
      ) : basket.length === 0 ? (
        <p className="muted">Sélectionnez des templates pour simuler</p>
      ) : sim.error ? (
        <p className="alert error small">Simulation : {sim.error}</p>
      ) : !a ? (
        <p className="muted">Simulation en attente...</p>
      ) : (
        <>
          <RetentionCurve points={a.daily_avg_retention} title="Rétention moyenne globale" />
          {d && (
            <div className="prog-diag">
              <h4>Diagnostic panier</h4>
              <table>
                <thead>
                  <tr>
                    <th>Template</th>
                    <th>Occ.</th>
                    <th>Moy.</th>
                    <th>Cib.</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {d.templates.map((t) => (
                    <tr key={t.template_id}>
                      <td>{templateLabel(t.template_name || t.template_id)}</td>
                      <td>
                        <Bar value={t.occurrences} max={maxOcc} /> {t.occurrences}×
                      </td>
                      <td>{oneDecimal(t.avg_gap)}</td>
                      <td>{oneDecimal(t.target_gap)}</td>
                      <td className="tone-red">{t.same_session_repeats > 0 ? `!${t.same_session_repeats}` : ""}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
              <p className="small">
                {d.distinct_themes} thème(s) · {d.total_same_session_repeats} {d.total_same_session_repeats > 1 ? "répétitions" : "répétition"}/séance
              </p>
              {d.theme_warning && <p className="small tone-yellow">{d.theme_warning}</p>}
              {d.underfilled_sessions > 0 && (
                <p className="small tone-yellow">
                  {d.underfilled_sessions} {plural(d.underfilled_sessions, "séance")} {plural(d.underfilled_sessions, "sous-remplie")} — des templates ne sont pas encore disponibles à ces dates.
                </p>
              )}
              <p className="small muted">Occ. = occurrences · Moy. = écart moyen (séances) · Cib. = écart cible</p>
            </div>
          )}
        </>
      )}
    </div>
  );
}

function GenerationTab({ basket, counts, onGenerate, onCompile, onRetention }: { basket: string[]; counts: SessionCounts | null; onGenerate: () => void; onCompile: () => void; onRetention: () => void }) {
  const generated = counts?.generatedSessions ?? 0;
  const next = generated === 0 ? 1 : generated > (counts?.compiledSessions ?? 0) ? 2 : 3;
  return (
    <div className="prog-generation">
      <p>
        {basket.length} {plural(basket.length, "template")} {plural(basket.length, "sélectionné")}.
        {counts && ` ${counts.totalSessions} sessions planifiees, ${counts.generatedSessions} generees, ${counts.compiledSessions} compilees.`}
      </p>
      <div className="prog-steps">
        <div className={`prog-step ${next === 1 ? "next" : ""}`}>
          <button className="btn primary" disabled={basket.length === 0} onClick={onGenerate}>
            1 · Générer
          </button>
          {basket.length === 0 && <small>Ajoutez au moins un template à cette période pour pouvoir générer.</small>}
        </div>
        <div className={`prog-step ${next === 2 ? "next" : ""}`}>
          <button className="btn" disabled={generated === 0} onClick={onCompile}>
            2 · Compiler
          </button>
          {generated === 0 && <small>Aucune séance générée à compiler. Lancez d'abord « Générer ».</small>}
        </div>
        <div className={`prog-step ${next === 3 ? "next" : ""}`}>
          <button className="btn" disabled={generated === 0} onClick={onRetention}>
            3 · Courbe d'oubli
          </button>
          {generated === 0 && <small>Aucune séance générée. Générez d'abord les sessions pour afficher la courbe.</small>}
        </div>
      </div>
      <p className="small muted">
        <strong>Progressif</strong> — Les modèles à variantes de choix progressent automatiquement au fil des séances (de la 1re à la dernière). Le contenu est figé à la génération — la compilation produit les PDF depuis ce contenu figé, sans re-tirer.
      </p>
    </div>
  );
}

function remarkTemplate(t: TemplateItem): RemarkTemplate {
  return {
    name: t.name,
    displayName: templateLabel(t.name),
    relativePath: t.relativePath,
    path: t.path,
    theme: t.theme ?? "",
    versionCount: t.versionCount ?? 0,
    variableCount: t.variableCount ?? 0,
  };
}

function PreviewDialog({ template, previewsDir, onClose }: { template: TemplateItem; previewsDir: string; onClose: () => void }) {
  const [images, setImages] = useState<string[] | null>(null);
  const stem = (template.name.split(/[\\/]/).pop() ?? template.name).replace(/\.sty$/, "");
  useEffect(() => {
    if (!previewsDir) return;
    call<{ images?: string[] }>("check_template_preview", { templateStem: stem, previewsDir, templatePath: template.path }).then(
      (r) => setImages(r?.images ?? []),
      () => setImages([]),
    );
  }, [stem, previewsDir, template.path]);
  return (
    <Modal title={`Aperçu — ${templateLabel(template.name)}`} onClose={onClose} wide>
      {!previewsDir ? (
        <p className="muted">
          <strong>Aperçu non disponible</strong> Le dossier de previews n'est pas configuré. Vérifiez les paramètres.
        </p>
      ) : images === null ? (
        <div className="spinner" />
      ) : images.length === 0 ? (
        <p className="muted">
          <strong>Aperçu non disponible</strong> Compilez ce template dans la page Templates pour générer un aperçu.
        </p>
      ) : (
        <div className="prog-preview">
          {images.map((src, i) => (
            <figure key={src}>
              <img src={assetUrl(src)} alt={`Page ${i + 1}`} onError={(e) => ((e.currentTarget.parentElement as HTMLElement).dataset.broken = "1")} />
              <figcaption>Page {i + 1}</figcaption>
            </figure>
          ))}
        </div>
      )}
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Fermer
        </button>
      </div>
    </Modal>
  );
}

function AdvancedDialog({ id, name, params, dates, onApply, onClose }: { id: string; name: string; params: EngineParams; dates: string[]; onApply: (p: EngineParams) => void; onClose: () => void }) {
  const [spacing, setSpacing] = useState(params.template_spacing_overrides[id] ? String(params.template_spacing_overrides[id]) : "");
  const [from, setFrom] = useState(params.template_available_from[id] ?? "");
  return (
    <Modal title={`Paramètres — ${templateLabel(name)}`} onClose={onClose}>
      <label className="field">
        <span>Espacement cible (séances)</span>
        <input type="number" min={1} step={1} placeholder="Auto (calculé)" aria-label="Espacement cible (séances)" value={spacing} onChange={(e) => setSpacing(e.target.value)} />
        <small className="muted">Nombre de séances entre deux apparitions de ce template. Minimum 1.</small>
      </label>
      <label className="field">
        <span>Disponible à partir de</span>
        <select aria-label="Disponible à partir de" value={from} onChange={(e) => setFrom(e.target.value)}>
          <option value="">Début de période (défaut)</option>
          {dates.map((d) => (
            <option key={d} value={d}>
              {shortDay(d)}
            </option>
          ))}
        </select>
        <small className="muted">Ce template n'apparaîtra dans les séries qu'à partir de cette séance. Par défaut, dès le début de la période.</small>
      </label>
      <div className="actions">
        <button className="btn" onClick={() => onApply(withoutAdvanced(params, id))}>
          Réinitialiser
        </button>
        <button className="btn primary" onClick={() => onApply(withAdvanced(params, id, spacing, from))}>
          Appliquer
        </button>
      </div>
    </Modal>
  );
}
