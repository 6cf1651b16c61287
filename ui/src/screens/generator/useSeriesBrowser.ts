// Which series the generator shows: the class and date browsed, the history of the class, moving
// to another series (a modified one is saved or the teacher is asked first), a new series, the
// save, and the link of the browsed level to a class of the planning.
import { useCallback, useEffect, useRef, useState } from "react";
import { onRefresh } from "../../lib/events";
import { call } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { setPref, usePrefs } from "../../lib/store";
import { Kept, useKept, useKeptField } from "../../lib/kept";
import type { Candidate } from "./dialogs";
import { saveBeforeLeaving, saveSeries } from "./flow";
import { series, work, type Link } from "./keep";
import { dateItem, historyError, loadClassSeries } from "./HistoryPanel";
import { findSeriesId, isModified, neighbour, normalSet, resizeQuestions, yearMonthOf, type DateItem } from "./series";
import { commandError, commitActiveField, deps } from "./shared";
import { keptClass, readPlanClasses, seriesSource, type PlanClass, type SeriesSource } from "./classChoice";

/** Levels whose planning choice was dismissed: not asked again while the application runs. */
const dismissedLevels = new Set<string>();

export type Move = { level?: string; date?: string; link?: Link | null; item?: DateItem };
type Pending = { kind: "history"; item: DateItem } | { kind: "new" } | { kind: "move"; next: Move };
type Resolved = { mode?: string; autoClassId?: string; autoClassLabel?: string; candidates?: Candidate[] };

/** The planning's classes as last read for the generator (null until read). */
const planClasses = new Kept<PlanClass[] | null>(null);

/** Reads the planning's classes again whenever the base folder changes or the screen opens. */
function useLoadPlanClasses(base: string) {
  useEffect(() => {
    if (!base) return planClasses.set([]);
    let live = true;
    call("load_planning_config", { generatedBase: base }).then(
      (doc) => live && planClasses.set(readPlanClasses(doc)),
      () => live && planClasses.set([]),
    );
    return () => {
      live = false;
    };
  }, [base]);
}

/** The browsed level, its planning link and the class of the series (the linked class, else the
 *  level). The kept choice is a class id of the planning; a kept level names the level. */
export function useActiveClass() {
  const kept = usePrefs((p) => p.generator.browseClassId);
  const classes = useKept(planClasses);
  const choice = keptClass(kept, classes ?? []);
  // A kept class id of a planning not yet read: no level until it is.
  const level = classes === null && kept !== "" ? "" : choice.level;
  const keptCls = classes?.find((c) => c.id === kept) ?? null;
  const link = useKept(work).link;
  return { kept, classes: classes ?? [], keptCls, level, link, activeClass: link?.classId ?? level };
}

/** The class each level was last linked to by the teacher, while the application runs. */
const pickedByLevel = new Map<string, string>();

