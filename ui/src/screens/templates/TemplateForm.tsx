// The edit form of one template: its variable block, statement, solution, short answer and
// optional header, with the guided variable, the tips panel and the variable-line warnings.
import { useEffect, useRef, useState } from "react";
import { LatexTips } from "../../components/LatexTips";
import { LatexField } from "../../editor/LatexField";
import { call, errorText } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { setUnsaved } from "../../lib/unsaved";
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

/**
 * A LaTeX field of the form. Its size never changes with the focus (a field that shrank when left
 * would move the buttons under the press that left it), and what is typed reaches the draft at
 * once, so a press anywhere finds it there.
 */
function FormField({ label, value, onChange, height }: { label: string; value: string; onChange: (v: string) => void; height: number }) {
  return (
    <div className="tpl-field">
      <LatexField label={label} value={value} onChange={onChange} height={height} live />
    </div>
  );
}

/** The owner of the template form's unsaved work. */
export const TEMPLATE_WORK = "template";

/**
 * While the draft differs from the template as loaded (an injected draft does from the start), it
 * is the unsaved work TEMPLATE_WORK of the Templates screen: closing the program, leaving the
 * screen or choosing another template asks first.
 */
export function TemplateForm({ template, relativePath, injected, onCancel, onSaved }: { template: LoadedTemplate; relativePath: string; injected?: TemplateDraft; onCancel: () => void; onSaved: () => void }) {
  const [draft, setDraft] = useState<TemplateDraft>(() => injected ?? draftOf(template));
  const [original] = useState(() => JSON.stringify(draftOf(template)));
  const dirty = JSON.stringify(draft) !== original;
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

  /** Saves the draft; the error text when that fails. */
  async function save(): Promise<string | null> {
    setError(null);
    if (draft.statement.trim() === "") {
      setError("L'énoncé ne peut pas être vide.");
      return "L'énoncé ne peut pas être vide.";
    }
    setSaving(true);
    try {
      await call("save_template_full", saveArgs(template, draft));
      // Saved, with lines the editor reads as suspect (the file keeps them as typed): the first three.
      if (warnings.length > 0) notify("warning", "Variables : format suspect", summariseWarnings(warnings).join("\n"), 10000);
      else notify("success", "Template sauvegardé", stemOf(template.name));
      setUnsaved(TEMPLATE_WORK, null);
      onSaved();
      return null;
    } catch (e) {
      // The program's reason (a declaration it would read otherwise than written names its line).
      const text = errorText(e).trim() || "Erreur lors de la sauvegarde.";
      setError(text);
      return text;
    } finally {
      setSaving(false);
    }
  }
  const saveNow = useRef(save);
  saveNow.current = save;
  useEffect(() => {
    setUnsaved(
      TEMPLATE_WORK,
      dirty
        ? {
            what: `Le template « ${stemOf(template.name)} »`,
            screen: "templates",
            save: async () => {
              const failed = await saveNow.current();
              if (failed) throw new Error(failed);
            },
          }
        : null,
    );
  }, [dirty, template.name]);
  useEffect(() => () => setUnsaved(TEMPLATE_WORK, null), []);

  return (
    <div className="tpl-form-wrap">
      <form
        className="tpl-form"
        aria-label="Édition du template"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <div className="tpl-form-head">
          <div>
            <h3>Édition : {stemOf(template.name)}</h3>
            <small className="muted mono">{relativePath}</small>
          </div>
          <span className="spacer" />
          <button type="button" className="btn small" onClick={() => setShowVariable(true)}>
            Variable
          </button>
          <button type="button" className="btn small" aria-pressed={showTips} onClick={() => setShowTips(!showTips)}>
            Astuces
          </button>
        </div>
        {error && (
          <div ref={errorRef} className="alert error tpl-form-error" role="alert">
            {error}
          </div>
        )}
        <FormField label="Variables" value={draft.rawVariables} onChange={set("rawVariables")} height={150} />
        <FieldWarnings label="Avertissements des variables" list={warnings} />
        <FormField label="Énoncé" value={draft.statement} onChange={set("statement")} height={200} />
        <FieldWarnings label="Avertissements de l'énoncé" list={spaces.statement} />
        <FormField label="Solution" value={draft.solution} onChange={set("solution")} height={200} />
        <FieldWarnings label="Avertissements de la solution" list={spaces.solution} />
        <FormField label="Réponse courte" value={draft.shortAnswer} onChange={set("shortAnswer")} height={100} />
        <FieldWarnings label="Avertissements de la réponse courte" list={spaces.shortAnswer} />
        <details className="tpl-header-fold">
          <summary>Header LaTeX (optionnel)</summary>
          <FormField label="Header LaTeX (optionnel)" value={draft.header} onChange={set("header")} height={120} />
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
