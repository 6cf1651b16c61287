// The bulk dialogs of a period: generate its sessions, compile them to PDF in the background with
// progress, stop and resume. Used by the progression and planning screens.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { call, userMessage } from "../../lib/invoke";
import { useKept } from "../../lib/kept";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { Modal } from "../generator/shared";
import { kindLabel, resolveModelSetting } from "../generator/series";
import { BUILT_IN_MODEL_LABEL, useLatexModels, type LatexModel } from "../../components/ModelPicker";
import {
  COMPILE_MODE_NAMES,
  byDate,
  compileArgs,
  compileHeadline,
  headlineTone,
  compileNotice,
  nothingCompiled,
  nothingGenerated,
  hasUpcoming,
  dateKey,
  elapsed,
  expectedTotal,
  firstOf,
  generateArgs,
  initialCompileMode,
  initialGenMode,
  leftWithoutSeries,
  ownSessions,
  shortBasketText,
  planningBase,
  plural,
  rangeValid,
  sessionDate,
  slashed,
  templatesFolder,
  toIso,
  fromIso,
  byMode,
  type CompileEnd,
  type CompileMode,
  type GenMode,
  type SessionCounts,
  defaultParams,
  paramsToSend,
  readParams,
} from "./model";
import { batchRun, beginRun, compiling, refusedRun, stopBatch, watchRun, type Run } from "./batchRun";

export interface BulkTarget {
  classId: string;
  classLabel?: string;
  periodIndex: number;
  periodLabel: string;
  start: string;
  end: string;
  counts: SessionCounts;
}

/** The screens' message when no base folder is set. */
export function NoBase({ title }: { title: string }) {
  return (
    <div className="screen">
      <h1>{title}</h1>
      <p className="alert info">Aucun dossier de génération configuré. Ouvrez un fichier ou configurez le chemin dans les réglages pour utiliser le module Planning.</p>
    </div>
  );
}

/** A titled list of errors, the first `max` of them, then how many are left out. */
function ErrorList<T>({ title, items, max, render }: { title: string; items: T[]; max: number; render: (item: T) => ReactNode }) {
  const { shown, more } = firstOf(items, max);
  return (
    <div className="alert error" role="status">
      <p>{title}</p>
      <ul className="small">
        {shown.map((e, i) => (
          <li key={i}>{render(e)}</li>
        ))}
      </ul>
      {more && <p className="small">{more}</p>}
    </div>
  );
}

const NO_UPCOMING = "Aucune séance à venir dans la période : toutes ses séances sont passées.";

// One generation at a time, whichever screen started it (the compilation: batchRun.ts).
let generating = false;

function DateChoice({ label, dates, value, onChange }: { label: string; dates: string[]; value: string; onChange: (v: string) => void }) {
  if (dates.length > 0)
    return (
      <label className="field">
        <span>{label}</span>
        <select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
          {dates.map((d) => (
            <option key={d} value={d}>
              {slashed(d)}
            </option>
          ))}
        </select>
      </label>
    );
  return (
    <label className="field">
      <span>{label}</span>
      <input type="date" aria-label={label} value={toIso(value)} onChange={(e) => onChange(fromIso(e.target.value))} />
    </label>
  );
}

/** A period's stored engine parameters (else the defaults), as sent with the questions-per-session setting. */
async function storedParams(base: string, classId: string, periodIndex: number, perSession: number) {
  const saved = await call<{ periods?: { simulationParams?: unknown }[] } | null>("load_progression_config", { generatedBase: base, classId }).catch(() => null);
  return paramsToSend(readParams(saved?.periods?.[periodIndex]?.simulationParams) ?? defaultParams(), perSession);
}

function Choice<M extends string>({ mode, value, set, label, hint, disabled }: { mode: M; value: M; set: (m: M) => void; label: string; hint: string; disabled?: boolean }) {
  return (
    <label className={`bulk-mode ${value === mode ? "on" : ""}`}>
      <input type="radio" name="bulk-mode" checked={value === mode} disabled={disabled} onChange={() => set(mode)} />
      <span>
        <strong>{label}</strong>
        <small>{hint}</small>
      </span>
    </label>
  );
}

/**
 * A period's counts: those the screen offered at first, read again when the dialog opens (a dialog
 * reopened after a run elsewhere never shows the earlier counts) and whenever `refresh` is called.
 * `onFresh` gets the counts read at the opening, so the dialog can choose its mode from them.
 */
