// Choice of the document model: the six built-in layouts and the LaTeX models of a folder.
import { Icon } from "../app/icons";
import { useEffect, useState } from "react";
import { call } from "../lib/invoke";

export interface LatexModel {
  name: string;
  path: string;
  kind: string;
  capacity?: number | null;
  hasTimer?: boolean;
}

export const DOC_KINDS: { id: string; label: string; timer: boolean }[] = [
  { id: "classic", label: "Classique", timer: false },
  { id: "diaporama", label: "Diaporama", timer: true },
  { id: "partage", label: "Partage", timer: false },
  { id: "questionnaire", label: "Questionnaire", timer: false },
  { id: "questionnaire_enum", label: "Questionnaire énuméré", timer: false },
  { id: "revelation", label: "Révélation", timer: true },
];

export function previewPicture(kind: string): string {
  const k = DOC_KINDS.some((d) => d.id === kind) ? kind : "classic";
  return `./template-previews/${k}.png`;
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

export function ModelPicker({ value, onChange, folder, questionCount }: { value: string; onChange: (v: string) => void; folder?: string; questionCount?: number }) {
  const { models } = useLatexModels(folder);
  const selected = value === "" ? "classic" : value;
  const tooSmall = (cap?: number | null) => questionCount !== undefined && typeof cap === "number" && cap > 0 && cap < questionCount;
  return (
    <div className="kinds" role="radiogroup" aria-label="Modèle de compilation">
      {DOC_KINDS.map((k) => (
        <button key={k.id} role="radio" aria-checked={selected === k.id} className={`kind ${selected === k.id ? "selected" : ""}`} onClick={() => onChange(k.id === "classic" ? "" : k.id)}>
          <img src={previewPicture(k.id)} alt="" />
          <span>{k.label}</span>
          {k.timer && <small className="timer-mark">
            <Icon name="clock" size={12} /> minuteur
          </small>}
        </button>
      ))}
      {models.map((m) => {
        const off = tooSmall(m.capacity);
        return (
          <button
            key={m.path}
            role="radio"
            aria-checked={selected === m.path}
            disabled={off}
            title={off ? `Ce modèle ne contient que ${m.capacity} emplacements` : m.path}
            className={`kind ${selected === m.path ? "selected" : ""} ${off ? "disabled" : ""}`}
            onClick={() => onChange(m.path)}
          >
            <img src={previewPicture(m.kind)} alt="" />
            <span>{m.name}</span>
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
