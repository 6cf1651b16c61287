// "Modifications non sauvegardées": stay, leave without saving, or save and leave.
import { useEffect } from "react";

export function UnsavedDialog({ what = "La série en cours", before = "naviguer vers une autre série", busy = false, onCancel, onDiscard, onSave }: { what?: string; before?: string; busy?: boolean; onCancel: () => void; onDiscard: () => void; onSave: () => void }) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !busy) {
        e.stopPropagation();
        onCancel();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onCancel, busy]);
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && !busy && onCancel()}>
      <div className="modal" role="dialog" aria-modal="true" aria-label="Modifications non sauvegardées">
        <h2>Modifications non sauvegardées</h2>
        <p>
          {what} a des modifications non sauvegardées. Que souhaitez-vous faire avant de {before} ?
        </p>
        <div className="actions">
          <button className="btn" disabled={busy} onClick={onCancel}>
            Annuler
          </button>
          <button className="btn danger" disabled={busy} onClick={onDiscard}>
            Abandonner
          </button>
          <button className="btn primary" disabled={busy} onClick={onSave}>
            {busy ? "Sauvegarde…" : "Sauvegarder"}
          </button>
        </div>
      </div>
    </div>
  );
}
