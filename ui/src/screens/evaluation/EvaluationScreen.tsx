// "Évaluation": class tests built from the questions already generated, their results, the
// analysis of a test and of a class over time, the period report and the reinforcement basket.
import { useCallback, useEffect, useState } from "react";
import { onRefresh, refresh } from "../../lib/events";
import { call, userMessage } from "../../lib/invoke";
import { shownStatement, shownTheme } from "../../lib/format";
import { kept, useKeptField } from "../../lib/kept";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { Modal } from "../generator/shared";
import { NoBase } from "../progression/bulk";
import { fromIso, planningBase, slashed, toIso } from "../progression/model";
import { readPlanning } from "../planning/model";
import { BarChart } from "../../components/charts/ThemeCharts";
import { Timeline } from "../../components/charts/Timeline";
import { CreateDialog, ResultsDialog, SheetDialog, openPdf, type ClassChoice } from "./dialogs";
import { CUSTOM_PRESET, cut, originLabel, priorityLabel, rateTone, reportPresets, statusLabel, strengthLabel, successRate, weakBelow, type EvalQuestion, type EvalSummary, type Evaluation } from "./model";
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

export function Rate({ value }: { value: number | null | undefined }) {
  if (value === null || value === undefined) return <span className="muted">—</span>;
  const v = Math.round(value);
  return <span className={`eval-rate ${rateTone(v)}`}>{v}%</span>;
}

// Rates drawn as bars coloured by their band.
const TONE_COLOR: Record<string, string> = { good: "#10b981", middling: "#f59e0b", poor: "var(--err)" };
function Bars({ rows, label }: { rows: { name: string; rate: number }[]; label: string }) {
  const slices = rows.map((r) => ({ label: r.name, count: Math.round(r.rate), color: TONE_COLOR[rateTone(r.rate)] }));
  return <BarChart slices={slices} title={label} max={100} unit="%" legend={false} />;
}

export default function EvaluationScreen() {
  const paths = usePrefs((p) => p.paths);
  const base = paths.generatedBasePath;
  const [tab, setTab] = useKeptField(work, "tab");
  const [selected, setSelected] = useKeptField(work, "selected");
  const [classFilter, setClassFilter] = useKeptField(work, "classFilter");
  const [levelFilter, setLevelFilter] = useKeptField(work, "levelFilter");
  const [text, setText] = useKeptField(work, "text");
  const [list, setList] = useState<EvalSummary[]>([]);
  const [classes, setClasses] = useState<ClassChoice[]>([]);
  const [creating, setCreating] = useState<{ classe: string; questions?: EvalQuestion[] } | null>(null);

  const reload = useCallback(() => {
    if (!base) return;
    call<EvalSummary[]>("list_evaluations", { generatedBase: base }).then(
      (l) => setList(l ?? []),
      (e) => notify("error", "Impossible de charger les évaluations", userMessage(e)),
    );
  }, [base]);
  useEffect(() => reload(), [reload]);
  useEffect(() => onRefresh("evaluations", reload), [reload]);
  useEffect(() => {
    const pb = planningBase(paths);
    if (!pb) return;
    call("load_planning_config", { generatedBase: pb }).then(
      (v) => setClasses(Object.entries(readPlanning(v).classes).map(([id, c]) => ({ id, label: c.label || id, techno: /techno/i.test(c.level ?? ""), level: c.level ?? "" }))),
      () => setClasses([]),
    );
  }, [paths]);

  if (!base) return <NoBase title="Évaluation" />;

  const shown = list.filter(
    (e) => (!classFilter || e.classe === classFilter) && (!levelFilter || e.level === levelFilter) && (!text || `${e.id} ${e.classe} ${e.level}`.toLowerCase().includes(text.toLowerCase())),
  );
  const classNames = [...new Set([...classes.map((c) => c.id), ...list.map((e) => e.classe)])].sort();
  const levels = [...new Set(list.map((e) => e.level))].sort();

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
          levels={levels}
          filters={{ classFilter, levelFilter, text }}
          setFilters={{ setClassFilter, setLevelFilter, setText }}
          selected={selected}
          setSelected={setSelected}
          reload={reload}
          showAnalysis={() => setTab("analysis")}
        />
      )}
      {tab === "analysis" && <AnalysisTab base={base} selected={list.find((e) => e.id === selected) ?? null} classNames={classNames} classFilter={classFilter} />}
      {tab === "report" && <ReportTab base={base} classNames={classNames} classFilter={classFilter} />}
      {tab === "reinforcement" && <ReinforcementTab base={base} classNames={classes.map((c) => c.id)} classFilter={classFilter} onGenerate={(c, questions) => (setTab("list"), setCreating({ classe: c, questions }))} />}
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

