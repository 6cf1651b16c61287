// "Signaler un bug": message and optional pseudonym. The report is kept as a file of the
// workspace's bug-reports folder, then sent with submit_feedback (which keeps it in the feedback
// outbox when the maker's service cannot be reached).
import { useContext, useRef, useState } from "react";
import { Dialog } from "../components/Dialog";
import { call, errorText } from "../lib/invoke";
import { notify } from "../lib/notices";
import { joinPath } from "../lib/paths";
import { reportId } from "../lib/reportId";
import { SessionContext } from "./session";

export interface BugReportInput {
  message: string;
  pseudo: string;
  module: string;
  platform: string;
  url: string;
  now: Date;
}

/** The feedback envelope and the local copy of one report. */
export function bugReport(i: BugReportInput) {
  const message = i.message.trim();
  const pseudo = i.pseudo.trim();
  const context = { module: i.module, platform: i.platform, url: i.url };
  const sender = pseudo ? { senderPseudo: pseudo } : {};
  return {
    envelope: { type: "bug", message, context, ...sender },
    local: { id: reportId("BUG", i.now), type: "bug", status: "ouvert", message, ...sender, context, createdAt: i.now.toISOString() },
  };
}

const TOO_LARGE = /taille autoris/i;

export function BugReportDialog({ module, onClose }: { module: string; onClose: () => void }) {
  const session = useContext(SessionContext);
  const [message, setMessage] = useState("");
  const [pseudo, setPseudo] = useState("");
  const [busy, setBusy] = useState(false);
  const [refused, setRefused] = useState<string | null>(null);
  // "Envoyer" with no message says what is missing and puts the focus on it.
  const [missing, setMissing] = useState(false);
  const messageField = useRef<HTMLTextAreaElement>(null);

  const bugReportsDir = session?.appPaths?.bugReports || (session?.root ? joinPath(session.root, "bug-reports") : "");

  async function send() {
    if (!message.trim()) {
      setMissing(true);
      messageField.current?.focus();
      return;
    }
    setBusy(true);
    const { envelope, local } = bugReport({ message, pseudo, module, platform: navigator.userAgent, url: window.location.href, now: new Date() });
    let kept = false;
    if (bugReportsDir) {
      try {
        await call("save_bug_report", { bugReportsDir, report: local });
        kept = true;
      } catch {
        // The outbox below may still keep it.
      }
    }
    const copy = kept ? " Une copie est conservée dans le dossier bug-reports." : "";
    try {
      const r = await call<{ status?: string }>("submit_feedback", { envelope });
      // Anything but "sent" waits in the outbox, which the next start sends again.
      if (r && r.status === "sent") notify("success", "Merci, votre message a bien été envoyé !");
      else notify("info", "Message enregistré. Il sera envoyé automatiquement plus tard.");
      onClose();
    } catch (e) {
      // Nothing was queued: never promise a retry. A refused report stays in the dialog with its
      // text, to be shortened; so does one of which no copy could be kept.
      const text = errorText(e);
      if (TOO_LARGE.test(text) || !kept) {
        setRefused(`Le message n'a pas été envoyé : ${text}${copy}`);
        setBusy(false);
        return;
      }
      notify("error", `Le message n'a pas été envoyé : ${text}${copy}`);
      onClose();
    }
  }

  return (
    <Dialog title="Signaler un bug" onClose={onClose} locked={busy} dirty={message.trim() !== "" || pseudo.trim() !== ""} what="Le signalement">
        <p className="muted">Décrivez ce qui s'est passé et ce que vous attendiez. Le nom de l'écran ouvert et celui du navigateur sont joints au message.</p>
        <label className="field">
          <span>Message *</span>
          <textarea ref={messageField} rows={6} value={message} aria-describedby={missing ? "bug-missing" : undefined} onChange={(e) => (setMessage(e.target.value), setMissing(false))} />
        </label>
        {missing && (
          <p id="bug-missing" className="field-error" role="alert">
            Décrivez le problème rencontré avant d'envoyer.
          </p>
        )}
        <label className="field">
          <span>Pseudonyme (facultatif)</span>
          <input value={pseudo} onChange={(e) => setPseudo(e.target.value)} />
        </label>
        {refused !== null && (
          <p className="alert error" role="alert">
            {refused}
          </p>
        )}
        <div className="actions">
          <button className="btn" disabled={busy} onClick={onClose}>
            Annuler
          </button>
          <button className="btn primary" disabled={busy} onClick={send}>
            {busy ? "Envoi…" : "Envoyer"}
          </button>
        </div>
    </Dialog>
  );
}
