// Form "Signaler un problème" on a template: a problem goes to the bug-reports
// folder, a modification request to the remarks folder; both are then sent as feedback.
import { useState } from "react";
import { Dialog } from "./Dialog";
import { useSession } from "../app/session";
import { call } from "../lib/invoke";
import { notify } from "../lib/notices";
import { joinPath } from "../lib/paths";
import { reportId } from "../lib/reportId";
import { usePrefs } from "../lib/store";
import "./RemarkForm.css";

export interface RemarkTemplate {
  name: string;
  displayName: string;
  relativePath: string;
  path: string;
  theme: string;
  versionCount: number;
  variableCount: number;
}

export type RemarkMode = "bug" | "modification";

export const REMARK_CATEGORIES: Record<RemarkMode, { label: string; value: string }[]> = {
  bug: [
    { label: "Bug / Problème", value: "bug" },
    { label: "Contenu incorrect", value: "contenu incorrect" },
    { label: "Erreur compilation", value: "erreur compilation" },
  ],
  modification: [
    { label: "Amélioration", value: "amelioration" },
    { label: "Reformulation", value: "reformulation" },
    { label: "Ajout variante", value: "ajout variante" },
  ],
};

export const REMARK_SECTIONS = ["Variables", "Énoncé", "Correction", "Réponse courte", "En-tête"] as const;

export interface RemarkInput {
  mode: RemarkMode;
  category: string;
  section: string;
  description: string;
  source: string;
  template: RemarkTemplate;
}

/** The record written to disk: a problem ("BUG-…") or a modification request ("MOD-…", keyed by the template). */
export function remarkRecord(r: RemarkInput, now: Date): Record<string, unknown> {
  const common = {
    category: r.category,
    status: "ouvert",
    source: r.source,
    section: r.section,
    template: r.template,
    description: r.description.trim(),
    createdAt: now.toISOString(),
  };
  if (r.mode === "bug") return { id: reportId("BUG", now), type: "template-bug", ...common };
  return { id: reportId("MOD", now), template_id: r.template.name.replace(/\.sty$/, ""), type: "modification-request", ...common };
}

export function RemarkForm({ template, source, onClose }: { template: RemarkTemplate; source: string; onClose: () => void }) {
  const session = useSession();
  const remarksPath = usePrefs((p) => p.paths.remarksBasePath);
  const [mode, setMode] = useState<RemarkMode>("bug");
  const [category, setCategory] = useState(REMARK_CATEGORIES.bug[0].value);
  const [section, setSection] = useState<string>(REMARK_SECTIONS[1]);
  const [description, setDescription] = useState("");
  const [missing, setMissing] = useState(false);
  const [busy, setBusy] = useState(false);

  function chooseMode(m: RemarkMode) {
    setMode(m);
    setCategory(REMARK_CATEGORIES[m][0].value);
  }

  async function send() {
    if (description.trim() === "") {
      setMissing(true);
      return;
    }
    setBusy(true);
    const record = remarkRecord({ mode, category, section, description, source, template }, new Date());
    let saved = false;
    try {
      if (mode === "bug") {
        // Without a workspace there is no folder: the back end says so, never a folder at the disk's root.
        const dir = session.appPaths?.bugReports || (session.root ? joinPath(session.root, "bug-reports") : "");
        await call("save_bug_report", { bugReportsDir: dir, report: record });
      } else {
        const dir = remarksPath || session.appPaths?.remarks || (session.root ? joinPath(session.root, "remarks") : "");
        await call("save_template_remark", { remarksDir: dir, remark: record });
      }
      saved = true;
    } catch {
      /* the feedback below may still carry it */
    }
    let sent = false;
    try {
      await call("submit_feedback", {
        envelope: { type: "zr_feedback", message: record.description, context: { mode, category, source, template } },
      });
      sent = true;
    } catch {
      /* kept locally, or copied below */
    }
    setBusy(false);
    if (!saved && !sent) {
      void navigator.clipboard?.writeText(JSON.stringify(record, null, 2)).catch(() => undefined);
      notify("error", "Copie dans le presse-papier (aucune sauvegarde possible)");
      return;
    }
    const what = mode === "bug" ? "Problème signalé" : "Demande de modification enregistrée";
    notify("success", what, saved ? undefined : "Enregistrement local impossible : la remarque a été envoyée.");
    onClose();
  }

  return (
    <Dialog title="Signaler un problème" className="remark-form" onClose={onClose} locked={busy} dirty={description.trim() !== ""} what="La remarque">
        <p className="muted small">
          {template.displayName} — <code>{template.relativePath}</code>
        </p>
        <fieldset className="remark-type">
          <legend>Type</legend>
          <label>
            <input type="radio" name="remark-mode" checked={mode === "bug"} onChange={() => chooseMode("bug")} /> Problème
          </label>
          <label>
            <input type="radio" name="remark-mode" checked={mode === "modification"} onChange={() => chooseMode("modification")} /> Demande de modification
          </label>
        </fieldset>
        <label className="field">
          <span>Catégorie</span>
          <select value={category} onChange={(e) => setCategory(e.target.value)}>
            {REMARK_CATEGORIES[mode].map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>Partie concernée</span>
          <select value={section} onChange={(e) => setSection(e.target.value)}>
            {REMARK_SECTIONS.map((s) => (
              <option key={s}>{s}</option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>Description *</span>
          <textarea rows={5} value={description} onChange={(e) => (setDescription(e.target.value), setMissing(false))} />
          {missing && (
            <span className="remark-error" role="alert">
              Veuillez saisir une description.
            </span>
          )}
        </label>
        <div className="actions">
          <button className="btn" disabled={busy} onClick={onClose}>
            Annuler
          </button>
          <button className="btn primary" disabled={busy} onClick={() => void send()}>
            {busy ? "Envoi…" : "Envoyer"}
          </button>
        </div>
    </Dialog>
  );
}