function usePeriodCounts(target: BulkTarget, base: string, onFresh: (c: SessionCounts) => void) {
  const [c, setCounts] = useState<SessionCounts>(target.counts);
  const q = useRef({ base, classId: target.classId, periodIndex: target.periodIndex });
  q.current = { base, classId: target.classId, periodIndex: target.periodIndex };
  const first = useRef(onFresh);
  const now = useRef(c);
  function refresh(opening = false) {
    const { base, classId, periodIndex } = q.current;
    call<SessionCounts>("count_period_sessions", { generatedBase: base, classId, periodIndex }).then(
      (fresh) => {
        if (!fresh) return;
        const old = now.current;
        const next: SessionCounts = {
          ...old,
          totalSessions: fresh.totalSessions ?? old.totalSessions,
          generatedSessions: fresh.generatedSessions ?? old.generatedSessions,
          compiledSessions: fresh.compiledSessions ?? old.compiledSessions,
          itemCount: fresh.itemCount ?? old.itemCount,
          sessionDates: Array.isArray(fresh.sessionDates) && fresh.sessionDates.length > 0 ? fresh.sessionDates : old.sessionDates,
          reusedSessions: fresh.reusedSessions ?? old.reusedSessions,
          reusedFrom: fresh.reusedFrom ?? old.reusedFrom,
          missingDates: fresh.missingDates ?? old.missingDates,
        };
        now.current = next;
        setCounts(next);
        if (opening) first.current(next);
      },
      () => undefined,
    );
  }
  useEffect(() => refresh(true), []); // eslint-disable-line react-hooks/exhaustive-deps
  return [c, refresh] as const;
}

/** The class's series written by hand that a forced generation of the chosen span would meet. */
function useHandWritten(base: string, target: BulkTarget, mode: GenMode, force: boolean, range: [string, string], dates: string[], today: string) {
  const [list, setList] = useState<{ date: string; zrId: string }[]>([]);
  const { force: forced, dateRange } = byMode(mode, force, range, dates, today);
  const key = `${forced}|${dateRange ? dateRange.join("-") : ""}`;
  useEffect(() => {
    if (!forced) return setList([]);
    let live = true;
    const args: Record<string, unknown> = { generatedBase: base, classId: target.classId, periodIndex: target.periodIndex };
    if (dateRange) args.dateRange = dateRange;
    call<{ date: string; zrId: string }[]>("list_hand_written_series", args).then(
      (found) => live && setList(Array.isArray(found) ? found : []),
      () => live && setList([]),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, base, target.classId, target.periodIndex]);
  return list;
}

/** The number of templates in the period's basket (null while unknown or without a progression). */
function useBasketSize(base: string, classId: string, periodIndex: number): number | null {
  const [n, setN] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    call<{ periods?: { templateIds?: unknown }[] } | null>("load_progression_config", { generatedBase: base, classId }).then(
      (saved) => {
        const ids = saved?.periods?.[periodIndex]?.templateIds;
        if (live) setN(Array.isArray(ids) ? ids.length : null);
      },
      () => live && setN(null),
    );
    return () => void (live = false);
  }, [base, classId, periodIndex]);
  return n;
}

/** `params`: the period's parameters as the progression screen holds them; null (the planning screen)
 *  reads the stored ones, so both screens send the same parameters and questions per session. */
