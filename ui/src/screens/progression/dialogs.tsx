// The progression screen's dialogs: the simulation before a generation, the bulk generation and
// compilation, the retention analysis, the default progression's confirmation, a template's
// preview, remark and advanced parameters.
import { NumberField } from "../../components/NumberField";
import { useEffect, useState } from "react";
import { shownLabel } from "../../lib/format";
import { call } from "../../lib/invoke";
import { RemarkForm, type RemarkTemplate } from "../../components/RemarkForm";
import { assetUrl, Modal } from "../generator/shared";
import { useEdited } from "../../components/Dialog";
import { CompileDialog, GenerateDialog } from "./bulk";
import { paramsToSend, shortDay, templateLabel, withAdvanced, withoutAdvanced, type EngineParams, type TemplateItem } from "./model";
import { RetentionView } from "./RetentionView";
import type { Progression } from "./useProgression";

/** The dialog open on the screen, if any. */
export function ProgressionDialogs({ state }: { state: Progression }) {
  const { dialog, closeDialog, period, basket, params, perSession, counts, paths, setParams, openSimulation, confirmGenerate, openRetention, afterBulk, openSession, applyDefault } = state;
  return (
    <>
      {dialog?.kind === "simulation" && (
        <Modal title={`Simulation — ${shownLabel(period?.label)}`} onClose={closeDialog} wide>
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
        <Modal title={`Analyse de rétention — ${shownLabel(period?.label)}`} onClose={closeDialog} wide>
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
    </>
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

/** One page of a template's preview; a page whose image cannot be shown says so. */
function PreviewPage({ src, page }: { src: string; page: number }) {
  const [broken, setBroken] = useState(false);
  return (
    <figure data-broken={broken ? "1" : undefined}>
      {broken ? <p className="muted prog-preview-missing">Image indisponible</p> : <img src={assetUrl(src)} alt={`Page ${page}`} onError={() => setBroken(true)} />}
      <figcaption>Page {page}</figcaption>
    </figure>
  );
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
            <PreviewPage key={src} src={src} page={i + 1} />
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
  const edited = useEdited({ spacing, from });
  return (
    <Modal title={`Paramètres — ${templateLabel(name)}`} onClose={onClose} dirty={edited} onSave={() => onApply(withAdvanced(params, id, spacing, from))} what="Le réglage du template">
      <label className="field">
        <span>Espacement cible (séances)</span>
        <NumberField min={1} max={999} placeholder="Auto (calculé)" aria-label="Espacement cible (séances)" value={spacing === "" ? null : Number(spacing)} onValue={(v) => setSpacing(String(v))} onEmpty={() => setSpacing("")} />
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
