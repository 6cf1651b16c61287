// The analysis of the chosen evaluation (by question, by theme) and the follow-up of a class: its
// evaluations over time, its alerts, and the comparison of the classes.
import { useEffect, useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import { shownTheme } from "../../lib/format";
import { Timeline } from "../../components/charts/Timeline";
import { slashed } from "../progression/model";
import { rateTone, type EvalSummary } from "./model";
import { Bars, Rate, TONE_COLOR } from "./rates";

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

export function AnalysisTab({ base, selected, classNames, classFilter }: { base: string; selected: EvalSummary | null; classNames: string[]; classFilter: string }) {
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
