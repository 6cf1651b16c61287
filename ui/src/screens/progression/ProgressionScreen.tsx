// "Progression": the baskets of templates of a class's school periods, the simulation of their
// spread over the sessions, and the bulk generation, compilation and retention of a period.
import { templatesOfLevel, templatesOfTechno } from "../../lib/techno";
import { BasketPane } from "./BasketPane";
import { NoBase } from "./bulk";
import { ProgressionDialogs } from "./dialogs";
import { GenerationTab } from "./GenerationTab";
import { slashed } from "./model";
import { SimulationPane } from "./SimulationPane";
import { TemplatesPane } from "./TemplatesPane";
import { ChooseBar, DefaultProgression, PeriodTabs } from "./toolbar";
import { useProgression } from "./useProgression";
import "./progression.css";

export default function ProgressionScreen() {
  const state = useProgression();
  const { base, ch, set, loaded, loading, period, basket, params, techno, baseLevel, templates, counts, sim, perSession, targetViews } = state;
  const { setBasket, setParams, setDialog, saveNow, whenSaved, runSimulation, openSimulation, openRetention, target, hasDefault, applyDefault } = state;

  if (!base) return <NoBase title="Progression" />;

  return (
    <div className="screen prog">
      <header className="screen-header">
        <h1>Progression</h1>
        <p>Paniers de templates par période, simulation de la rétention et génération en lot.</p>
      </header>
      <ChooseBar state={state} />

      {loading && <p className="muted">Chargement des périodes et templates...</p>}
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
      <ProgressionDialogs state={state} />
    </div>
  );
}
