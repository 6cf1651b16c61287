// The edit form of one template: its variable block, statement, solution, short answer and
// optional header, with the guided variable, the tips panel and the variable-line warnings.
import { useEffect, useRef, useState } from "react";
import { LatexTips } from "../../components/LatexTips";
import { LatexField } from "../../editor/LatexField";
import { call, errorText } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { insertIntoVariables, macroSpaceWarnings, summariseWarnings, valueMacros, variableWarnings } from "./editor/variables";
import { VariableDialog } from "./editor/VariableDialog";
import { draftOf, saveArgs, stemOf, type LoadedTemplate, type TemplateDraft } from "./model";

type Target = "variables" | "statement" | "solution";
const FIELD_OF: Record<Target, keyof TemplateDraft> = { variables: "rawVariables", statement: "statement", solution: "solution" };

/** The checks of one field, under it: the first three, then how many others there are. */
function FieldWarnings({ label, list }: { label: string; list: string[] }) {
  if (list.length === 0) return null;
  return (
    <ul className="tpl-warnings" aria-label={label}>
      {summariseWarnings(list).map((w) => (
        <li key={w}>{w}</li>
      ))}
    </ul>
  );
}

/** A LaTeX field that grows while it has the focus. */
function GrowingField({ label, value, onChange, height = 110 }: { label: string; value: string; onChange: (v: string) => void; height?: number }) {
  const [focused, setFocused] = useState(false);
  return (
    <div className={`tpl-field${focused ? " focused" : ""}`} onFocus={() => setFocused(true)} onBlur={(e) => !e.currentTarget.contains(e.relatedTarget as Node | null) && setFocused(false)}>
      <LatexField label={label} value={value} onChange={onChange} height={focused ? Math.round(height * 2.4) : height} />
    </div>
  );
}

export function TemplateForm({ template, relativePath, injected, onCancel, onSaved }: { template: LoadedTemplate; relativePath: string; injected?: TemplateDraft; onCancel: () => void; onSaved: () => void }) {
  const [draft, setDraft] = useState<TemplateDraft>(() => injected ?? draftOf(template));
  const [showVariable, setShowVariable] = useState(false);
  const [showTips, setShowTips] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  // A refused save is said above the form: brought into view from the button at its foot.
  const errorRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error) errorRef.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [error]);
  const set = (k: keyof TemplateDraft) => (v: string) => setDraft((d) => ({ ...d, [k]: v }));
  const warnings = variableWarnings(draft.rawVariables);
  const macros = valueMacros(draft.rawVariables);
  const spaces = {
    statement: macroSpaceWarnings(draft.statement, macros, "Énoncé"),
    solution: macroSpaceWarnings(draft.solution, macros, "Solution"),
    shortAnswer: macroSpaceWarnings(draft.shortAnswer, macros, "Réponse courte"),
  };

  async function save() {
    setError(null);
    if (draft.statement.trim() === "") {
      setError("L'énoncé ne peut pas être vide.");
      return;
    }
    if (warnings.length > 0) notify("warning", "Variables : format suspect", warnings.slice(0, 3).join("\n"), 8000);
    setSaving(true);
    try {
      await call("save_template_full", saveArgs(template, draft));
      notify("success", "Template sauvegardé", stemOf(template.name));
      onSaved();
    } catch (e) {
      setError(errorText(e).trim() || "Erreur lors de la sauvegarde.");
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="tpl-form-wrap">
      <form
        className="tpl-form"
        aria-label="Edition du template"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <div className="tpl-form-head">
          <div>
            <h3>Edition : {stemOf(template.name)}</h3>
            <small className="muted mono">{relativePath}</small>
          </div>
          <span className="spacer" />
          <button type="button" className="btn small" onClick={() => setShowVariable(true)}>
            Variable
          </button>
          <button type="button" className="btn small" aria-pressed={showTips} onClick={() => setShowTips(!showTips)}>
            Tips
          </button>
        </div>
        {error && (
          <div ref={errorRef} className="alert error tpl-form-error" role="alert">
            {error}
          </div>
        )}
        <GrowingField label="Variables" value={draft.rawVariables} onChange={set("rawVariables")} height={90} />
        <FieldWarnings label="Avertissements des variables" list={warnings} />
        <GrowingField label="Enonce" value={draft.statement} onChange={set("statement")} />
        <FieldWarnings label="Avertissements de l'énoncé" list={spaces.statement} />
        <GrowingField label="Solution" value={draft.solution} onChange={set("solution")} />
        <FieldWarnings label="Avertissements de la solution" list={spaces.solution} />
        <GrowingField label="Reponse courte" value={draft.shortAnswer} onChange={set("shortAnswer")} height={60} />
        <FieldWarnings label="Avertissements de la réponse courte" list={spaces.shortAnswer} />
        <details className="tpl-header-fold">
          <summary>Header LaTeX (optionnel)</summary>
          <GrowingField label="Header LaTeX (optionnel)" value={draft.header} onChange={set("header")} height={70} />
        </details>
        <div className="actions">
          <button type="button" className="btn" onClick={onCancel}>
            Annuler
          </button>
          <button type="submit" className="btn primary" disabled={saving}>
            {saving ? "Sauvegarde…" : "Sauvegarder"}
          </button>
        </div>
      </form>
      {showTips && (
        <aside className="tpl-tips">
          <LatexTips
            onInsert={(text, target) =>
              setDraft((d) => {
                const field = FIELD_OF[target];
                return { ...d, [field]: target === "variables" ? insertIntoVariables(d[field], text) : d[field] + text };
              })
            }
            onClose={() => setShowTips(false)}
          />
        </aside>
      )}
      {showVariable && (
        <VariableDialog
          variables={draft.rawVariables}
          onConfirm={(block) => {
            setDraft((d) => ({ ...d, rawVariables: block }));
            setShowVariable(false);
          }}
          onClose={() => setShowVariable(false)}
        />
      )}
    </div>
  );
}
