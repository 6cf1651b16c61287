// "Signaler un bug": message and optional pseudonym, sent with submit_feedback.
import { useEffect, useState } from "react";
import { call, errorText } from "../lib/invoke";
import { notify } from "../lib/notices";
import { commandsAvailable } from "./available";

export function BugReportDialog({ module, onClose }: { module: string; onClose: () => void }) {
  const [message, setMessage] = useState("");
  const [pseudo, setPseudo] = useState("");
  const [busy, setBusy] = useState(false);
  // Sending comes with the feedback module: until then the dialog says so instead of failing.
  const [canSend, setCanSend] = useState<boolean | null>(null);
  useEffect(() => {
    void commandsAvailable(["submit_feedback"]).then((a) => setCanSend(a.submit_feedback));
  }, []);

  async function send() {
    const text = message.trim();
    if (!text) return;
    setBusy(true);
    const envelope: Record<string, unknown> = {
      type: "bug",
      message: text,
      context: { module, platform: navigator.userAgent, url: window.location.href },
    };
    if (pseudo.trim()) envelope.senderPseudo = pseudo.trim();
    try {
      const r = await call<{ status?: string }>("submit_feedback", { envelope });
      if (r && r.status === "sent") notify("success", "Merci, votre message a bien été envoyé !");
      else notify("info", "Message enregistré. Il sera envoyé automatiquement plus tard.");
      onClose();
    } catch (e) {
      // Nothing keeps a report that failed here: the message stays in the dialog to send again.
      notify("error", "Échec de l'envoi du message.", errorText(e));
      setBusy(false);
    }
  }

  return (
    <div className="modal-backdrop" onClick={() => !busy && onClose()}>
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby="bug-title" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.key === "Escape" && !busy && onClose()}>
        <h2 id="bug-title">Signaler un bug</h2>
        <p className="muted">Décrivez ce qui s'est passé et ce que vous attendiez. L'écran courant est joint au message.</p>
        <label className="field">
          <span>Message *</span>
          <textarea rows={6} value={message} autoFocus onChange={(e) => setMessage(e.target.value)} />
        </label>
        <label className="field">
          <span>Pseudonyme (facultatif)</span>
          <input value={pseudo} onChange={(e) => setPseudo(e.target.value)} />
        </label>
        {canSend === false && (
          <p className="muted" role="note">
            L'envoi des signalements n'est pas encore disponible dans cette version.
          </p>
        )}
        <div className="actions">
          <button className="btn" disabled={busy} onClick={onClose}>
            Annuler
          </button>
          <button className="btn primary" disabled={busy || canSend !== true || message.trim() === ""} onClick={send}>
            {busy ? "Envoi…" : "Envoyer"}
          </button>
        </div>
      </div>
    </div>
  );
}
