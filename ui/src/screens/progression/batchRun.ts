// The period's batch compilation outlives the screen and the dialog that started it: its progress
// and its end report are kept here for the life of the page, fed by the back end's events whichever
// screen is shown. The compile dialog and the frame's indicator both read this store.
import { listen } from "../../lib/host";
import { call } from "../../lib/invoke";
import { kept } from "../../lib/kept";
import { notify } from "../../lib/notices";
import { compileNotice, type CompileEnd } from "./compileEnd";
import type { CompileMode } from "./model";

export interface Run {
  layout: { layout: string; model: string };
  mode: CompileMode;
  range: [string, string] | null;
  total: number | null;
  startedAt: number;
  endedAt?: number;
  current: number;
  currentDate: string;
  failed: number;
  /** Sessions whose PDF came with LaTeX errors ("latexErrors" of their progress event). */
  withErrors?: number;
  errors: string[];
  /** The session dates this run rewrote, the ones finished after "Arrêter" included. */
  rewritten: string[];
  /** A stopped run's PDFs as its end reported them. */
  compiledAtStop?: number;
  end?: CompileEnd;
}

export type RunPhase = "running" | "done" | "stopped";

export interface BatchTarget {
  classId: string;
  classLabel: string;
  periodIndex: number;
  periodLabel: string;
}

export interface BatchRunState {
  target: BatchTarget;
  run: Run;
  phase: RunPhase;
  /** Stopped, the back end still finishing the sessions it had started (its end is awaited). */
  finishing: boolean;
}

/** The last run of the page (null before the first one, or once its report was put away). */
export const batchRun = kept<BatchRunState | null>("progression.batchRun", () => null);
/** The frame's report window is open. */
export const batchReportOpen = kept<boolean>("progression.batchReportOpen", () => false);

// Compile dialogs showing the run: while one does, its end is read there and the notice offers no
// second view of it.
let viewers = 0;
export function watchRun(): () => void {
  viewers++;
  return () => void viewers--;
}

let listening = false;
function ensureListening() {
  if (listening) return;
  listening = true;
  // A progress event carries no error text; one that does is kept for the future.
  listen<{ current?: number; total?: number; currentDate?: string; status?: string; error?: string; latexErrors?: boolean }>("batch-progress", (p) => {
    const s = batchRun.get();
    // A stopped run still finishing its started sessions is counted too: those files are rewritten.
    if (!s || !p || !(s.phase === "running" || s.finishing)) return;
    const r = s.run;
    const failedNow = p.status === "failed" || (typeof p.error === "string" && p.error !== "");
    batchRun.set({
      ...s,
      run: {
        ...r,
        current: p.current ?? r.current,
        total: typeof p.total === "number" && p.total > 0 ? p.total : r.total,
        currentDate: p.currentDate ?? r.currentDate,
        failed: r.failed + (failedNow ? 1 : 0),
        withErrors: (r.withErrors ?? 0) + (!failedNow && p.latexErrors === true ? 1 : 0),
        errors: failedNow && p.error ? [...r.errors, p.error] : r.errors,
        rewritten: !failedNow && p.currentDate && !r.rewritten.includes(p.currentDate) ? [...r.rewritten, p.currentDate] : r.rewritten,
      },
    });
  });
  listen<CompileEnd>("batch-complete", (p) => {
    const s = batchRun.get();
    if (!s) return;
    if (s.phase === "stopped" && s.finishing) {
      // The stopped run is over: what it compiled counts (the back end's figure, sessions finished
      // after the stop included), and a new run may start. Its errors are listed too: a session
      // compiled with LaTeX errors is not a success.
      const stoppedEnd: CompileEnd | undefined =
        typeof p?.compiled === "number"
          ? { compiled: p.compiled, failed: p.failed ?? 0, errors: p.errors ?? [], failedItems: p.failedItems, compiledWithErrors: p.compiledWithErrors, remainingSessions: p.remainingSessions, changedTemplates: p.changedTemplates }
          : undefined;
      batchRun.set({ ...s, finishing: false, run: stoppedEnd ? { ...s.run, compiledAtStop: stoppedEnd.compiled, end: stoppedEnd } : s.run });
      return;
    }
    if (s.phase !== "running") return;
    const end: CompileEnd = { compiled: p?.compiled ?? 0, failed: p?.failed ?? 0, errors: p?.errors ?? [], failedItems: p?.failedItems, compiledWithErrors: p?.compiledWithErrors, message: p?.message, changedTemplates: p?.changedTemplates };
    batchRun.set({ ...s, phase: "done", run: { ...s.run, end, endedAt: Date.now() } });
    const n = compileNotice(end);
    const action = viewers === 0 ? { label: "Voir le rapport", run: () => batchReportOpen.set(true) } : undefined;
    notify(n.kind, n.text, `${s.target.classLabel} — ${s.target.periodLabel}`, n.kind === "success" ? 6000 : 15000, action);
  });
}

/** One compilation at a time, whichever screen started it (a stopped one until its end came). */
export function compiling(): boolean {
  const s = batchRun.get();
  return s !== null && (s.phase === "running" || s.finishing);
}

/** `inReport`: started from the frame's report ("Reprendre"), which stays open to show it. */
export function beginRun(target: BatchTarget, run: Run, inReport = false): void {
  ensureListening();
  if (!inReport) batchReportOpen.set(false);
  batchRun.set({ target, run, phase: "running", finishing: false });
}

/** The back end refused the request: nothing started, there is no end to wait for. */
export function refusedRun(): void {
  const s = batchRun.get();
  if (s?.phase === "running") batchRun.set(null);
  else if (s?.finishing) batchRun.set({ ...s, finishing: false });
}

export function stopRun(): void {
  const s = batchRun.get();
  if (!s || s.phase !== "running") return;
  batchRun.set({ ...s, phase: "stopped", finishing: true, run: { ...s.run, endedAt: Date.now() } });
}

/** "Arrêter", wherever the run shows: marked stopped here, asked of the back end (its refusal is
 *  of no use to the teacher: the run's end comes with the events). */
export function stopBatch(): void {
  stopRun();
  call("cancel_batch_compilation").catch(() => undefined);
}

/** The report is put away: the frame's indicator goes. */
export function dismissRun(): void {
  if (compiling()) return;
  batchReportOpen.set(false);
  batchRun.set(null);
}
