// Strip of the frame under the screen (and the batch strip) while AI actions exist: it hides
// nothing of either.
import { useEffect, useState } from "react";
import { aiClearFinished, useAiActions, type AiAction } from "../lib/events";

export function elapsedText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return s < 60 ? `${s}s` : `${Math.floor(s / 60)}m${s % 60}s`;
}

export function AiActionBar() {
  const actions = useAiActions();
  const [now, setNow] = useState(Date.now());
  const [open, setOpen] = useState(false);
  const [lingering, setLingering] = useState(false);

  const running = actions.filter((a) => a.status === "running");
  useEffect(() => {
    if (running.length === 0) return;
    const t = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(t);
  }, [running.length]);

  useEffect(() => {
    if (actions.length > 0) {
      setLingering(true);
      return;
    }
    const t = setTimeout(() => setLingering(false), 2000);
    return () => clearTimeout(t);
  }, [actions.length]);

  if (actions.length === 0 && !lingering) return null;
  const anyError = actions.some((a) => a.status === "error");
  const tone = anyError ? "error" : running.length > 0 ? "running" : "complete";
  const first: AiAction | undefined = running[0];
  const label = first ? first.label : anyError ? "Erreur" : "Termine";
  const oldest = running.reduce((m, a) => Math.min(m, a.startedAt), Infinity);

  return (
    <div className={`ai-bar ${tone}`} role="status">
      <span className="ai-dot" aria-hidden />
      <span className="ai-label">{label}</span>
      {running.length > 1 && <span className="muted">{running.length} en cours</span>}
      {running.length > 0 && <span className="mono">{elapsedText(now - oldest)}</span>}
      <span className="spacer" />
      <button className="btn small" onClick={() => setOpen(!open)}>
        Actions IA
      </button>
      {running.length === 0 && actions.length > 0 && (
        <button className="btn small" onClick={aiClearFinished}>
          Effacer
        </button>
      )}
      {open && (
        <div className="ai-list">
          {actions.length === 0 ? (
            <p className="muted">Aucune action IA récente</p>
          ) : (
            actions.map((a) => (
              <div key={a.id} className={`ai-row ${a.status}`}>
                <span>{a.label}</span>
                <small>{a.status === "running" ? elapsedText(now - a.startedAt) : a.status === "error" ? a.error : "Termine"}</small>
              </div>
            ))
          )}
        </div>
      )}
    </div>
  );
}