export function GenerateDialog({ target, params, onClose, onDone }: { target: BulkTarget; params: ReturnType<typeof paramsToSend> | null; onClose: () => void; onDone: () => void }) {
  const paths = usePrefs((p) => p.paths);
  const perSession = usePrefs((p) => p.dashboard.questionsPerSession) || 3;
  const today = sessionDate(new Date());
  const [mode, setMode] = useState<GenMode>(initialGenMode(target.counts, today));
  const chosen = useRef(false);
  const [c] = usePeriodCounts(target, planningBase(paths), (fresh) => chosen.current || setMode(initialGenMode(fresh, today)));
  const dates = c.sessionDates;
  const choose = (m: GenMode) => ((chosen.current = true), setMode(m));
  const [force, setForce] = useState(false);
  const [range, setRange] = useState<[string, string]>(dates.length ? [dates[0], dates[dates.length - 1]] : [target.start, target.end]);
  const [running, setRunning] = useState(false);
  const hand = useHandWritten(planningBase(paths), target, mode, force, range, dates, today);
  const [replaceHand, setReplaceHand] = useState(false);
  const [result, setResult] = useState<{ created: number; errors: string[] } | null>(null);
  const [nothing, setNothing] = useState<string | null>(null);
  const badRange = mode === "range" && !rangeValid(range[0], range[1]);
  const reused = c.reusedSessions ?? 0;
  const own = ownSessions(c);
  const left = badRange ? [] : leftWithoutSeries(c.missingDates ?? [], mode, range, today);
  const basketSize = useBasketSize(planningBase(paths), target.classId, target.periodIndex);
  const short = basketSize === null ? null : shortBasketText(basketSize, params?.templates_per_session ?? perSession);

  async function run() {
    if (generating) return notify("warning", "Une génération est déjà en cours");
    generating = true;
    setRunning(true);
    try {
      const base = planningBase(paths);
      const sent = params ?? (await storedParams(base, target.classId, target.periodIndex, perSession));
      const args = generateArgs({ base, classId: target.classId, periodIndex: target.periodIndex, templatesFolder: templatesFolder(paths), mode, force, range, dates, today: sessionDate(new Date()), params: sent, replaceHandWritten: replaceHand });
      const raw = await call<unknown>("generate_progression_batch", args);
      const r = (typeof raw === "string" ? JSON.parse(raw) : raw) as {
        sessionsCreated?: number;
        errors?: string[];
        message?: string;
        leftOut?: { path: string; reason: string }[];
      };
      const created = r.sessionsCreated ?? 0;
      const errors = r.errors ?? [];
      onDone();
      // Templates that cannot be read were left out of the draw: said, whatever else happened.
      const leftOut = r.leftOut ?? [];
      if (leftOut.length > 0) {
        const n = leftOut.length;
        const names = leftOut.map((l) => l.path).join(", ");
        const why = leftOut.map((l) => `${l.path} — Illisible : ${l.reason}`).join("\n");
        notify("warning", `${n} ${plural(n, "template")} ${plural(n, "illisible")} ${n > 1 ? "laissés" : "laissé"} de côté : ${names}`, why);
      }
      if (created === 0 && errors.length === 0) {
        // Nothing done is no success: the dialog stays, saying why, so the teacher can choose again.
        const why = nothingGenerated({ message: r.message, mode, force, dates, today: sessionDate(new Date()), range });
        setNothing(why);
        notify("warning", why);
      } else if (errors.length === 0) {
        notify("success", `${created} ${plural(created, "session")} ${plural(created, "générée")}. Vous pouvez maintenant compiler.`);
        onClose();
      } else {
        setResult({ created, errors });
        notify("error", `${errors.length} erreur(s) lors de la génération.`);
      }
    } catch (e) {
      notify("error", "La génération a échoué.", `Erreur de génération : ${userMessage(e) || "Erreur inconnue"}`);
    } finally {
      generating = false;
      setRunning(false);
    }
  }

  return (
    <Modal title={`Génération batch — ${target.periodLabel}`} onClose={running ? () => undefined : onClose}>
      <p className="muted">Générez les sessions de questions pour les dates de la période.</p>
      <p className="small">
        {slashed(target.start)} au {slashed(target.end)} · Total : <strong>{c.totalSessions} sessions</strong> · Générées : <strong>{own}</strong>
        {reused > 0 && (
          <>
            {" "}
            · Reprises : <strong>{reused}</strong> ({plural(reused, "série")} de {(c.reusedFrom ?? []).join(", ") || "une autre classe"})
          </>
        )}
      </p>
      {own > 0 && (
        <p className="alert info small">
          {own} session(s) déjà générée(s). Cochez "Forcer" pour les écraser.
        </p>
      )}
      {reused > 0 && (
        <p className="small muted">
          {reused} {plural(reused, "séance")} {reused > 1 ? "reprennent" : "reprend"} les séries de {(c.reusedFrom ?? []).join(", ") || "une autre classe"} : jamais {reused > 1 ? "générées" : "générée"} ici.
        </p>
      )}
      <div className="bulk-modes" role="radiogroup" aria-label="Mode de génération">
        <Choice mode="all" value={mode} set={choose} label="Toute la période" hint="Générer toutes les sessions de la période" />
        <Choice mode="upcoming" value={mode} set={choose} label="Séances à venir uniquement" hint={hasUpcoming(dates, today) ? "Protège les séries déjà données : les séances avant aujourd'hui ne seront pas régénérées." : NO_UPCOMING} />
        <Choice mode="range" value={mode} set={choose} label="Plage de dates" hint="Générer uniquement les sessions dans une plage de dates" />
      </div>
      {mode === "range" && (
        <div className="row">
          <DateChoice label="Du" dates={dates} value={range[0]} onChange={(v) => setRange([v, range[1]])} />
          <DateChoice label="Au" dates={dates} value={range[1]} onChange={(v) => setRange([range[0], v])} />
        </div>
      )}
      {badRange && <p className="alert error">La date de début doit être avant la date de fin</p>}
      {short && (
        <p className="alert warning small" role="status" data-testid="short-basket">
          Le panier de la période n'a que {basketSize} {plural(basketSize ?? 0, "template")} : {short}.
        </p>
      )}
      {left.length > 0 && (
        <div className="alert warning small" role="status" data-testid="left-without-series">
          <p>
            {left.length} {plural(left.length, "séance")} {mode === "upcoming" ? (left.length > 1 ? "passées resteront" : "passée restera") : left.length > 1 ? "hors de la plage resteront" : "hors de la plage restera"} sans série : {firstOf(left, 20).shown.map(slashed).join(", ")}
            {firstOf(left, 20).more ? ` ${firstOf(left, 20).more}` : ""}.
          </p>
          <p>Choisissez « Toute la période » pour {left.length > 1 ? "les" : "la"} générer aussi.</p>
        </div>
      )}
      <label className="row">
        <input type="checkbox" checked={force} onChange={(e) => setForce(e.target.checked)} /> Forcer (régénérer les sessions existantes)
      </label>
      {force && mode !== "upcoming" && hand.length > 0 && (
        <div className="alert warning small" role="status" data-testid="hand-written">
          <p>
            {hand.length} {plural(hand.length, "série")} {hand.length > 1 ? "écrites ou modifiées" : "écrite ou modifiée"} dans le générateur :{" "}
            {hand.map((h) => slashed(h.date)).join(", ")}. {replaceHand ? (hand.length > 1 ? "Elles seront remplacées." : "Elle sera remplacée.") : hand.length > 1 ? "Elles sont gardées." : "Elle est gardée."}
          </p>
          <label className="row">
            <input type="checkbox" checked={replaceHand} onChange={(e) => setReplaceHand(e.target.checked)} /> Remplacer aussi les séries écrites à la main
          </label>
        </div>
      )}
      {nothing && (
        <p className="alert warning" role="status">
          {nothing}
        </p>
      )}
      {result && <ErrorList title={`${result.created} session(s) créée(s), ${result.errors.length} erreur(s)`} items={result.errors} max={5} render={(e) => e} />}
      <div className="actions">
        <button className="btn" disabled={running} onClick={onClose}>
          Fermer
        </button>
        <button className="btn primary" disabled={running || badRange} onClick={() => void run()}>
          {running ? "Génération…" : "Générer"}
        </button>
      </div>
    </Modal>
  );
}

