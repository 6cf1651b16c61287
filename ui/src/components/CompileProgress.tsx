// A compilation under way: the time it has taken, and a bar toward the time it is expected to take.
import { useEffect, useState } from "react";
import { seconds } from "../lib/format";
import "./CompileProgress.css";

export function CompileProgress({ startedAt, expectedMs, label = "Compilation en cours" }: { startedAt: number; expectedMs: number | null; label?: string }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), 200);
    return () => clearInterval(t);
  }, []);
  const elapsed = Math.max(0, now - startedAt);
  const pct = expectedMs ? Math.min(95, (elapsed / expectedMs) * 100) : null;
  return (
    <div className="compile-progress" role="status" aria-label={label}>
      <strong>
        {label}… {seconds(elapsed)}
      </strong>
      {pct !== null && expectedMs !== null && (
        <>
          <div className="progress">
            <div style={{ width: `${pct}%` }} />
          </div>
          <small className="muted">{elapsed < expectedMs ? `Environ ${Math.ceil((expectedMs - elapsed) / 1000)} s restantes` : "Presque terminé…"}</small>
        </>
      )}
    </div>
  );
}
