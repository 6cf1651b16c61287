// Choice of the document model: the built-in layouts (the program's LAYOUTS) and the LaTeX models of a folder.
import { Icon } from "../app/icons";
import { Breakable } from "./Breakable";
import { useEffect, useState } from "react";
import { call } from "../lib/invoke";
import { modelForKind } from "../screens/generator/series";
import { LAYOUTS, SERIES_LAYOUTS } from "../lib/tables";

export interface LatexModel {
  name: string;
  path: string;
  kind: string;
  capacity?: number | null;
  hasTimer?: boolean;
}

/** The series layouts, with the labels and descriptions the generator shows and whether they run a timer. */
export const DOC_KINDS: { id: string; label: string; desc: string; timer: boolean }[] = SERIES_LAYOUTS.map((l) => ({ id: l.id, label: l.seriesLabel, desc: l.seriesDescription, timer: l.timer }));

/** The empty choice: the program's own document (A4, the answer under each question). */
export const BUILT_IN_MODEL_LABEL = "Document du programme";

/** What a kind's card says beside its name: the capacity of the model it takes, or why it cannot be used. */
export function kindCapacity(models: LatexModel[], kind: string, n: number): { text: string; off: boolean } {
  const pick = modelForKind(models, kind, n);
  if ("reason" in pick) return { text: pick.reason, off: true };
  return { text: typeof pick.model.capacity === "number" ? `${pick.model.capacity} questions` : "capacité libre", off: false };
}

// One collator for every sort: localeCompare with a locale and options builds one per comparison.
const byName = new Intl.Collator("fr", { numeric: true });

/** The model files by name, numbers in order ("modele_diaporama_3" before "modele_diaporama_10"). */
export function sortedModels(models: LatexModel[]): LatexModel[] {
  return [...models].sort((a, b) => byName.compare(a.name, b.name));
}

/** The picture of a layout (the build draws one per row of the program's layouts); a model of no known layout shows the classic one. */
export function previewPicture(kind: string): string {
  const k = LAYOUTS.some((l) => l.id === kind) ? kind : "classic";
  return `./template-previews/${k}.svg`;
}

export function useLatexModels(folder: string | undefined): { models: LatexModel[]; error: unknown } {
  const [models, setModels] = useState<LatexModel[]>([]);
  const [error, setError] = useState<unknown>(null);
  useEffect(() => {
    const args: Record<string, unknown> = {};
    if (folder) args.folder = folder;
    call<LatexModel[]>("list_latex_templates", args).then(
      (m) => {
        setModels(Array.isArray(m) ? m : []);
        setError(null);
      },
      (e) => {
        setModels([]);
        setError(e);
      },
    );
  }, [folder]);
  return { models, error };
}

export function ModelPicker({ value, onChange, folder, questionCount }: { value: string; onChange: (v: string) => void; folder?: string; questionCount: number }) {
  const { models } = useLatexModels(folder);
  const tooSmall = (cap?: number | null) => typeof cap === "number" && cap > 0 && cap < questionCount;
  return (
    <div className="kinds" role="radiogroup" aria-label="Modèle de compilation">
      <button role="radio" aria-checked={value === ""} className={`kind ${value === "" ? "selected" : ""}`} onClick={() => onChange("")} title="Document A4 du programme, la réponse sous chaque question.">
        <img src={previewPicture("questionnaire")} alt="" />
        <span>{BUILT_IN_MODEL_LABEL}</span>
        <small>A4, réponses sous chaque question</small>
      </button>
      {DOC_KINDS.map((k) => {
        const cap = kindCapacity(models, k.id, questionCount);
        return (
          <button key={k.id} role="radio" aria-checked={value === k.id} className={`kind ${value === k.id ? "selected" : ""} ${cap.off ? "disabled" : ""}`} title={cap.off ? cap.text : k.desc} onClick={() => onChange(k.id)}>
            <img src={previewPicture(k.id)} alt="" />
            <span>{k.label}</span>
            <small className="kind-capacity">{cap.text}</small>
            {k.timer && (
              <small className="timer-mark">
                <Icon name="clock" size={12} /> minuteur
              </small>
            )}
          </button>
        );
      })}
      {sortedModels(models).map((m) => {
        const off = tooSmall(m.capacity);
        return (
          <button
            key={m.path}
            role="radio"
            aria-checked={value === m.path}
            disabled={off}
            title={off ? `Ce modèle ne contient que ${m.capacity} emplacements` : m.path}
            className={`kind model ${value === m.path ? "selected" : ""} ${off ? "disabled" : ""}`}
            onClick={() => onChange(m.path)}
          >
            <img src={previewPicture(m.kind)} alt="" />
            <Breakable className="kind-name" text={m.name} />
            <small>
              {typeof m.capacity === "number" ? `${m.capacity} questions` : "capacité libre"}
              {m.hasTimer ? " · minuteur" : ""}
            </small>
          </button>
        );
      })}
    </div>
  );
}
