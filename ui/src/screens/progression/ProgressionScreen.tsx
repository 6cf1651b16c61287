// "Progression": the baskets of templates of a class's school periods, the simulation of their
// spread over the sessions, and the bulk generation, compilation and retention of a period.
import { useCallback, useMemo } from "react";
import { shownLabel } from "../../lib/format";
import { templatesOfLevel, templatesOfTechno } from "../../lib/techno";
import { BasketPane } from "./BasketPane";
import { NoBase } from "./bulk";
import { ProgressionDialogs } from "./dialogs";
import { GenerationTab } from "./GenerationTab";
import { basketThemes, slashed, type TemplateItem } from "./model";
import { SimulationPane } from "./SimulationPane";
import { TemplatesPane } from "./TemplatesPane";
import { ChooseBar, DefaultProgression, PeriodTabs } from "./toolbar";
import { useProgression } from "./useProgression";
import "./progression.css";

const NO_TEMPLATES: TemplateItem[] = [];

export default function ProgressionScreen() {
  const state = useProgression();
  const { base, ch, set, loaded, loading, period, basket, params, techno, baseLevel, templates, counts, sim, perSession, targetViews } = state;
  const { setBasket, setParams, setDialog, saveNow, whenSaved, runSimulation, openSimulation, openRetention, target, hasDefault, applyDefault } = state;
  // What the template and basket panes receive keeps its identity while only the simulation moves:
  // they are memoised, and a new answer redraws the simulation pane alone.
  const forClass = useCallback((all: TemplateItem[]) => (techno ? templatesOfTechno(all, techno) : templatesOfLevel(all, baseLevel)), [techno, baseLevel]);
  const onPreview = useCallback((t: TemplateItem) => setDialog({ kind: "preview", template: t }), [setDialog]);
  const onRemark = useCallback((t: TemplateItem) => setDialog({ kind: "remark", template: t }), [setDialog]);
  const onAdvanced = useCallback((id: string, name: string) => setDialog({ kind: "advanced", id, name }), [setDialog]);
  const themes = useMemo(() => basketThemes(basket, sim.analysis), [basket, sim.analysis]);

  if (!base) return <NoBase title="Progression" />;

  return (
    <div className="screen prog">
      <header className="screen-header">
        <h1>Progression</h1>
        <p>Paniers de templates par période, simulation de la rétention et génération en lot.</p>
      </header>
      <ChooseBar state={state} />

      {loading && <p className="muted">Chargement des périodes et templates...</p>}
      {!loading && !loaded && (
        // Nothing read yet for the choice shown: what to do first.
        <p className="alert info">
          {ch.classId
            ? "Aucune progression configurée pour cette classe. Choisissez une zone et une année scolaire, puis chargez les périodes pour commencer."
            : "Choisissez une classe pour configurer sa progression."}
        </p>
      )}
      {loaded && !loading && loaded.periods.length === 0 && (
        <p className="alert info">
          Aucune période scolaire disponible pour Zone {loaded.zone} — {loaded.year}.
        </p>
      )}
      {loaded && loaded.periods.length > 0 && (
        <>
          <PeriodTabs state={state} />
          <DefaultProgression available={hasDefault} onApply={(wholeYear) => applyDefault(wholeYear)} />
          {period && (
            <section className="card prog-period-card">
              <h2>{shownLabel(period.label) || `Période ${ch.periodIndex + 1}`}</h2>
              <p className="desc">
                {slashed(period.start)} → {slashed(period.end)}
                {period.vacationAfter ? ` | Vacances : ${shownLabel(period.vacationAfter)}` : ""} · Zone {loaded.zone} — {loaded.year}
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
                    forClass={forClass}
                    basket={basket}
                    setBasket={setBasket}
                    onPreview={onPreview}
                    onRemark={onRemark}
                  />
                  <BasketPane
                    basket={basket}
                    templates={templates ?? NO_TEMPLATES}
                    sessions={counts?.totalSessions ?? null}
                    perSession={perSession}
                    targetViews={targetViews}
                    themes={themes}
                    params={params}
                    setParams={setParams}
                    setBasket={setBasket}
                    onPreview={onPreview}
                    onAdvanced={onAdvanced}
                  />
                  <SimulationPane saved={loaded.saved} basket={basket} sim={sim} perSession={perSession} onRun={() => whenSaved(runSimulation)} />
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
      <ProgressionDialogs state={state} />
    </div>
  );
}