/** `onOpen` runs whenever another series (or none) is opened, so the pages of the earlier one go. */
export function useSeriesBrowser(onOpen: () => void) {
  const base = usePrefs((p) => p.paths.generatedBasePath);
  const perSession = usePrefs((p) => p.dashboard.questionsPerSession);
  useLoadPlanClasses(base);
  const { classes, keptCls, level, link, activeClass } = useActiveClass();
  const st = useKept(work).series;
  const saves = useKept(work).saves;
  const [date, setDate] = useKeptField(work, "date");
  const [, setLink] = useKeptField(work, "link");
  const [, setTab] = useKeptField(work, "tab");
  const [, setView] = useKeptField(work, "view");
  const [, setChips] = useKeptField(work, "chips");
  const [busy, setBusy] = useState(false);
  const [history, setHistory] = useState<DateItem[] | null>(null);
  const [historyErr, setHistoryErr] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [saveNotice, setSaveNotice] = useState<{ text: string; asNew: boolean } | null>(null);
  /** The notice before a second series of a date answered: saved, or not. */
  function answerSaveNotice(go: boolean) {
    const n = saveNotice;
    setSaveNotice(null);
    if (go && n) void save(n.asNew, true);
  }
  const [candidates, setCandidates] = useState<{ level: string; list: Candidate[] } | null>(null);

  // ---- history -----------------------------------------------------------------------------
  const reloadHistory = useCallback(async () => {
    if (!activeClass || !base) {
      setHistory([]);
      return;
    }
    try {
      setHistory(await loadClassSeries(base, activeClass));
      setHistoryErr(null);
    } catch (e) {
      setHistory([]);
      setHistoryErr(historyError(e));
    }
  }, [activeClass, base]);
  useEffect(() => {
    setHistory(null);
    void reloadHistory();
  }, [reloadHistory]);
  // Every save (by the teacher, before a compilation or a move, before closing) shows in the history.
  const firstSaves = useRef(saves);
  useEffect(() => {
    if (saves !== firstSaves.current) void reloadHistory();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [saves]);
  useEffect(() => {
    const offs = (["database", "series", "dates"] as const).map((t) => onRefresh(t, () => void reloadHistory()));
    return () => offs.forEach((o) => o());
  }, [reloadHistory]);

  /** Whether the level has not changed since the screen opened (it may arrive once the planning is read). */
  const firstLevel = useRef(true);

  // ---- opening series ------------------------------------------------------------------------
  /** Opens a series; `source` is the class whose series it is when the browsed class reuses it. */
  const openSet = useCallback(
    (raw: unknown, zrId: string | null, source: SeriesSource | null = null) => {
      series.dispatch({ type: "open", set: normalSet(raw), zrId });
      work.set((w) => ({ ...w, source }));
      setChips({});
      onOpen();
      setView(null);
    },
    [series],
  );

  async function loadItem(item: DateItem, classe = activeClass): Promise<boolean> {
    try {
      const set = await call("load_question_set_from_database", { generatedBase: base, classe, date: item.date, zrId: item.filename });
      openSet(set, item.filename, seriesSource(set, item, classe));
      setDate(item.date);
      return true;
    } catch (e) {
      commandError("Échec du chargement : ", e);
      return false;
    }
  }

  /** The series of a class and date, or none. */
  async function openFor(classe: string, d: string) {
    if (!classe || !base || !yearMonthOf(d)) {
      series.dispatch({ type: "close" });
      return;
    }
    const ym = yearMonthOf(d)!;
    try {
      const month = await call<{ items?: Record<string, unknown>[] }>("list_available_dates", { generatedBase: base, classe, year: ym.year, month: ym.month });
      const items = (month.items ?? []).map((i) => dateItem(i, ym.year, ym.month));
      const id = findSeriesId(items, classe, d);
      if (!id) {
        series.dispatch({ type: "close" });
        work.set((w) => ({ ...w, source: null }));
        onOpen();
        return;
      }
      const set = await call("load_question_set_from_database", { generatedBase: base, classe, date: d, zrId: id });
      openSet(set, id, seriesSource(set, items.find((i) => i.filename === id) ?? null, classe));
    } catch (e) {
      commandError("Échec du chargement : ", e);
    }
  }

  /** Class, date, previous/next and planning link: a modified series is saved first; if that fails nothing moves. */
  async function move(next: Move, discard = false) {
    if (busy) return;
    setBusy(true);
    try {
      if (!discard && !(await saveBeforeLeaving(deps, series, base))) return;
      const levelChanged = next.level !== undefined && next.level !== level;
      // A level the teacher chose is never the level shown at the opening, even when the screen
      // opened on none: a level with several classes asks which.
      if (levelChanged) firstLevel.current = false;
      // A class linked to one level does not follow the teacher to another: the link is dropped
      // (the new level's own class is looked up), so no series of the new level is filed under it.
      const newLink = next.link !== undefined ? next.link : levelChanged ? null : link;
      const newLevel = next.level ?? level;
      if (next.link !== undefined || newLink !== link) setLink(newLink);
      // What is kept is the class (its id), else the level browsed without one.
      setPref("generator", { browseClassId: newLink?.classId ?? newLevel });
      if (newLink?.manual) pickedByLevel.set(newLevel, newLink.classId);
      const cls = newLink?.classId ?? newLevel;
      if (next.item) {
        await loadItem(next.item, cls);
        return;
      }
      const d = next.date ?? date;
      setDate(d);
      await openFor(cls, d);
    } finally {
      setBusy(false);
    }
  }

  async function step(dir: -1 | 1) {
    const items = history ?? [];
    const target = neighbour(items, st.set?.date ?? date, st.zrId, dir);
    if (!target) {
      notify("info", dir < 0 ? "Aucune série précédente" : "Aucune série suivante");
      return;
    }
    await move({ item: target });
  }

  /** Another class or date: a modified series asks first, as for a new series. */
  function changeTo(next: Move) {
    if (isModified(series.get())) setPending({ kind: "move", next });
    else void move(next);
  }

  function chooseFromHistory(item: DateItem) {
    if (isModified(series.get())) setPending({ kind: "history", item });
    else void loadItem(item);
  }

  async function resolvePending(action: "cancel" | "discard" | "save") {
    const p = pending;
    setPending(null);
    if (!p || action === "cancel") return;
    if (action === "save") {
      try {
        await saveSeries(deps, series, base);
        notify("success", "Série sauvegardée");
        void reloadHistory();
      } catch (e) {
        // The save failed: the teacher stays on the unsaved series.
        commandError("Échec de la sauvegarde : ", e);
        return;
      }
    }
    if (p.kind === "history") await loadItem(p.item);
    else if (p.kind === "move") await move(p.next, action === "discard");
    else await createSeries();
  }

  // ---- creation, save ------------------------------------------------------------------------
  async function createSeries() {
    if (!activeClass) {
      notify("error", "Échec de la création de série : sélectionnez une classe dans la barre du haut.");
      return;
    }
    try {
      const set = normalSet(await call("new_question_set", { classId: activeClass, date }));
      openSet(resizeQuestions(set, perSession), null);
      setTab("editor");
      notify("success", "Nouvelle série créée");
    } catch (e) {
      commandError("Échec de la création de série : ", e);
    }
  }

  /** A series of the browsed class's own for the reused session's date, starting from the reused
   *  questions; once saved it is the class's series for that date. */
  function ownSeries() {
    const now = series.get();
    if (!now.set || !activeClass) return;
    openSet({ ...now.set, classe: activeClass, questions: now.set.questions.map((q) => ({ ...q })) }, null);
    setTab("editor");
    notify("info", `Nouvelle série de ${link?.label || activeClass} : sauvegardez-la pour qu'elle remplace la série reprise.`);
  }

  function newSeries() {
    if (isModified(series.get())) setPending({ kind: "new" });
    else void createSeries();
  }

  async function save(asNew = false, told = false) {
    commitActiveField();
    const now = series.get();
    if (!now.set) {
      notify("error", "Échec de la sauvegarde : aucune série chargée");
      return;
    }
    // A new series on a date that has one already: the program says first which one the session keeps.
    if (!told && (asNew || !now.zrId)) {
      try {
        const n = await call<{ message?: string | null }>("get_series_save_notice", { generatedBase: base, classe: now.set.classe, date: now.set.date });
        if (n?.message) {
          setSaveNotice({ text: n.message, asNew });
          return;
        }
      } catch {
        // The save itself says what fails.
      }
    }
    try {
      await saveSeries(deps, series, base, asNew);
      notify("success", "Série sauvegardée");
      void reloadHistory();
    } catch (e) {
      commandError("Échec de la sauvegarde : ", e);
    }
  }

  // A session opened from another screen (planning, retention curve): its series, with its class.
  useEffect(() => {
    const o = work.get().opening;
    if (!o) return;
    work.set((w) => ({ ...w, opening: null }));
    void move({ date: o.date, link: work.get().link });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- planning link ---------------------------------------------------------------------------
  // The kept class (after a start, or chosen on another screen) is the link, whatever the level's
  // default class.
  useEffect(() => {
    if (keptCls && link?.classId !== keptCls.id) setLink({ classId: keptCls.id, label: keptCls.label, manual: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [keptCls?.id]);

  useEffect(() => {
    if (!level || !base) return;
    const initial = firstLevel.current;
    firstLevel.current = false;
    if (link?.manual || keptCls) return;
    // Back on a level: the class the teacher picked there last.
    const picked = classes.find((c) => c.id === pickedByLevel.get(level) && c.level === level);
    if (picked) return linkAuto({ classId: picked.id, label: picked.label, manual: true });
    let live = true;
    call<Resolved>("resolve_class_for_level", { generatedBase: base, level }).then(
      (r) => {
        if (!live) return;
        if (r?.mode === "auto" && r.autoClassId) linkAuto({ classId: r.autoClassId, label: r.autoClassLabel || r.autoClassId, manual: false });
        else {
          // Several classes share the level: the teacher says which. The level shown when the
          // screen opens links none of them and asks nothing (the "Classe du planning" choice
          // stays at hand); a level chosen afterwards asks, unless its question was dismissed.
          setLink(null);
          if (r?.mode === "choose" && !initial && !dismissedLevels.has(level)) setCandidates({ level, list: r.candidates ?? [] });
        }
      },
      () => live && setLink(null),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [level, base]);

  /** The level's class the resolution names, kept as the generator's class. */
  function linkAuto(l: Link) {
    setLink(l);
    setPref("generator", { browseClassId: l.classId });
  }

  /** "Lier au planning": the class the teacher last picked for this level, else the level's resolution. */
  async function linkManually() {
    const picked = classes.find((c) => c.id === pickedByLevel.get(level) && c.level === level);
    if (picked) return void move({ link: { classId: picked.id, label: picked.label, manual: true } });
    try {
      const r = await call<Resolved>("resolve_class_for_level", { generatedBase: base, level });
      if (r?.mode === "auto" && r.autoClassId) void move({ link: { classId: r.autoClassId, label: r.autoClassLabel || r.autoClassId, manual: true } });
      else if (r?.mode === "choose") setCandidates({ level, list: r.candidates ?? [] });
      else notify("info", "Aucune classe du planning ne correspond à ce niveau.");
    } catch (e) {
      commandError("Liaison au planning impossible : ", e);
    }
  }

  /** The planning choice closed, with a class, with "none", or dismissed (`undefined`). */
  function closeCandidates(c: Candidate | null | undefined) {
    if (!candidates) return;
    if (!c) dismissedLevels.add(candidates.level);
    setCandidates(null);
    if (c !== undefined) void move({ link: c ? { classId: c.classId, label: c.label, manual: true } : null });
  }

  return {
    base,
    level,
    classes,
    link,
    activeClass,
    date,
    busy,
    history,
    historyErr,
    pending,
    saveNotice,
    answerSaveNotice,
    candidates,
    move,
    step,
    changeTo,
    chooseFromHistory,
    resolvePending,
    newSeries,
    ownSeries,
    save,
    linkManually,
    closeCandidates,
  };
}

export type SeriesBrowser = ReturnType<typeof useSeriesBrowser>;
