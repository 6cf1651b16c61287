// Dialog "Ajouter une variable": the guided form that writes one `\def` line.
import { useState } from "react";
import { Dialog } from "../../../components/Dialog";
import {
  NEW_VARIABLE,
  VARIABLE_KINDS,
  appendVariable,
  buildVariableLine,
  checkVariable,
  definedVariables,
  withKind,
  type GuidedVariable,
  type VariableField,
  type VariableKind,
} from "./variables";
import "./editor.css";

export function VariableDialog({ variables, onConfirm, onClose }: { variables: string; onConfirm: (newBlock: string) => void; onClose: () => void }) {
  const [v, setV] = useState<GuidedVariable>(NEW_VARIABLE);
  // Errors show once the user has tried to confirm, then follow every change.
  const [tried, setTried] = useState(false);
  const errors = tried ? checkVariable(v, variables) : {};
  const line = buildVariableLine(v);
  const defined = definedVariables(variables);
  const set = (patch: Partial<GuidedVariable>) => setV((old) => ({ ...old, ...patch }));

  function confirm() {
    setTried(true);
    const found = checkVariable(v, variables);
    if (Object.keys(found).length > 0 || line === null) return;
    onConfirm(appendVariable(variables, line, v.description));
  }

  const error = (f: VariableField) =>
    errors[f] ? (
      <span className="var-error" role="alert">
        {errors[f]}
      </span>
    ) : null;

  return (
    <Dialog title="Ajouter une variable" className="var-dialog" onClose={onClose} dirty={JSON.stringify(v) !== JSON.stringify(NEW_VARIABLE)} onSave={confirm} what="La variable">
        <label className="field">
          <span>Nom</span>
          <input value={v.name} placeholder="n" onChange={(e) => set({ name: e.target.value })} />
          {error("name")}
        </label>
        <label className="field">
          <span>Type</span>
          <select value={v.kind} onChange={(e) => setV((old) => withKind(old, e.target.value as VariableKind))}>
            {VARIABLE_KINDS.map((k) => (
              <option key={k.kind} value={k.kind}>
                {k.label}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>Description (optionnelle)</span>
          <input value={v.description} onChange={(e) => set({ description: e.target.value })} />
        </label>
        {(v.kind === "entier" || v.kind === "decimal") && (
          <div className="var-row">
            <label className="field">
              <span>Minimum</span>
              <input value={v.min} onChange={(e) => set({ min: e.target.value })} />
              {error("min")}
            </label>
            <label className="field">
              <span>Maximum (inclus)</span>
              <input value={v.max} onChange={(e) => set({ max: e.target.value })} />
              {error("max")}
            </label>
            {v.kind === "decimal" && (
              <label className="field">
                <span>Décimales</span>
                <input value={v.decimals} onChange={(e) => set({ decimals: e.target.value })} />
                {error("decimals")}
              </label>
            )}
          </div>
        )}
        {v.kind === "liste" && (
          <label className="field">
            <span>Valeurs (séparées par des virgules)</span>
            <input value={v.values} placeholder="valeur1, valeur2, valeur3" onChange={(e) => set({ values: e.target.value })} />
            {error("values")}
          </label>
        )}
        <div className="var-preview">
          <span className="small muted">Code LaTeX généré</span>
          {line === null ? <p className="muted">Complétez le formulaire pour voir la prévisualisation…</p> : <code>{line}</code>}
        </div>
        <div className="small muted">
          Variables déjà définies ({defined.length}){defined.length > 0 && " : "}
          {defined.map((n) => `\\${n}`).join(", ")}
        </div>
        <div className="actions">
          <button className="btn" onClick={onClose}>
            Annuler
          </button>
          <button className="btn primary" onClick={confirm}>
            Ajouter
          </button>
        </div>
    </Dialog>
  );
}
