// The generator's dialogs.
import { useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { Modal } from "./shared";

export { UnsavedDialog } from "../../components/UnsavedDialog";

export interface Candidate {
  classId: string;
  label: string;
  isMaster?: boolean;
  scheduleSummary?: string;
}

export function PlanningChoice({ candidates, onPick, onClose }: { candidates: Candidate[]; onPick: (c: Candidate | null) => void; onClose: () => void }) {
  return (
    <Modal title="Choisir une classe de planning" onClose={onClose}>
      <p>Plusieurs classes correspondent à ce niveau. Sélectionnez celle à lier.</p>
      <ul className="list-rows">
        {candidates.map((c) => (
          <li key={c.classId}>
            <button className="list-row gen-candidate" onClick={() => onPick(c)}>
              <strong>{c.label}</strong>
              {c.isMaster && <span className="tag">Principale</span>}
              {c.scheduleSummary && <small className="muted">{c.scheduleSummary}</small>}
            </button>
          </li>
        ))}
      </ul>
      <div className="actions">
        <button className="btn" onClick={() => onPick(null)}>
          Ne pas lier
        </button>
      </div>
    </Modal>
  );
}

export function AskTheme({ onOk, onClose }: { onOk: (theme: string) => void; onClose: () => void }) {
  const [theme, setTheme] = useState("");
  return (
    <Modal title="Thème de la question" onClose={onClose} dirty={theme.trim() !== ""}>
      <label className="field">
        <span>Thème</span>
        <input aria-label="Thème de la question" value={theme} autoFocus onChange={(e) => setTheme(e.target.value)} onKeyDown={(e) => e.key === "Enter" && theme.trim() && onOk(theme.trim())} />
      </label>
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" disabled={theme.trim() === ""} onClick={() => onOk(theme.trim())}>
          Générer
        </button>
      </div>
    </Modal>
  );
}

export function Confirm({ title, text, ok, onOk, onClose }: { title: string; text: string; ok: string; onOk: () => void; onClose: () => void }) {
  return (
    <Modal title={title} onClose={onClose}>
      <p>{text}</p>
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" onClick={onOk} autoFocus>
          {ok}
        </button>
      </div>
    </Modal>
  );
}

export const PRESETS = ["Plus difficile", "Plus simple", "Clarifier l'énoncé", "Plus de détails"];

export function ImproveDialog({ onOk, onClose }: { onOk: (instruction: string) => void; onClose: () => void }) {
  const [text, setText] = useState("");
  return (
    <Modal title="Améliorer la question" onClose={onClose} dirty={text.trim() !== ""}>
      <div className="row">
        {PRESETS.map((p) => (
          <button key={p} className="btn small" onClick={() => onOk(p)}>
            {p}
          </button>
        ))}
      </div>
      <label className="field">
        <span>Instruction libre</span>
        <textarea aria-label="Instruction" rows={3} value={text} onChange={(e) => setText(e.target.value)} placeholder="Améliore cette question" />
      </label>
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" onClick={() => onOk(text.trim() === "" ? "Améliore cette question" : text.trim())}>
          Améliorer
        </button>
      </div>
    </Modal>
  );
}

const PRIVACY = "Aucune information personnelle n'est collectée. Le message reste textuel uniquement.";

export function FeedbackDialog({
  kind,
  context,
  level,
  initialTheme,
  onClose,
}: {
  kind: "zr_feedback" | "zr_request";
  context: Record<string, unknown>;
  level: string;
  initialTheme: string;
  onClose: () => void;
}) {
  const [message, setMessage] = useState("");
  const [pseudo, setPseudo] = useState("");
  const [theme, setTheme] = useState(initialTheme);
  const [busy, setBusy] = useState(false);
  const request = kind === "zr_request";
  const ready = request ? theme.trim() !== "" : message.trim() !== "";

  async function send() {
    setBusy(true);
    const envelope: Record<string, unknown> = request
      ? { type: kind, message: message.trim() || theme.trim(), context: { niveau: level, theme: theme.trim(), description: message.trim() } }
      : { type: kind, message: message.trim(), context };
    if (pseudo.trim()) envelope.senderPseudo = pseudo.trim();
    try {
      const r = await call<{ status?: string }>("submit_feedback", { envelope });
      notify("success", r?.status === "sent" ? "Merci, votre message a bien été envoyé !" : "Message enregistré. Il sera envoyé automatiquement plus tard.");
      onClose();
    } catch (e) {
      notify("error", "Échec de l'envoi", userMessage(e));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Modal title={request ? "Demander une nouvelle Question Flash" : "Signaler / suggérer sur cette ZR"} onClose={onClose} locked={busy} dirty={message.trim() !== "" || pseudo.trim() !== "" || theme !== initialTheme}>
      {request && (
        <>
          <p className="muted">Niveau : {level || "—"}</p>
          <label className="field">
            <span>Thème (obligatoire)</span>
            <input aria-label="Thème demandé" value={theme} onChange={(e) => setTheme(e.target.value)} />
          </label>
        </>
      )}
      <label className="field">
        <span>{request ? "Description (optionnelle)" : "Message"}</span>
        <textarea aria-label="Message" rows={4} value={message} onChange={(e) => setMessage(e.target.value)} />
      </label>
      <label className="field">
        <span>Pseudonyme (optionnel)</span>
        <input aria-label="Pseudonyme" value={pseudo} onChange={(e) => setPseudo(e.target.value)} />
      </label>
      <p className="muted small">{PRIVACY}</p>
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" disabled={!ready || busy} onClick={send}>
          Envoyer
        </button>
      </div>
    </Modal>
  );
}
