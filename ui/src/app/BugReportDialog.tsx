// "Signaler un bug": message and optional pseudonym, sent with submit_feedback.
import { useState } from "react";
import { call } from "../lib/invoke";
import { notify } from "../lib/notices";

export function BugReportDialog({ module, onClose }: { module: string; onClose: () => void }) {
  const [message, setMessage] = useState("");
  const [pseudo, setPseudo] = useState("");
  const [busy, setBusy] = useState(false);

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
    } catch {
      notify("error", "Échec de l'envoi. Le message sera retenté au prochain démarrage.");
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
        <div className="actions">
          <button className="btn" disabled={busy} onClick={onClose}>
            Annuler
          </button>
          <button className="btn primary" disabled={busy || message.trim() === ""} onClick={send}>
            {busy ? "Envoi…" : "Envoyer"}
          </button>
        </div>
      </div>
    </div>
  );
}
