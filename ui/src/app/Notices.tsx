import { dismiss, useNotices } from "../lib/notices";

export function Notices() {
  const list = useNotices();
  return (
    <div className="notices" aria-live="polite">
      {list.map((n) => (
        <div key={n.id} className={`notice ${n.kind}`} role={n.kind === "error" ? "alert" : "status"}>
          <div className="notice-body">
            <strong>{n.title}</strong>
            {n.description && <p>{n.description}</p>}
            {n.action && (
              <button
                className="btn small"
                onClick={() => {
                  n.action!.run();
                  dismiss(n.id);
                }}
              >
                {n.action.label}
              </button>
            )}
          </div>
          <button className="icon-btn" aria-label="Fermer" onClick={() => dismiss(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
