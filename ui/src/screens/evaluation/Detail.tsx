// One evaluation's detail: its actions and its questions, each moved, replaced or opened in its
// source series.
import { Icon } from "../../app/icons";
import { shownTheme } from "../../lib/format";
import { useReadable } from "../../lib/readable";
import { slashed } from "../progression/model";
import { DetailDialogs } from "./detailDialogs";
import { openPdf, type ClassChoice } from "./dialogs";
import { duplicateTargets, hasAnswers, NO_ANSWERS, originLabel, statusLabel, SUCCESS_LABEL, type EvalSummary } from "./model";
import { Rate } from "./rates";
import { useDetail } from "./useDetail";

export function Detail({ base, summary, classNames, classes = [], labelOf, onChanged, onDeleted, showAnalysis }: { base: string; summary: EvalSummary; classNames: string[]; classes?: ClassChoice[]; labelOf: (id: string) => string; onChanged: () => void; onDeleted: () => void; showAnalysis: () => void }) {
  const detail = useDetail(base, summary, onChanged, onDeleted);
  const readable = useReadable();
  const { ev, loadError, rates, sheetOutdated, setDialog, setTarget, move, autoReplace, chooseReplacement } = detail;
  // With a planning, the copy goes to one of its classes, named by label and stored by id.
  const targets = duplicateTargets(classes, summary.classe);

  if (!ev && loadError)
    return (
      <section className="card eval-detail" role="alert">
        <p className="alert error">Impossible de lire cette évaluation : {loadError}</p>
      </section>
    );
  if (!ev) return <section className="card muted">Chargement…</section>;
  const results = ev.results?.perQuestion ?? [];
  return (
    <section className="card eval-detail">
      <h2>
        {labelOf(ev.classe)} · {slashed(ev.dateCreated)} <span className={`eval-status ${ev.status}`}>{statusLabel(ev.status)}</span>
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
        {sheetOutdated && (
          <span className="tag warn eval-sheet-outdated" title="Une question a été remplacée ou déplacée depuis la compilation : le sujet montre les anciennes questions">
            PDF périmé
          </span>
        )}
        <button className="btn small" onClick={() => setDialog("recompile")}>
          Recompiler le sujet
        </button>
        <button className="btn small" onClick={showAnalysis}>
          Voir l'analyse de cette évaluation
        </button>
        <button className="btn small" onClick={() => (setTarget(targets[0]?.id ?? classNames.find((c) => c !== ev.classe) ?? ""), setDialog("duplicate"))}>
          Dupliquer vers une autre classe
        </button>
        <button className="btn small danger" onClick={() => setDialog("delete")}>
          Supprimer cette évaluation
        </button>
      </div>
      {ev.results && <p className="muted small eval-measure">Taux par question : {SUCCESS_LABEL.toLowerCase()} (réussites sur participants)</p>}
      <ol className="eval-questions">
        {ev.questions.map((q, i) => {
          const r = results[i];
          return (
            <li key={`${i}-${q.enonce}`} className="eval-question">
              <div className="eval-q-head">
                <span className="eval-theme">{shownTheme(q.theme)}</span>
                {originLabel(q) && <span className="eval-origin">{originLabel(q)}</span>}
                {/* From the stored counts: a question replaced after the sitting keeps 0, 0, 0 until results are entered again. */}
                {r && (hasAnswers(r) ? <Rate value={rates?.[i]} label={SUCCESS_LABEL} /> : <span className="eval-origin eval-no-answers">{NO_ANSWERS}</span>)}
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
                    <Icon name="pdf" size={16} />
                  </button>
                )}
              </div>
              <div className="eval-q-text">{readable(q.enonce)}</div>
              <div className="eval-q-answer muted small">{readable(q.reponse)}</div>
            </li>
          );
        })}
      </ol>
      <DetailDialogs base={base} ev={ev} classNames={classNames} targets={targets} labelOf={labelOf} detail={detail} />
    </section>
  );
}
