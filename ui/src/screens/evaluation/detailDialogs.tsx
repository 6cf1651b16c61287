// The dialogs of one evaluation's detail: its results, its test sheet, its deletion, its copy to
// another class and the choice of a replacement question.
import { shownTheme } from "../../lib/format";
import { useReadable } from "../../lib/readable";
import { useEdited } from "../../components/Dialog";
import { Modal } from "../generator/shared";
import { slashed } from "../progression/model";
import { ResultsDialog, SheetDialog } from "./dialogs";
import { cut, type Evaluation } from "./model";
import type { DetailState } from "./useDetail";

export function DetailDialogs({ base, ev, classNames, targets, labelOf, detail }: { base: string; ev: Evaluation; classNames: string[]; targets: { id: string; label: string }[]; labelOf: (id: string) => string; detail: DetailState }) {
  const readable = useReadable();
  const { dialog, setDialog, replacing, setReplacing, target, setTarget, changed, replaceWith, remove, duplicate } = detail;
  return (
    <>
      {dialog === "results" && <ResultsDialog base={base} ev={ev} onClose={() => setDialog(null)} onSaved={(n) => (setDialog(null), changed(n))} />}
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
      {dialog === "duplicate" && <DuplicateDialog target={target} setTarget={setTarget} classNames={classNames} targets={targets} onClose={() => setDialog(null)} onDuplicate={() => void duplicate(labelOf)} />}
      {replacing && (
        <Modal title="Choisir une question de remplacement" onClose={() => setReplacing(null)} wide>
          {replacing.list.length === 0 ? (
            <p className="muted">Aucune question de remplacement disponible.</p>
          ) : (
            <ul className="eval-replacements">
              {replacing.list.map((q, i) => (
                <li key={i}>
                  <button className="btn ghost" onClick={() => void replaceWith(q)}>
                    <span className="eval-theme">{shownTheme(q.theme)}</span> {cut(readable(q.enonce))} <small className="muted">{slashed(q.date)}</small>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Modal>
      )}
    </>
  );
}

/**
 * The copy to another class: with a planning, a choice among its other classes by label (the
 * source's level first); without one, a class name typed, kept by Escape's question.
 */
function DuplicateDialog({ target, setTarget, classNames, targets, onClose, onDuplicate }: { target: string; setTarget: (t: string) => void; classNames: string[]; targets: { id: string; label: string }[]; onClose: () => void; onDuplicate: () => void }) {
  const edited = useEdited(target);
  return (
    <Modal title="Dupliquer vers une autre classe" onClose={onClose} dirty={edited} what="La duplication">
      <label className="field">
        <span>Classe cible</span>
        {targets.length > 0 ? (
          <select aria-label="Classe cible" value={target} onChange={(e) => setTarget(e.target.value)}>
            {targets.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        ) : (
          <>
            <input aria-label="Classe cible" list="eval-classes" value={target} onChange={(e) => setTarget(e.target.value)} />
            <datalist id="eval-classes">
              {classNames.map((c) => (
                <option key={c} value={c} />
              ))}
            </datalist>
          </>
        )}
      </label>
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" disabled={!target.trim()} onClick={onDuplicate}>
          Dupliquer
        </button>
      </div>
    </Modal>
  );
}
