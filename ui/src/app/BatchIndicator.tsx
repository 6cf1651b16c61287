// The frame's small indicator of the period compilation: its progress from every screen while it
// runs, then a way back to its end report until the teacher puts it away. It is a strip of the
// frame under the screen (Frame.tsx), never over it: it hides no field of any screen.
import { lazy, Suspense } from "react";
import { useKept } from "../lib/kept";
import { batchReportOpen, batchRun } from "../screens/progression/batchRun";
import { nothingCompiled } from "../screens/progression/compileEnd";

const BatchReport = lazy(() => import("../screens/progression/BatchReport"));

export function BatchIndicator() {
  const s = useKept(batchRun);
  const open = useKept(batchReportOpen);
  if (!s) return null;
  const { run } = s;
  const total = run.total;
  const percent = total ? Math.min(100, Math.round((run.current / total) * 100)) : 0;
  const bad = run.failed > 0 || (run.end?.failed ?? 0) > 0 || (run.end?.errors.length ?? 0) > 0;
  // A run that compiled nothing ended without a success: told so, in the colour of a warning.
  const empty = s.phase === "done" && run.end !== undefined && nothingCompiled(run.end) !== null;
  const text =
    s.phase === "running"
      ? `Compilation ${s.target.classLabel} · ${run.current}/${total ?? "?"}`
      : empty
        ? `Aucun PDF compilé · ${s.target.classLabel}`
        : s.phase === "done"
        ? `Compilation terminée · ${s.target.classLabel}`
        : s.finishing
          ? "Arrêt de la compilation…"
          : `Compilation arrêtée · ${s.target.classLabel}`;
  return (
    <>
      <button
        type="button"
        className={`batch-indicator ${s.phase}${bad ? " bad" : ""}${empty ? " empty" : ""}`}
        title={s.phase === "running" ? "Voir la progression de la compilation" : "Voir le rapport de compilation"}
        aria-label={s.phase === "running" ? `Progression de la compilation : ${run.current} sur ${total ?? "?"}` : "Rapport de compilation"}
        onClick={() => batchReportOpen.set(true)}
      >
        <span>{text}</span>
        {s.phase === "running" && (
          <span className="batch-indicator-bar" aria-hidden="true">
            <span style={{ width: `${percent}%` }} />
          </span>
        )}
      </button>
      {open && (
        <Suspense fallback={null}>
          <BatchReport />
        </Suspense>
      )}
    </>
  );
}
