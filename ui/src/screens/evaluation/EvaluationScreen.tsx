// "Évaluation": class tests built from the questions already generated, their results, the
// analysis of a test and of a class over time, the period report and the reinforcement basket.
import { useState } from "react";
import { refresh } from "../../lib/events";
import { kept, useKeptField } from "../../lib/kept";
import { usePrefs } from "../../lib/store";
import { NoBase } from "../progression/bulk";
import { AnalysisTab } from "./AnalysisTab";
import { CreateDialog } from "./dialogs";
import { ListTab } from "./ListTab";
import { classLabeller, evaluationLevel, type EvalQuestion } from "./model";
import { ReinforcementTab } from "./ReinforcementTab";
import { ReportTab } from "./ReportTab";
import { useEvaluationList } from "./useEvaluationList";
import "./evaluation.css";

type Tab = "list" | "analysis" | "report" | "reinforcement";
const TABS: { id: Tab; label: string }[] = [
  { id: "list", label: "Liste" },
  { id: "analysis", label: "Analyse" },
  { id: "report", label: "Rapport" },
  { id: "reinforcement", label: "Renforcement" },
];

// What lasts while the application runs.
interface EvalWork {
  tab: Tab;
  selected: string;
  classFilter: string;
  levelFilter: string;
  text: string;
}
const work = kept<EvalWork>("evaluation", () => ({ tab: "list", selected: "", classFilter: "", levelFilter: "", text: "" }));

export default function EvaluationScreen() {
  const paths = usePrefs((p) => p.paths);
  const base = paths.generatedBasePath;
  const [tab, setTab] = useKeptField(work, "tab");
  const [selected, setSelected] = useKeptField(work, "selected");
  const [classFilter, setClassFilter] = useKeptField(work, "classFilter");
  const [levelFilter, setLevelFilter] = useKeptField(work, "levelFilter");
  const [text, setText] = useKeptField(work, "text");
  const { list, classes, reload } = useEvaluationList(base, paths);
  const [creating, setCreating] = useState<{ classe: string; questions?: EvalQuestion[] } | null>(null);

  if (!base) return <NoBase title="Évaluation" />;

  // A test's level is its class's level in the planning (a test stored earlier under a class-named
  // folder, "6a", is a test of level "6eme"); the stored folder only for a class the planning lacks.
  const levelOf = evaluationLevel(classes);
  const shown = list.filter(
    (e) => (!classFilter || e.classe === classFilter) && (!levelFilter || levelOf(e) === levelFilter) && (!text || `${e.id} ${e.classe} ${levelOf(e)}`.toLowerCase().includes(text.toLowerCase())),
  );
  const classNames = [...new Set([...classes.map((c) => c.id), ...list.map((e) => e.classe)])].sort();
  const levels = [...new Set(list.map(levelOf))].sort();
  // Classes are chosen by id and read by the planning's label ("6e B" for "6e-b").
  const labelOf = classLabeller(classes);

  return (
    <div className="screen eval">
      <header className="screen-header">
        <h1>Évaluation</h1>
        <p>Évaluations de classe à partir des questions générées.</p>
        <span className="spacer" />
        <button className="btn primary" onClick={() => (setTab("list"), setCreating({ classe: classFilter }))}>
          Créer une évaluation
        </button>
      </header>
      <div className="tabs" role="tablist">
        {TABS.map((t) => (
          <button key={t.id} role="tab" className="tab" aria-selected={tab === t.id} onClick={() => setTab(t.id)}>
            {t.label}
          </button>
        ))}
      </div>
      {tab === "list" && (
        <ListTab
          base={base}
          list={shown}
          classNames={classNames}
          classes={classes}
          labelOf={labelOf}
          levels={levels}
          filters={{ classFilter, levelFilter, text }}
          setFilters={{ setClassFilter, setLevelFilter, setText }}
          selected={selected}
          setSelected={setSelected}
          reload={reload}
          showAnalysis={() => setTab("analysis")}
        />
      )}
      {tab === "analysis" && <AnalysisTab base={base} selected={list.find((e) => e.id === selected) ?? null} classNames={classNames} labelOf={labelOf} classFilter={classFilter} />}
      {tab === "report" && <ReportTab base={base} classNames={classNames} labelOf={labelOf} classFilter={classFilter} />}
      {tab === "reinforcement" && <ReinforcementTab base={base} classNames={classes.map((c) => c.id)} labelOf={labelOf} classFilter={classFilter} onGenerate={(c, questions) => (setTab("list"), setCreating({ classe: c, questions }))} />}
      {creating && (
        <CreateDialog
          base={base}
          classes={classes}
          initialClass={creating.classe}
          initialQuestions={creating.questions}
          onClose={() => setCreating(null)}
          onCreated={(ev) => {
            setCreating(null);
            setSelected(ev.id);
            refresh("evaluations");
          }}
        />
      )}
    </div>
  );
}