export type Phase = "options" | "running" | "done" | "stopped";
/** The layout and model a batch compiles with: the default model of the settings for `n` questions a session, as the generator picks it. */
export function batchModel(setting: string, models: LatexModel[], n: number): { layout: string; model: string; path: string | undefined; reason?: string } {
  const r = resolveModelSetting(setting, models, n);
  const layout = setting === "" ? BUILT_IN_MODEL_LABEL : kindLabel(r.model?.kind ?? r.kind);
  const model = r.model ? r.model.name : r.path ? (r.path.split(/[\\/]/).pop() ?? r.path) : "—";
  return { layout, model, path: r.path ?? undefined, reason: r.reason };
}

/** How a stopped run resumes: a stopped recompilation where it stopped (the sessions it has not
 *  rewritten yet, forced: their old PDF would pass for compiled), otherwise the sessions not compiled. */
export function resumeChoice(run: Pick<Run, "mode" | "range" | "rewritten">, dates: string[]): { mode: CompileMode; range: [string, string] | null; left: number | null } {
  const left = notRewritten(run, dates);
  if (left.length > 0) return { mode: "range", range: [left[0], left[left.length - 1]], left: left.length };
  return { mode: "continue", range: null, left: null };
}

/** `resuming`: opened by "Reprendre" of a stopped run's report, on that run's options. */
export function CompileDialog({ target, onClose, onDone, resuming }: { target: BulkTarget; onClose: () => void; onDone: () => void; resuming?: Run }) {
  const paths = usePrefs((p) => p.paths);
  const comp = usePrefs((p) => p.compilation);
  const perSession = usePrefs((p) => p.dashboard.questionsPerSession);
  const { models } = useLatexModels(comp.latexTemplatesPath || undefined);
  const chosen = batchModel(comp.latexTemplate, models, perSession);
  // The counts read at the opening, again once a stopped run has let its last sessions finish; the
  // dates stay those the screen offered.
  const today = sessionDate(new Date());
  const resumedAt = resuming ? resumeChoice(resuming, target.counts.sessionDates) : null;
  const [mode, setModeNow] = useState<CompileMode>(resumedAt?.mode ?? initialCompileMode(target.counts, today));
  const chosenMode = useRef(resumedAt !== null);
  const [c, refreshCounts] = usePeriodCounts(target, planningBase(paths), (fresh) => {
    // Resumed from the report (opened without the period's dates): where it stopped, once they are read.
    if (resuming && !resumedAt?.range) {
      const next = resumeChoice(resuming, fresh.sessionDates);
      setModeNow(next.mode);
      if (next.range) setRange(next.range);
      setResumed(next.left);
      return;
    }
    if (!chosenMode.current) setModeNow(initialCompileMode(fresh, today));
  });
  const setMode = (m: CompileMode) => ((chosenMode.current = true), setModeNow(m));
  const dates = c.sessionDates;
  const remaining = Math.max(0, c.generatedSessions - c.compiledSessions);
  const [range, setRange] = useState<[string, string]>(resumedAt?.range ?? (dates.length ? [dates[0], dates[dates.length - 1]] : [target.start, target.end]));
  // The run lives in batchRun.ts (it goes on when the dialog or its screen is left): shown here when
  // it is this period's, from its start until the dialog offers the options again.
  const shared = useKept(batchRun);
  const mine = shared && shared.target.classId === target.classId && shared.target.periodIndex === target.periodIndex ? shared : null;
  const [showRun, setShowRun] = useState(() => resuming === undefined && mine !== null && (mine.phase === "running" || mine.finishing));
  const phase: Phase = showRun && mine ? mine.phase : "options";
  const run: Run | null = showRun && mine ? mine.run : null;
  const finishing = showRun && mine !== null && mine.finishing;
  const [, tick] = useState(0);
  const [resumed, setResumed] = useState<number | null>(resumedAt?.left ?? null);
  const after = useRef({ onClose, onDone });
  after.current = { onClose, onDone };
  useEffect(() => {
    if (phase !== "running") return;
    const id = setInterval(() => tick((n) => n + 1), 1000);
    return () => clearInterval(id);
  }, [phase]);

  useEffect(() => (showRun ? watchRun() : undefined), [showRun]);

  // The ends of the run shown here: the screen's counts follow, a clean end closes the dialog.
  const seen = useRef({ phase, finishing });
  useEffect(() => {
    const before = seen.current;
    seen.current = { phase, finishing };
    if (before.phase === "running" && phase === "done") {
      after.current.onDone();
      // A clean end closes the dialog, unless it names sessions drawn from a template mended since.
      if (run?.end && compileNotice(run.end).kind === "success" && !run.end.changedTemplates?.length) after.current.onClose();
    }
    if (before.finishing && !finishing && phase === "stopped") {
      after.current.onDone();
      refreshCounts();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [phase, finishing]);

  async function start() {
    if (compiling()) return notify("warning", "Une compilation est déjà en cours");
    const settings = {
      lualatexPath: comp.lualatexPath,
      templatePath: chosen.path,
      twoPassEnvironments: comp.twoPassEnvironments,
      compressPdf: comp.compileCompress,
      imagePath: paths.imagePaths[0] ?? "",
      stickerPath: paths.stickerPath,
      imageCalculatricePath: paths.imageCalculatricePath,
    };
    const today = sessionDate(new Date());
    const args = compileArgs({ base: planningBase(paths), classId: target.classId, periodIndex: target.periodIndex, mode, range, dates, today, settings, templatesFolder: templatesFolder(paths) });
    const forced = args.force === true;
    beginRun(
      { classId: target.classId, classLabel: target.classLabel ?? target.classId, periodIndex: target.periodIndex, periodLabel: target.periodLabel },
      { layout: { layout: chosen.layout, model: chosen.model }, mode, range: (args.dateRange as [string, string] | undefined) ?? null, total: expectedTotal(c, forced) || null, startedAt: Date.now(), current: 0, currentDate: "", failed: 0, errors: [], rewritten: [] },
      resuming !== undefined,
    );
    setShowRun(true);
    try {
      await call("compile_progression_batch", args);
    } catch (e) {
      // A refused request started nothing: there is no end to wait for.
      const wasRunning = batchRun.get()?.phase === "running";
      refusedRun();
      if (wasRunning) {
        setShowRun(false);
        notify("error", `Erreur de compilation : ${userMessage(e) || "Erreur inconnue"}`);
      }
    }
  }

  const title = `Compilation batch — ${target.periodLabel}`;
  const subtitle = target.start && target.end ? `${target.classLabel ?? target.classId} — ${slashed(target.start)} au ${slashed(target.end)}` : "Compilez les sessions générées en PDF pour la période sélectionnée.";
  const status = phase === "running" ? "En cours" : phase === "done" ? "Terminé" : phase === "stopped" ? "Arrêtée" : null;

  return (
    <Modal title={title} onClose={phase === "running" ? () => undefined : onClose} wide>
      <p className="muted">
        {subtitle} {status && <span className={`tag bulk-${phase}`}>{status}</span>}
      </p>
      {phase === "options" && (
        <>
          {c.generatedSessions === 0 ? (
            <p className="alert info">Générez d'abord les sessions avant de compiler.</p>
          ) : (
            <p className="small">
              {c.generatedSessions} sessions générées sur {c.totalSessions} total{c.itemCount ? ` (${c.itemCount} fichiers)` : ""} · {c.compiledSessions} déjà compilées — {remaining} restantes
            </p>
          )}
          {resumed !== null && mode === "range" && (
            <p className="alert info small">
              Reprise de la recompilation : {resumed} session(s) restant à recompiler, du {slashed(range[0])} au {slashed(range[1])}.
            </p>
          )}
          <p className="small bulk-layout">
            Mise en page : <strong>{chosen.layout}</strong> · Modèle : <span className="mono">{chosen.model}</span>
          </p>
          {chosen.reason && <p className="alert error">{`Version « ${chosen.layout} » indisponible : ${chosen.reason}`}</p>}
          <div className="bulk-modes" role="radiogroup" aria-label="Mode de compilation">
            <Choice mode="continue" value={mode} set={setMode} label="Continuer" hint={`Compiler les ${remaining} session(s) non compilées`} disabled={remaining === 0} />
            <Choice mode="upcoming" value={mode} set={setMode} label="Séances à venir uniquement" hint={hasUpcoming(dates, today) ? "Ne recompile pas les séries déjà données aux élèves." : NO_UPCOMING} />
            <Choice mode="all" value={mode} set={setMode} label="Tout recompiler" hint={`Écraser et recompiler les ${c.generatedSessions} session(s)`} disabled={c.compiledSessions === 0} />
            <Choice mode="range" value={mode} set={setMode} label="Plage de dates" hint="Du … au …" />
          </div>
          {mode === "range" && (
            <div className="row">
              <DateChoice label="Du" dates={dates} value={range[0]} onChange={(v) => setRange([v, range[1]])} />
              <DateChoice label="Au" dates={dates} value={range[1]} onChange={(v) => setRange([range[0], v])} />
            </div>
          )}
          <div className="actions">
            <button className="btn" onClick={onClose}>
              Fermer
            </button>
            <button className="btn primary" disabled={c.generatedSessions === 0 || chosen.reason !== undefined || (mode === "range" && !rangeValid(range[0], range[1]))} onClick={() => void start()}>
              Lancer la compilation
            </button>
          </div>
        </>
      )}
      {run && phase !== "options" && (
        <BatchProgress run={run} phase={phase} finishing={finishing} classLabel={target.classLabel ?? target.classId} periodLabel={target.periodLabel} target={target}>
          {phase === "stopped" && (
            <>
          <button className="btn" onClick={onClose}>
            Fermer
          </button>
          <button
            className="btn primary"
            disabled={finishing}
            onClick={() => {
              const next = run ? resumeChoice(run, dates) : { mode: "continue" as const, range: null, left: null };
              setMode(next.mode);
              if (next.range) setRange(next.range);
              setResumed(next.left);
              setShowRun(false);
            }}
          >
            Reprendre
          </button>
            </>
          )}
          {phase === "done" && (
          <button className="btn primary" onClick={onClose}>
            Fermer
          </button>
          )}
        </BatchProgress>
      )}
    </Modal>
  );
}

/** The dates a stopped forced run (recompile all, or a range) had still to rewrite, in order. */
export function notRewritten(run: Pick<Run, "mode" | "range" | "rewritten">, dates: string[]): string[] {
  if (run.mode !== "all" && run.mode !== "range") return [];
  const inScope = run.range ? dates.filter((d) => dateKey(d) >= dateKey(run.range![0]) && dateKey(d) <= dateKey(run.range![1])) : dates;
  return inScope.filter((d) => !run.rewritten.includes(d));
}

/**
 * A period batch's progress and end, wherever it shows (the compile dialog, the frame's report):
 * the run, "Arrêter" while it runs, what a stopped run still finishes, and the caller's own
 * buttons beside them.
 */
export function BatchProgress({ run, phase, finishing, classLabel, periodLabel, target, children }: { run: Run; phase: Phase; finishing: boolean; classLabel: string; periodLabel: string; target?: { classId: string; periodIndex: number }; children?: ReactNode }) {
  return (
    <>
      <RunView run={run} phase={phase} classLabel={classLabel} periodLabel={periodLabel} target={target} />
      {phase === "stopped" && finishing && <p className="small muted">Fin des séances déjà commencées…</p>}
      <div className="actions">
        {phase === "running" && (
          <button className="btn danger" onClick={stopBatch}>
            Arrêter
          </button>
        )}
        {children}
      </div>
    </>
  );
}

function RunView({ run, phase, classLabel, periodLabel, target }: { run: Run; phase: Phase; classLabel: string; periodLabel: string; target?: { classId: string; periodIndex: number } }) {
  const now = run.endedAt ?? Date.now();
  const time = elapsed(now - run.startedAt);
  if (phase === "done" && run.end) {
    const end = run.end;
    const processed = end.compiled + end.failed;
    return (
      <div className="bulk-done">
        <p className={`bulk-headline ${headlineTone(end)}`}>{compileHeadline(end)}</p>
        <table className="bulk-table">
          <tbody>
            <tr>
              <th>Classe</th>
              <td>{classLabel}</td>
            </tr>
            <tr>
              <th>Période</th>
              <td>{periodLabel}</td>
            </tr>
            <tr>
              <th>Mise en page</th>
              <td>{run.layout.layout}</td>
            </tr>
            <tr>
              <th>Modèle</th>
              <td className="mono">{run.layout.model}</td>
            </tr>
            <tr>
              <th>Mode</th>
              <td>{COMPILE_MODE_NAMES[run.mode]}</td>
            </tr>
            {run.range && (
              <tr>
                <th>Plage</th>
                <td>
                  {slashed(run.range[0])} → {slashed(run.range[1])}
                </td>
              </tr>
            )}
            <tr>
              <th>Traités</th>
              <td>
                {processed} {plural(processed, "fichier")}
              </td>
            </tr>
            <tr>
              <th>Durée</th>
              <td>{time}</td>
            </tr>
          </tbody>
        </table>
        <EndErrors end={end} />
        {target && <ChangedTemplates end={end} target={target} />}
      </div>
    );
  }
  const total = run.total;
  const percent = total ? Math.min(100, Math.round((run.current / total) * 100)) : 0;
  const errored = run.end?.compiledWithErrors?.length ?? run.withErrors ?? 0;
  const left = run.end?.remainingSessions ?? [];
  return (
    <div className="bulk-run" aria-live="polite">
      <p className="bulk-count">
        <strong>
          {run.current}/{total ?? "?"}
        </strong>{" "}
        · {percent}%
      </p>
      <div className={`progress ${run.failed > 0 ? "bad" : ""}`} role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
        <div style={{ width: `${percent}%` }} />
      </div>
      {phase === "running" && run.currentDate && <p className="small">En cours : {slashed(run.currentDate)}</p>}
      <p className="small">
        {Math.max(0, (run.compiledAtStop ?? Math.max(0, run.current - run.failed)) - errored)} réussis
        {errored > 0 ? ` · ${errored} avec des erreurs LaTeX` : ""} · {run.failed} échecs · {time}
      </p>
      {phase === "stopped" && left.length > 0 && (
        <p className="small">
          Non compilées : {byDate(left).map((l) => slashed(l.date)).join(", ")}
        </p>
      )}
      {phase === "stopped" && run.end && <EndErrors end={run.end} stopped />}
    </div>
  );
}

/** The changed templates, each with the dates of the sessions drawn from it, in the order first met. */
export function byTemplate(list: { date: string; templates: string[] }[]): [string, string[]][] {
  const out = new Map<string, string[]>();
  for (const c of list) for (const t of c.templates) out.set(t, [...(out.get(t) ?? []), c.date]);
  return [...out];
}

/** The sessions drawn from a template mended since the batch, and the offer to draw them again. */
function ChangedTemplates({ end, target }: { end: CompileEnd; target: { classId: string; periodIndex: number } }) {
  const paths = usePrefs((p) => p.paths);
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<string | null>(null);
  const list = end.changedTemplates ?? [];
  if (list.length === 0) return null;
  async function redraw() {
    setBusy(true);
    try {
      const r = await call<{ sessionsRedrawn?: number; errors?: string[] }>("redraw_changed_template_sessions", {
        generatedBase: planningBase(paths),
        classId: target.classId,
        periodIndex: target.periodIndex,
        templatesFolder: templatesFolder(paths),
      });
      const n = r?.sessionsRedrawn ?? 0;
      const errors = r?.errors ?? [];
      const text = `${n} ${plural(n, "séance")} ${plural(n, "tirée")} à nouveau : recompilez-les (« Tout recompiler »).`;
      setDone(errors.length ? `${text} ${errors.length} erreur(s) : ${errors.slice(0, 3).join(" ; ")}` : text);
      notify(errors.length ? "warning" : "success", text);
    } catch (e) {
      notify("error", `Échec du nouveau tirage : ${userMessage(e) || "Erreur inconnue"}`);
    } finally {
      setBusy(false);
    }
  }
  return (
    <div className="alert warning" role="status" data-testid="changed-templates">
      <p>
        {list.length} {plural(list.length, "séance")} {list.length > 1 ? "tirées" : "tirée"} d'un modèle de question modifié depuis : leur texte est celui de l'ancien modèle.
      </p>
      <ul className="small">
        {byTemplate(list).map(([name, dates]) => (
          <li key={name}>
            <strong>{name}</strong> — {dates.length} {plural(dates.length, "séance")} : {dates.map(slashed).join(", ")}
          </li>
        ))}
      </ul>
      {done ? (
        <p className="small">{done}</p>
      ) : (
        <button className="btn" disabled={busy} onClick={() => void redraw()}>
          {busy ? "Tirage…" : "Tirer à nouveau ces séances"}
        </button>
      )}
    </div>
  );
}

/** A stopped run's end: its PDFs (all without error here) and the sessions it left. */
export function stoppedSummary(end: Pick<CompileEnd, "compiled" | "remainingSessions">): string {
  const left = end.remainingSessions?.length ?? 0;
  const done = `Compilation arrêtée : ${end.compiled} PDF ${plural(end.compiled, "compilé")} sans erreur`;
  return left > 0 ? `${done}, ${left} ${plural(left, "séance")} non ${plural(left, "compilée")} (« Reprendre » les compile).` : `${done}.`;
}

function EndErrors({ end, stopped = false }: { end: CompileEnd; stopped?: boolean }) {
  const items = byDate(end.failedItems ?? []);
  const errored = byDate(end.compiledWithErrors ?? []);
  return (
    <>
      {items.length > 0 ? (
        <ErrorList
          title={`Fichiers en erreur (${items.length})`}
          items={items}
          max={20}
          render={(f) => (
            <>
              <strong>{slashed(f.date)}</strong> : {f.error}
            </>
          )}
        />
      ) : end.errors.length > errored.length ? (
        <ErrorList title={`Erreurs (${end.errors.length})`} items={end.errors} max={10} render={(e) => e} />
      ) : nothingCompiled(end) ? (
        // A run stopped before its first PDF says so, not why it found nothing to compile.
        <p className="alert warning">{stopped ? "Compilation arrêtée avant qu'une session soit compilée." : nothingCompiled(end)}</p>
      ) : errored.length === 0 ? (
        // A stopped run compiled part of what it had to: it says what it did and what it left.
        stopped ? (
          <p className="alert warning">{stoppedSummary(end)}</p>
        ) : (
          <p className="alert info">Tous les fichiers ont été compilés sans erreur.</p>
        )
      ) : null}
      {errored.length > 0 && (
        <ErrorList
          title={`Compilés avec des erreurs LaTeX (${errored.length})`}
          items={errored}
          max={20}
          render={(f) => (
            <>
              <strong>{slashed(f.date)}</strong> : {f.errors.slice(0, 2).join(" ")}
            </>
          )}
        />
      )}
    </>
  );
}
