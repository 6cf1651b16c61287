// A compilation under way: the time it has taken, and a bar toward the time it is expected to take.
// It is refreshed five times a second for the whole compilation, beside LuaLaTeX: each refresh
// changes two texts and the bar's scale inside a box of fixed size on its own layer (see the CSS),
// so that the browser lays out, paints and composites that box alone, not the screen around it.
import { useEffect, useState } from "react";
import { seconds } from "../lib/format";
import "./CompileProgress.css";

/** How often the elapsed time is refreshed. */
export const PROGRESS_REFRESH_MS = 200;

export function CompileProgress({ startedAt, expectedMs, label = "Compilation en cours" }: { startedAt: number; expectedMs: number | null; label?: string }) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const t = setInterval(() => setNow(Date.now()), PROGRESS_REFRESH_MS);
    return () => clearInterval(t);
  }, []);
  const elapsed = Math.max(0, now - startedAt);
  const pct = expectedMs ? Math.min(95, (elapsed / expectedMs) * 100) : null;
  return (
    <div className="compile-progress" role="status" aria-label={label}>
      <strong>
        {label}… <span className="compile-elapsed">{seconds(elapsed)}</span>
      </strong>
      {pct !== null && expectedMs !== null && (
        <>
          <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(pct)}>
            <div style={{ transform: `scaleX(${pct / 100})` }} />
          </div>
          <small className="muted">{elapsed < expectedMs ? `Environ ${Math.ceil((expectedMs - elapsed) / 1000)} s restantes` : "Presque terminé…"}</small>
        </>
      )}
    </div>
  );
}
