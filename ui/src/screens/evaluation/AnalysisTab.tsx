// The analysis of the chosen evaluation (by question, by theme) and the follow-up of a class: its
// evaluations over time, its alerts, and the comparison of the classes.
import { useEffect, useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import { shownTheme } from "../../lib/format";
import { Timeline } from "../../components/charts/Timeline";
import { slashed } from "../progression/model";
import { classAlerts, NO_ANSWERS, NO_EVALUATION, questionName, rateTone, SUCCESS_LABEL, type Analysis, type DropAlert, type EvalSummary } from "./model";
import { Bars, Rate, TONE_COLOR } from "./rates";

interface Overview {
  evaluations: { id: string; classe: string; dateCreated: string; questionCount: number; participants: number; successRate: number }[];
  totalEvaluations: number;
  avgSuccessRate: number;
}
interface Comparison {
  classes: { classe: string; evalCount: number; averageRate: number; timeline?: unknown[] }[];
}

export function AnalysisTab({ base, selected, classNames, labelOf, classFilter }: { base: string; selected: EvalSummary | null; classNames: string[]; labelOf: (id: string) => string; classFilter: string }) {
  const [analysis, setAnalysis] = useState<Analysis | { error: string } | null>(null);
  const [classe, setClasse] = useState(selected?.classe || classFilter || classNames[0] || "");
  const [overview, setOverview] = useState<Overview | null>(null);
  const [drops, setDrops] = useState<DropAlert[] | null>(null);
  // The analysis of the class's latest evaluation; undefined while it is read.
  const [latest, setLatest] = useState<Analysis | null | undefined>(undefined);
  const [comparison, setComparison] = useState<Comparison | null>(null);

  useEffect(() => {
    if (!selected) return setAnalysis(null);
    call<Analysis>("analyze_evaluation", { generatedBase: base, evalId: selected.id, classe: selected.classe, level: selected.level }).then(setAnalysis, (e) => setAnalysis({ error: userMessage(e) }));
  }, [base, selected]);
  useEffect(() => {
    if (!classe) return;
    setLatest(undefined);
    setDrops(null);
    call<Overview>("get_evaluations_analysis_overview", { generatedBase: base, classe }).then(
      (o) => {
        setOverview(o);
        // The class's alerts speak of its latest evaluation with results, as its advice does.
        const last = o?.evaluations[o.evaluations.length - 1];
        if (last) call<Analysis>("analyze_evaluation", { generatedBase: base, evalId: last.id, classe }).then(setLatest, () => setLatest(null));
        else setLatest(null);
      },
      () => (setOverview(null), setLatest(null)),
    );
    call<{ alerts: DropAlert[] }>("detect_alerts", { generatedBase: base, classe }).then((r) => setDrops(r?.alerts ?? []), () => setDrops(null));
  }, [base, classe]);
  useEffect(() => {
    if (classNames.length < 2) return setComparison(null);
    call<Comparison>("compare_classes_analysis", { generatedBase: base, classes: classNames }).then(setComparison, () => setComparison(null));
  }, [base, classNames.join("|")]); // eslint-disable-line react-hooks/exhaustive-deps

  const shown = analysis && "themes" in analysis ? analysis : null;
  const rated = shown ? shown.perQuestionSuccessRate.map((r, i) => ({ name: questionName(i, shown.questionStatements?.[i]), rate: r })) : [];
  // One list feeds both the alerts and their summary.
  const alerts = drops && latest !== undefined ? classAlerts(drops, latest) : null;
  const compared = comparison?.classes ?? [];
  const withResults = compared.filter((c) => (c.timeline?.length ?? c.evalCount) > 0);
  const without = compared.filter((c) => !withResults.includes(c));

  return (
    <div className="eval-grid">
      <section className="card">
        <h2>{selected ? `Évaluation ${labelOf(selected.classe)} · ${slashed(selected.dateCreated)}` : "Évaluation"}</h2>
        {!selected && <p className="muted">Sélectionnez une évaluation dans la liste.</p>}
        {analysis && "error" in analysis && <p className="alert error">{analysis.error}</p>}
        {shown && (
          <>
            <p>
              {SUCCESS_LABEL} globale : {rated.some((r) => r.rate !== null) ? <Rate label={SUCCESS_LABEL} value={shown.globalSuccessRate} /> : <span className="muted eval-no-answers">{NO_ANSWERS.toLowerCase()}</span>} · {shown.participants} participants
            </p>
            <h3>Par question</h3>
            <Bars label={`${SUCCESS_LABEL} par question`} rows={rated.filter((r): r is { name: string; rate: number } => r.rate !== null)} />
            {rated
              .filter((r) => r.rate === null)
              .map((r) => (
                <p key={r.name} className="muted small eval-no-answers">
                  {r.name} : {NO_ANSWERS.toLowerCase()}
                </p>
              ))}
            <h3>Par thème</h3>
            <Bars label={`${SUCCESS_LABEL} par thème`} rows={shown.themes.map((t) => ({ name: shownTheme(t.theme), rate: t.avgSuccessRate }))} />
            {shown.recommendations.length > 0 && (
              <ul className="eval-advice">
                {shown.recommendations.map((r, i) => (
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
            <option key={c} value={c}>
              {labelOf(c)}
            </option>
          ))}
        </select>
        {overview && overview.totalEvaluations === 0 && <p className="muted">{NO_EVALUATION}</p>}
        {overview && overview.totalEvaluations > 0 && (
          <>
            <div className="eval-kpis">
              <div>
                <strong>{overview.totalEvaluations}</strong>
                <span>Évaluations</span>
              </div>
              <div>
                <strong>
                  <Rate label={SUCCESS_LABEL} value={overview.avgSuccessRate} />
                </strong>
                <span>Taux moyen ({SUCCESS_LABEL.toLowerCase()})</span>
              </div>
            </div>
            <h3>Évolution dans le temps</h3>
            <Timeline title="Évolution dans le temps" points={overview.evaluations.map((e) => ({ label: slashed(e.dateCreated).slice(0, 5), value: e.successRate, color: TONE_COLOR[rateTone(e.successRate)] }))} />
            <h3>Détail par évaluation</h3>
            <table className="eval-table">
              <tbody>
                {overview.evaluations.map((e) => (
                  <tr key={e.id}>
                    <td>{slashed(e.dateCreated)}</td>
                    <td>{e.questionCount} questions</td>
                    <td>{e.participants} participants</td>
                    <td>
                      <Rate label={SUCCESS_LABEL} value={e.successRate} />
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
          <p key={i} className={`alert ${a.level === "critical" ? "error" : "warning"} eval-alert`}>
            {a.text}
          </p>
        ))}
        {compared.length > 1 && (
          <>
            <h3>Comparaison des classes</h3>
            <Bars label={`Comparaison des classes (${SUCCESS_LABEL.toLowerCase()})`} rows={withResults.map((c) => ({ name: labelOf(c.classe), rate: c.averageRate }))} />
            {without.map((c, i) => (
              <p key={`${i}-${c.classe}`} className="muted small eval-compare-empty">
                {labelOf(c.classe)} : {NO_EVALUATION}
              </p>
            ))}
          </>
        )}
      </section>
    </div>
  );
}
