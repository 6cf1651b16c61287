// The reinforcement basket: a class's weak questions below a threshold, ticked into a new test.
import { useEffect, useState } from "react";
import { call } from "../../lib/invoke";
import { shownTheme } from "../../lib/format";
import { useReadable } from "../../lib/readable";
import { cut, NO_EVALUATION, priorityLabel, SUCCESS_LABEL, weakBelow, type EvalQuestion } from "./model";
import { Rate } from "./rates";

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
export function ReinforcementTab({ base, classNames, labelOf, classFilter, onGenerate }: { base: string; classNames: string[]; labelOf: (id: string) => string; classFilter: string; onGenerate: (classe: string, questions: EvalQuestion[]) => void }) {
  const [classe, setClasse] = useState(classFilter && classNames.includes(classFilter) ? classFilter : classNames[0] || "");
  const [threshold, setThreshold] = useState(40);
  const readable = useReadable();
  const [data, setData] = useState<Suggestion[] | { error: true } | null>(null);
  const [basket, setBasket] = useState<Set<number>>(new Set());
  const [attempt, setAttempt] = useState(0);
  // Whether the class has any evaluation with results: without one there is nothing to reinforce yet.
  const [evaluated, setEvaluated] = useState<boolean | null>(null);

  useEffect(() => {
    setBasket(new Set());
    setData(null);
    setEvaluated(null);
    if (!classe) return;
    call<{ totalEvaluations: number }>("get_evaluations_analysis_overview", { generatedBase: base, classe }).then(
      (o) => setEvaluated((o?.totalEvaluations ?? 0) > 0),
      () => setEvaluated(null),
    );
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
            <option key={c} value={c}>
              {labelOf(c)}
            </option>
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
      {Array.isArray(data) && evaluated === false && <p className="muted">{NO_EVALUATION}</p>}
      {Array.isArray(data) && evaluated === true && weak.length === 0 && (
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
                    <span className="eval-theme">{shownTheme(s.theme)}</span> <span className="muted small">{SUCCESS_LABEL}</span> <Rate label={SUCCESS_LABEL} value={s.successRate} /> <span className={`eval-priority ${s.priority}`}>{priorityLabel(s.priority)}</span>
                    <br />
                    {cut(readable(s.enonce))}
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
