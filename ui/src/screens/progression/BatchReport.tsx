// The period compilation's window opened from the frame: its progress while it runs (with
// "Arrêter"), its end report (counts and errors) once it finished, from whichever screen is shown.
import { useEffect, useState } from "react";
import { useKept } from "../../lib/kept";
import { Modal } from "../generator/shared";
import { batchReportOpen, batchRun, dismissRun, type BatchRunState } from "./batchRun";
import { BatchProgress, CompileDialog } from "./bulk";
import "./progression.css";

export default function BatchReport() {
  const s = useKept(batchRun);
  const [, tick] = useState(0);
  // "Reprendre": the run's compile dialog, on its options, in place of the report.
  const [resuming, setResuming] = useState<BatchRunState | null>(null);
  const running = s?.phase === "running";
  useEffect(() => {
    if (!running) return;
    const id = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(id);
  }, [running]);
  const close = () => batchReportOpen.set(false);
  if (resuming) {
    const t = resuming.target;
    const target = { classId: t.classId, classLabel: t.classLabel, periodIndex: t.periodIndex, periodLabel: t.periodLabel, start: "", end: "", counts: { totalSessions: 0, generatedSessions: 0, compiledSessions: 0, sessionDates: [] } };
    return <CompileDialog target={target} resuming={resuming.run} onClose={close} onDone={() => undefined} />;
  }
  if (!s) return null;
  const status = s.phase === "running" ? "En cours" : s.phase === "done" ? "Terminé" : s.finishing ? "Arrêt en cours" : "Arrêtée";
  return (
    <Modal title={`Compilation batch — ${s.target.periodLabel}`} onClose={close} wide>
      <p className="muted">
        {s.target.classLabel} <span className={`tag bulk-${s.phase}`}>{status}</span>
      </p>
      <BatchProgress run={s.run} phase={s.phase} finishing={s.finishing} classLabel={s.target.classLabel} periodLabel={s.target.periodLabel} target={s.target}>
        {s.phase !== "running" && !s.finishing && (
          <button className="btn" onClick={dismissRun}>
            Effacer le rapport
          </button>
        )}
        {s.phase === "stopped" && (
          <button className="btn" disabled={s.finishing} onClick={() => setResuming(s)}>
            Reprendre
          </button>
        )}
        <button className="btn primary" onClick={close}>
          Fermer
        </button>
      </BatchProgress>
    </Modal>
  );
}