// ---- Liste

function ListTab(p: {
  base: string;
  list: EvalSummary[];
  classNames: string[];
  levels: string[];
  filters: { classFilter: string; levelFilter: string; text: string };
  setFilters: { setClassFilter: (v: string) => void; setLevelFilter: (v: string) => void; setText: (v: string) => void };
  selected: string;
  setSelected: (id: string) => void;
  reload: () => void;
  showAnalysis: () => void;
}) {
  const summary = p.list.find((e) => e.id === p.selected) ?? null;
  return (
    <div className="eval-body">
      <section className="card">
        <div className="eval-filters">
          <select aria-label="Filtrer par classe" value={p.filters.classFilter} onChange={(e) => p.setFilters.setClassFilter(e.target.value)}>
            <option value="">Toutes les classes</option>
            {p.classNames.map((c) => (
              <option key={c}>{c}</option>
            ))}
          </select>
          <select aria-label="Filtrer par niveau" value={p.filters.levelFilter} onChange={(e) => p.setFilters.setLevelFilter(e.target.value)}>
            <option value="">Tous les niveaux</option>
            {p.levels.map((l) => (
              <option key={l}>{l}</option>
            ))}
          </select>
          <input aria-label="Rechercher" placeholder="Rechercher…" value={p.filters.text} onChange={(e) => p.setFilters.setText(e.target.value)} />
        </div>
        {p.list.length === 0 ? (
          <p className="muted">Aucune évaluation.</p>
        ) : (
          <table className="eval-table eval-list">
            <thead>
              <tr>
                <th>Date</th>
                <th>Classe</th>
                <th>Questions</th>
                <th>Statut</th>
              </tr>
            </thead>
            <tbody>
              {p.list.map((e) => (
                <tr key={e.id} className={e.id === p.selected ? "on" : ""} aria-selected={e.id === p.selected} onClick={() => p.setSelected(e.id)}>
                  <td>{slashed(e.dateCreated)}</td>
                  <td>{e.classe}</td>
                  <td>{e.questionCount}</td>
                  <td>
                    <span className={`eval-status ${e.status}`}>{statusLabel(e.status)}</span>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
      {summary ? <Detail key={summary.id} base={p.base} summary={summary} classNames={p.classNames} onChanged={p.reload} onDeleted={() => (p.setSelected(""), p.reload())} showAnalysis={p.showAnalysis} /> : <section className="card muted">Sélectionnez une évaluation.</section>}
    </div>
  );
}

function Detail({ base, summary, classNames, onChanged, onDeleted, showAnalysis }: { base: string; summary: EvalSummary; classNames: string[]; onChanged: () => void; onDeleted: () => void; showAnalysis: () => void }) {
  const [ev, setEv] = useState<Evaluation | null>(null);
  const [dialog, setDialog] = useState<null | "results" | "sheet" | "recompile" | "delete" | "duplicate">(null);
  const [replacing, setReplacing] = useState<{ index: number; list: EvalQuestion[] } | null>(null);
  const [target, setTarget] = useState("");
  const where = { generatedBase: base, evalId: summary.id, classe: summary.classe, level: summary.level };

  useEffect(() => {
    call<Evaluation>("get_evaluation", where).then(setEv, (e) => notify("error", "Impossible de charger l'évaluation", userMessage(e)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [base, summary.id]);
  const changed = (next: Evaluation) => (setEv(next), onChanged());
  // Positions of questions replaced since the results were entered: they start without results.
  const [fresh, setFresh] = useState<Set<number>>(new Set());
  const replaced = (i: number, next: Evaluation) => {
    if (ev?.results) {
      setFresh((f) => new Set([...f, i]));
      notify("info", `Question ${i + 1} remplacée : elle commence sans résultats.`);
    }
    changed(next);
  };

  async function move(i: number, to: number) {
    try {
      const next = await call<Evaluation>("reorder_evaluation_questions", { ...where, fromIndex: i, toIndex: to });
      setFresh((f) => new Set([...f].map((k) => (k === i ? to : k === to ? i : k))));
      changed(next);
    } catch (e) {
      notify("error", "Impossible de réordonner les questions", userMessage(e));
    }
  }
  async function autoReplace(i: number) {
    try {
      replaced(i, await call<Evaluation>("auto_replace_evaluation_question", { ...where, questionIndex: i, sameTheme: true }));
    } catch (e) {
      notify("error", "Erreur lors du remplacement", userMessage(e));
    }
  }
  async function chooseReplacement(i: number) {
    try {
      setReplacing({ index: i, list: (await call<EvalQuestion[]>("get_available_replacement_questions", where)) ?? [] });
    } catch (e) {
      notify("error", "Erreur lors du remplacement", userMessage(e));
    }
  }
  async function replaceWith(q: EvalQuestion) {
    if (!replacing) return;
    try {
      replaced(replacing.index, await call<Evaluation>("replace_evaluation_question", { ...where, questionIndex: replacing.index, newQuestion: q }));
      setReplacing(null);
    } catch (e) {
      notify("error", "Erreur lors du remplacement", userMessage(e));
    }
  }
  async function remove() {
    setDialog(null);
    try {
      await call("delete_evaluation", where);
      onDeleted();
    } catch (e) {
      notify("error", "Erreur lors de la suppression", userMessage(e));
    }
  }
  async function duplicate() {
    setDialog(null);
    try {
      await call("duplicate_evaluation", { generatedBase: base, evalId: summary.id, sourceClasse: summary.classe, sourceLevel: summary.level, targetClasse: target.trim() });
      notify("success", `Évaluation dupliquée vers ${target.trim()}`);
      onChanged();
    } catch (e) {
      notify("error", "Erreur lors de la duplication", userMessage(e));
    }
  }

  if (!ev) return <section className="card muted">Chargement…</section>;
  const results = ev.results?.perQuestion ?? [];
  return (
    <section className="card eval-detail">
      <h2>
        {ev.classe} · {slashed(ev.dateCreated)} <span className={`eval-status ${ev.status}`}>{statusLabel(ev.status)}</span>
      </h2>
      <p className="desc">
        Du {slashed(ev.dateMin)} au {slashed(ev.dateMax)} · {ev.questionCount} questions
      </p>
      <div className="eval-actions">
        <button className="btn primary small" onClick={() => setDialog("results")}>
          Saisir les résultats
        </button>
        <button className="btn small" onClick={() => setDialog("sheet")}>
          Sujet de l'évaluation
        </button>
        <button className="btn small" onClick={() => setDialog("recompile")}>
          Recompiler le sujet
        </button>
        <button className="btn small" onClick={showAnalysis}>
          Voir l'analyse de cette évaluation
        </button>
        <button className="btn small" onClick={() => (setTarget(classNames.find((c) => c !== ev.classe) ?? ""), setDialog("duplicate"))}>
          Dupliquer vers une autre classe
        </button>
        <button className="btn small danger" onClick={() => setDialog("delete")}>
          Supprimer cette évaluation
        </button>
      </div>
      <ol className="eval-questions">
        {ev.questions.map((q, i) => {
          const r = results[i];
          return (
            <li key={`${i}-${q.enonce}`} className="eval-question">
              <div className="eval-q-head">
                <span className="eval-theme">{shownTheme(q.theme)}</span>
                {originLabel(q) && <span className="eval-origin">{originLabel(q)}</span>}
                {fresh.has(i) ? <span className="eval-origin">Sans résultats (question remplacée)</span> : r && <Rate value={successRate(r)} />}
                <span className="spacer" />
                <button className="icon-btn" title="Monter la question" aria-label="Monter la question" disabled={i === 0} onClick={() => void move(i, i - 1)}>
                  ▲
                </button>
                <button className="icon-btn" title="Descendre la question" aria-label="Descendre la question" disabled={i === ev.questions.length - 1} onClick={() => void move(i, i + 1)}>
                  ▼
                </button>
                <button className="icon-btn" title="Remplacer automatiquement" aria-label="Remplacer automatiquement" onClick={() => void autoReplace(i)}>
                  ⟳
                </button>
                <button className="icon-btn" title="Choisir une question de remplacement" aria-label="Choisir une question de remplacement" onClick={() => void chooseReplacement(i)}>
                  ☰
                </button>
                {q.sourcePdfPath && (
                  <button className="icon-btn" title="PDF de la série source" aria-label="PDF de la série source" onClick={() => void openPdf(q.sourcePdfPath!)}>
                    📄
                  </button>
                )}
              </div>
              <div className="eval-q-text">{shownStatement(q.enonce, Number.MAX_SAFE_INTEGER)}</div>
              <div className="eval-q-answer muted small">{q.reponse}</div>
            </li>
          );
        })}
      </ol>
      {dialog === "results" && <ResultsDialog base={base} ev={ev} onClose={() => setDialog(null)} onSaved={(n) => (setDialog(null), setFresh(new Set()), changed(n))} />}
      {(dialog === "sheet" || dialog === "recompile") && <SheetDialog base={base} ev={ev} force={dialog === "recompile"} onClose={() => setDialog(null)} />}
      {dialog === "delete" && (
        <Modal title="Supprimer cette évaluation" onClose={() => setDialog(null)}>
          <p>Cette action est irréversible. L'évaluation et ses résultats seront définitivement supprimés.</p>
          <div className="actions">
            <button className="btn" onClick={() => setDialog(null)}>
              Annuler
            </button>
            <button className="btn primary" onClick={() => void remove()}>
              Supprimer
            </button>
          </div>
        </Modal>
      )}
      {dialog === "duplicate" && (
        <Modal title="Dupliquer vers une autre classe" onClose={() => setDialog(null)}>
          <label className="field">
            <span>Classe cible</span>
            <input aria-label="Classe cible" list="eval-classes" value={target} onChange={(e) => setTarget(e.target.value)} />
            <datalist id="eval-classes">
              {classNames.map((c) => (
                <option key={c} value={c} />
              ))}
            </datalist>
          </label>
          <div className="actions">
            <button className="btn" onClick={() => setDialog(null)}>
              Annuler
            </button>
            <button className="btn primary" disabled={!target.trim()} onClick={() => void duplicate()}>
              Dupliquer
            </button>
          </div>
        </Modal>
      )}
      {replacing && (
        <Modal title="Choisir une question de remplacement" onClose={() => setReplacing(null)} wide>
          {replacing.list.length === 0 ? (
            <p className="muted">Aucune question de remplacement disponible.</p>
          ) : (
            <ul className="eval-replacements">
              {replacing.list.map((q, i) => (
                <li key={i}>
                  <button className="btn ghost" onClick={() => void replaceWith(q)}>
                    <span className="eval-theme">{shownTheme(q.theme)}</span> {cut(q.enonce)} <small className="muted">{slashed(q.date)}</small>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Modal>
      )}
    </section>
  );
}

// ---- Analyse

interface Analysis {
  participants: number;
  globalSuccessRate: number;
  themes: { theme: string; questionCount: number; avgSuccessRate: number }[];
  perQuestionSuccessRate: number[];
  recommendations: string[];
}
interface Overview {
  evaluations: { id: string; classe: string; dateCreated: string; questionCount: number; participants: number; successRate: number }[];
  totalEvaluations: number;
  avgSuccessRate: number;
}
interface Alert {
  theme: string;
  previousRate: number;
  currentRate: number;
  drop: number;
  level: string;
}
interface Comparison {
  classes: { classe: string; evalCount: number; averageRate: number }[];
}

function AnalysisTab({ base, selected, classNames, classFilter }: { base: string; selected: EvalSummary | null; classNames: string[]; classFilter: string }) {
  const [analysis, setAnalysis] = useState<Analysis | { error: string } | null>(null);
  const [classe, setClasse] = useState(selected?.classe || classFilter || classNames[0] || "");
  const [overview, setOverview] = useState<Overview | null>(null);
  const [alerts, setAlerts] = useState<Alert[] | null>(null);
  const [comparison, setComparison] = useState<Comparison | null>(null);

  useEffect(() => {
    if (!selected) return setAnalysis(null);
    call<Analysis>("analyze_evaluation", { generatedBase: base, evalId: selected.id, classe: selected.classe, level: selected.level }).then(setAnalysis, (e) => setAnalysis({ error: userMessage(e) }));
  }, [base, selected]);
  useEffect(() => {
    if (!classe) return;
    call<Overview>("get_evaluations_analysis_overview", { generatedBase: base, classe }).then(setOverview, () => setOverview(null));
    call<{ alerts: Alert[] }>("detect_alerts", { generatedBase: base, classe }).then((r) => setAlerts(r?.alerts ?? []), () => setAlerts(null));
  }, [base, classe]);
  useEffect(() => {
    if (classNames.length < 2) return setComparison(null);
    call<Comparison>("compare_classes_analysis", { generatedBase: base, classes: classNames }).then(setComparison, () => setComparison(null));
  }, [base, classNames.join("|")]); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <div className="eval-grid">
      <section className="card">
        <h2>{selected ? `Évaluation ${selected.classe} · ${slashed(selected.dateCreated)}` : "Évaluation"}</h2>
        {!selected && <p className="muted">Sélectionnez une évaluation dans la liste.</p>}
        {analysis && "error" in analysis && <p className="alert error">{analysis.error}</p>}
        {analysis && "themes" in analysis && (
          <>
            <p>
              Taux de réussite global : <Rate value={analysis.globalSuccessRate} /> · {analysis.participants} participants
            </p>
            <h3>Par question</h3>
            <Bars label="Taux de réussite par question" rows={analysis.perQuestionSuccessRate.map((r, i) => ({ name: `Question ${i + 1}`, rate: r }))} />
            <h3>Par thème</h3>
            <Bars label="Taux de réussite par thème" rows={analysis.themes.map((t) => ({ name: shownTheme(t.theme), rate: t.avgSuccessRate }))} />
            {analysis.recommendations.length > 0 && (
              <ul className="eval-advice">
                {analysis.recommendations.map((r, i) => (
                  <li key={i}>{r}</li>
                ))}
              </ul>
            )}
          </>
        )}
      </section>
      <section className="card">
        <h2>Suivi de la classe</h2>
        <select aria-label="Classe analysée" value={classe} onChange={(e) => setClasse(e.target.value)}>
          {classNames.map((c) => (
            <option key={c}>{c}</option>
          ))}
        </select>
        {overview && (
          <>
            <div className="eval-kpis">
              <div>
                <strong>{overview.totalEvaluations}</strong>
                <span>Évaluations</span>
              </div>
              <div>
                <strong>
                  <Rate value={overview.avgSuccessRate} />
                </strong>
                <span>Taux moyen</span>
              </div>
            </div>
            <h3>Évolution dans le temps</h3>
            <Timeline title="Évolution dans le temps" points={[...overview.evaluations].reverse().map((e) => ({ label: slashed(e.dateCreated).slice(0, 5), value: e.successRate, color: TONE_COLOR[rateTone(e.successRate)] }))} />
            <h3>Détail par évaluation</h3>
            <table className="eval-table">
              <tbody>
                {overview.evaluations.map((e) => (
                  <tr key={e.id}>
                    <td>{slashed(e.dateCreated)}</td>
                    <td>{e.questionCount} questions</td>
                    <td>{e.participants} participants</td>
                    <td>
                      <Rate value={e.successRate} />
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        )}
        <h3>Alertes de performance</h3>
        {alerts && alerts.length === 0 && <p className="muted">Aucune alerte pour cette classe</p>}
        {alerts?.map((a, i) => (
          <p key={i} className={`alert ${a.level === "critical" ? "error" : "warning"}`}>
            {shownTheme(a.theme)} : {Math.round(a.previousRate)}% → {Math.round(a.currentRate)}% (−{Math.round(a.drop)} points)
          </p>
        ))}
        {comparison && comparison.classes.length > 1 && (
          <>
            <h3>Comparaison des classes</h3>
            <Bars label="Comparaison des classes" rows={comparison.classes.map((c) => ({ name: c.classe, rate: c.averageRate }))} />
          </>
        )}
      </section>
    </div>
  );
}

// ---- Rapport

interface Report {
  classe: string;
  level: string;
  periodLabel: string;
  dateMin: string;
  dateMax: string;
  totalSessions: number;
  totalQuestionsGenerated: number;
  themesCovered: { theme: string; sessionsCount: number; questionsCount: number; avgSuccessRate?: number | null; status: string }[];
  evaluations: { id: string; date: string; questionCount: number; successRate?: number | null }[];
  overallSuccessRate: number;
  analysis: { suggestions: string[] };
  generatedAt: string;
}

const esc = (s: unknown) => String(s ?? "").replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

/** The report as a standalone HTML page (every received text escaped). */
export function reportHtml(r: Report, title: string): string {
  const rows = r.themesCovered.map((t) => `<tr><td>${esc(shownTheme(t.theme))}</td><td>${t.sessionsCount}</td><td>${t.questionsCount}</td><td>${t.avgSuccessRate == null ? "—" : `${Math.round(t.avgSuccessRate)}%`}</td><td>${esc(strengthLabel(t.status))}</td></tr>`).join("");
  const tips = r.analysis.suggestions.map((s) => `<li>${esc(s)}</li>`).join("");
  return `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>${esc(title)}</title><style>body{font-family:sans-serif;margin:2rem}table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.3rem .6rem}</style></head><body><h1>${esc(title)} — ${esc(r.classe)}</h1><p>Du ${esc(slashed(r.dateMin))} au ${esc(slashed(r.dateMax))} · ${r.totalSessions} séances · ${r.totalQuestionsGenerated} questions · taux moyen ${r.evaluations.some((e) => e.successRate != null) ? `${Math.round(r.overallSuccessRate)}%` : "—"}</p><h2>Thèmes couverts</h2><table><tr><th>Thème</th><th>Séances</th><th>Questions</th><th>Taux</th><th>Statut</th></tr>${rows}</table><h2>Suggestions</h2><ul>${tips}</ul></body></html>`;
}

function ReportTab({ base, classNames, classFilter }: { base: string; classNames: string[]; classFilter: string }) {
  const presets = reportPresets(new Date());
  const [classe, setClasse] = useState(classFilter || classNames[0] || "");
  const [preset, setPreset] = useState(presets[0].label);
  const [custom, setCustom] = useState({ start: "", end: "" });
  const [title, setTitle] = useState("Période 1");
  const [report, setReport] = useState<Report | null>(null);
  const [html, setHtml] = useState(false);

  async function generate() {
    const p = presets.find((x) => x.label === preset);
    const dateMin = p ? p.dateMin : fromIso(custom.start);
    const dateMax = p ? p.dateMax : fromIso(custom.end);
    try {
      setReport(await call<Report>("generate_period_report", { generatedBase: base, classe, dateMin: dateMin || null, dateMax: dateMax || null }));
    } catch (e) {
      notify("error", "Erreur lors de la génération du rapport.", userMessage(e));
    }
  }
  return (
    <section className="card">
      <h2>Rapport de période</h2>
      <div className="eval-filters">
        <select aria-label="Classe du rapport" value={classe} onChange={(e) => setClasse(e.target.value)}>
          {classNames.map((c) => (
            <option key={c}>{c}</option>
          ))}
        </select>
        <select aria-label="Période" value={preset} onChange={(e) => setPreset(e.target.value)}>
          {[...presets.map((p) => p.label), CUSTOM_PRESET].map((l) => (
            <option key={l}>{l}</option>
          ))}
        </select>
        {preset === CUSTOM_PRESET && (
          <>
            <input type="date" aria-label="Du" value={custom.start} onChange={(e) => setCustom({ ...custom, start: e.target.value })} />
            <input type="date" aria-label="Au" value={custom.end} onChange={(e) => setCustom({ ...custom, end: e.target.value })} />
          </>
        )}
        <input aria-label="Titre du rapport" value={title} onChange={(e) => setTitle(e.target.value)} />
        <button className="btn primary" disabled={!classe} onClick={() => void generate()}>
          Générer le rapport
        </button>
      </div>
      {report && (
        <div className="eval-report">
          <h3>
            {title} — {report.classe}
          </h3>
          <p>
            Du {slashed(report.dateMin)} au {slashed(report.dateMax)} · {report.totalSessions} séances · {report.totalQuestionsGenerated} questions · taux moyen <Rate value={report.evaluations.some((e) => e.successRate != null) ? report.overallSuccessRate : null} />
          </p>
          <h3>Thèmes couverts</h3>
          <table className="eval-table">
            <thead>
              <tr>
                <th>Thème</th>
                <th>Séances</th>
                <th>Questions</th>
                <th>Taux</th>
                <th>Statut</th>
              </tr>
            </thead>
            <tbody>
              {report.themesCovered.map((t) => (
                <tr key={t.theme}>
                  <td>{shownTheme(t.theme)}</td>
                  <td>{t.sessionsCount}</td>
                  <td>{t.questionsCount}</td>
                  <td>
                    <Rate value={t.avgSuccessRate} />
                  </td>
                  <td>{strengthLabel(t.status)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {report.analysis.suggestions.length > 0 && (
            <>
              <h3>Suggestions</h3>
              <ul className="eval-advice">
                {report.analysis.suggestions.map((s, i) => (
                  <li key={i}>{s}</li>
                ))}
              </ul>
            </>
          )}
          <button className="btn small" onClick={() => setHtml(!html)}>
            {html ? "Masquer la version HTML" : "Afficher en HTML"}
          </button>
          {html && <iframe className="eval-html" title="Rapport HTML" sandbox="" srcDoc={reportHtml(report, title)} />}
        </div>
      )}
    </section>
  );
}

// ---- Renforcement

interface Suggestion {
  theme: string;
  enonce: string;
  reponse: string;
  details?: string | null;
  successRate: number;
  reason: string;
  priority: string;
}

/** The basket's ticked suggestions as the questions of a new test. */
function basketQuestions(weak: Suggestion[], basket: Set<number>): EvalQuestion[] {
  return weak
    .filter((_, i) => basket.has(i))
    .map((s, i) => ({ index: i, date: "", theme: s.theme, enonce: s.enonce, reponse: s.reponse, details: s.details ?? null, source: "weak_review" }));
}

function ReinforcementTab({ base, classNames, classFilter, onGenerate }: { base: string; classNames: string[]; classFilter: string; onGenerate: (classe: string, questions: EvalQuestion[]) => void }) {
  const [classe, setClasse] = useState(classFilter && classNames.includes(classFilter) ? classFilter : classNames[0] || "");
  const [threshold, setThreshold] = useState(40);
  const [data, setData] = useState<Suggestion[] | { error: true } | null>(null);
  const [basket, setBasket] = useState<Set<number>>(new Set());
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    setBasket(new Set());
    setData(null);
    if (!classe) return;
    call<Suggestion[]>("suggest_reinforcement_questions", { generatedBase: base, classe, maxSuggestions: 20 }).then(
      (l) => setData(l ?? []),
      () => setData({ error: true }),
    );
  }, [base, classe, threshold, attempt]);

  if (classNames.length === 0) return <section className="card muted">Aucune classe configurée</section>;
  const weak = Array.isArray(data) ? weakBelow(data, threshold) : [];
  return (
    <section className="card">
      <h2>
        Renforcement {weak.length > 0 && <span className="eval-badge">{`${weak.length} faible${weak.length > 1 ? "s" : ""}`}</span>}
      </h2>
      <div className="eval-filters">
        <select aria-label="Classe à renforcer" value={classe} onChange={(e) => setClasse(e.target.value)}>
          {classNames.map((c) => (
            <option key={c}>{c}</option>
          ))}
        </select>
        <label className="eval-inline">
          Seuil de faiblesse
          <select aria-label="Seuil de faiblesse" value={threshold} onChange={(e) => setThreshold(Number(e.target.value))}>
            {Array.from({ length: 15 }, (_, i) => 10 + i * 5).map((v) => (
              <option key={v} value={v}>
                {v === 40 ? "40% (défaut)" : `${v}%`}
              </option>
            ))}
          </select>
        </label>
      </div>
      {!classe && <p className="muted">Sélectionnez une classe pour voir les questions à renforcer.</p>}
      {data && "error" in data && (
        <p className="alert error">
          Impossible de charger les suggestions.{" "}
          <button className="btn small" onClick={() => setAttempt((a) => a + 1)}>
            Réessayer
          </button>
        </p>
      )}
      {Array.isArray(data) && weak.length === 0 && (
        <div className="muted">
          <p>
            <strong>Aucune question faible</strong>
          </p>
          <p>Toutes les questions ont un taux de réussite supérieur à {threshold}%.</p>
        </div>
      )}
      {weak.length > 0 && (
        <>
          <div className="eval-actions">
            <button className="btn small" onClick={() => setBasket(new Set(weak.map((_, i) => i)))}>
              Tout sélectionner
            </button>
            <button className="btn small" onClick={() => setBasket(new Set())}>
              Désélectionner
            </button>
            <button className="btn small" onClick={() => setBasket(new Set())}>
              Vider le panier
            </button>
            <span className="muted">{`${basket.size} sélectionnée${basket.size > 1 ? "s" : ""}`}</span>
          </div>
          <ul className="eval-weak">
            {weak.map((s, i) => (
              <li key={i}>
                <label>
                  <input type="checkbox" checked={basket.has(i)} onChange={() => setBasket((b) => (b.has(i) ? new Set([...b].filter((x) => x !== i)) : new Set([...b, i])))} />
                  <span>
                    <span className="eval-theme">{shownTheme(s.theme)}</span> <Rate value={s.successRate} /> <span className={`eval-priority ${s.priority}`}>{priorityLabel(s.priority)}</span>
                    <br />
                    {cut(s.enonce)}
                    <br />
                    <small className="muted">{s.reason}</small>
                  </span>
                </label>
              </li>
            ))}
          </ul>
        </>
      )}
      <div className="actions">
        {basket.size === 0 && weak.length > 0 && <span className="muted">Aucune question sélectionnée dans le panier</span>}
        <button className="btn primary" disabled={basket.size === 0} onClick={() => onGenerate(classe, basketQuestions(weak, basket))}>
          Générer évaluation de renforcement
        </button>
      </div>
    </section>
  );
}
