// "Générateur": write one dated series for a class, fill it by hand, from templates or with a
// chat model, save it into the class's monthly database, compile it and look at the pages.
import { chatModelArgs } from "../../lib/llm";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { sortedModels, useLatexModels } from "../../components/ModelPicker";
import { ALREADY_RUNNING, ChatWaitBar, useChatWait } from "../../components/ChatWait";
import { onRefresh } from "../../lib/events";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { expectedCompilationMs, recordCompilationTime } from "../../lib/storage";
import { prefStore, setPref, usePrefs } from "../../lib/store";
import { useKept, useKeptField } from "../../lib/kept";
import { PreviewTab, ResultPanel } from "./CompilePanel";
import { AskTheme, Confirm, FeedbackDialog, ImproveDialog, PlanningChoice, UnsavedDialog, type Candidate } from "./dialogs";
import { compileSeries, saveBeforeLeaving, saveSeries } from "./flow";
import { series, work, type Link } from "./keep";
import { historyError, HistoryPanel, loadClassSeries } from "./HistoryPanel";
import { drawPages, loadPages } from "./pages";
import { QuestionEditor } from "./QuestionEditor";
import {
  applyChip,
  findSeriesId,
  fromIsoDate,
  hasContent,
  hasStatement,
  isModified,
  KINDS,
  modelForKind,
  neighbour,
  normalQuestion,
  normalSet,
  resizeQuestions,
  toIsoDate,
  variableChips,
  yearMonthOf,
  type Chip,
  type DateItem,
  type Question,
} from "./series";
import { commandError, deps, displayDate } from "./shared";
import { TemplateChooser } from "./TemplateChooser";
import "./generator.css";

/** Levels whose planning choice was dismissed: not asked again while the application runs. */
const dismissedLevels = new Set<string>();
/** The page drawing whose images may show: a later compilation or another series stops the earlier one's. */
let pagesDrawing = 0;

type Move = { level?: string; date?: string; link?: Link | null; item?: DateItem };
type Pending = { kind: "history"; item: DateItem } | { kind: "new" } | { kind: "move"; next: Move };

export default function GeneratorScreen() {
  const paths = usePrefs((p) => p.paths);
  const comp = usePrefs((p) => p.compilation);
  const ui = usePrefs((p) => p.ui);
  const gen = usePrefs((p) => p.generator);
  const perSession = usePrefs((p) => p.dashboard.questionsPerSession);
  const llm = usePrefs((p) => p.llm);
  const base = paths.generatedBasePath;
  const st = useKept(work).series;
  const saves = useKept(work).saves;
  const { models, error: modelsError } = useLatexModels(comp.latexTemplatesPath || undefined);

  const classes = useMemo(() => [...ui.classLevels.map((l) => ({ id: l, label: l })), ...ui.technoLevels.map((t) => ({ id: t.id, label: t.label }))], [ui.classLevels, ui.technoLevels]);
  const level = gen.browseClassId;
  const [date, setDate] = useKeptField(work, "date");
  const [link, setLink] = useKeptField(work, "link");
  const activeClass = link?.classId ?? level;
  const [chosenMode, setMode] = useKeptField(work, "mode");
  const mode = chosenMode ?? ui.editorDefaultMode;
  const [tab, setTab] = useKeptField(work, "tab");
  const [override, setOverride] = useKeptField(work, "override");
  const [busy, setBusy] = useState(false);
  const [view, setView] = useKeptField(work, "view");
  const [pages, setPages] = useKeptField(work, "pages");
  const [pagesLoading, setPagesLoading] = useState(false);
  const [history, setHistory] = useState<DateItem[] | null>(null);
  const [historyErr, setHistoryErr] = useState<string | null>(null);
  const [chips, setChips] = useKeptField(work, "chips");
  const [chooser, setChooser] = useState<number | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [candidates, setCandidates] = useState<{ level: string; list: Candidate[] } | null>(null);
  const [dialog, setDialog] = useState<null | "theme" | "overwrite" | "improve" | "feedback" | "request">(null);
  // The series' PDF is being compiled; the copies and extra versions may still follow it.
  const compiling = view?.status === "running";
  const [versionsRunning, setVersionsRunning] = useState(false);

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

  // ---- opening series ------------------------------------------------------------------------
  const openSet = useCallback(
    (raw: unknown, zrId: string | null) => {
      series.dispatch({ type: "open", set: normalSet(raw), zrId });
      setChips({});
      pagesDrawing++;
      setPages(null);
      setPagesLoading(false);
      setView(null);
    },
    [series],
  );

  async function loadItem(item: DateItem, classe = activeClass): Promise<boolean> {
    try {
      const set = await call("load_question_set_from_database", { generatedBase: base, classe, date: item.date, zrId: item.filename });
      openSet(set, item.filename);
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
      const items = (month.items ?? []).map((i) => ({ date: String(i.date ?? ""), filename: String(i.filename ?? ""), filledCount: 0, hasPartage: false, year: ym.year, month: ym.month }));
      const id = findSeriesId(items, classe, d);
      if (!id) {
        series.dispatch({ type: "close" });
        setPages(null);
        return;
      }
      const set = await call("load_question_set_from_database", { generatedBase: base, classe, date: d, zrId: id });
      openSet(set, id);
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
      // A class linked to one level does not follow the teacher to another: the link is dropped
      // (the new level's own class is looked up), so no series of the new level is filed under it.
      const newLink = next.link !== undefined ? next.link : levelChanged ? null : link;
      const newLevel = next.level ?? level;
      if (levelChanged) {
        setPref("generator", { browseClassId: next.level });
      }
      if (next.link !== undefined || newLink !== link) setLink(newLink);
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

  function newSeries() {
    if (isModified(series.get())) setPending({ kind: "new" });
    else void createSeries();
  }

  function commitActiveField() {
    const el = document.activeElement as HTMLElement | null;
    if (el && el !== document.body && typeof el.blur === "function") el.blur();
  }

  async function save(asNew = false) {
    commitActiveField();
    if (!series.get().set) {
      notify("error", "Échec de la sauvegarde : aucune série chargée");
      return;
    }
    try {
      await saveSeries(deps, series, base, asNew);
      notify("success", "Série sauvegardée");
      void reloadHistory();
    } catch (e) {
      commandError("Échec de la sauvegarde : ", e);
    }
  }

  // ---- editing ---------------------------------------------------------------------------------
  function commit(index: number, patch: Partial<Question>) {
    const before = series.get().set?.questions[index];
    if (!before) return;
    series.dispatch({ type: "edit", index, patch });
    const now = series.get();
    if (!now.set) return;
    const question = now.set.questions[index];
    call("update_question", { questionSet: now.set, index, question }).catch((e) => {
      commandError("Échec de la mise à jour : ", e);
      const cur = series.get().set?.questions[index];
      if (cur && JSON.stringify(cur) === JSON.stringify(question)) series.dispatch({ type: "replace", index, question: before });
    });
  }

  function changeChip(index: number, name: string, value: string) {
    const q = series.get().set?.questions[index];
    if (!q) return;
    const out = applyChip(q, name, value);
    commit(index, { enonce: out.enonce, reponse: out.reponse, details: out.details });
    setChips((c) => ({ ...c, [index]: (c[index] ?? []).map((x) => (x.name === name ? { ...x, value } : x)) }));
  }

  function openChooser(index: number) {
    if (!series.get().set) {
      notify("error", "Aucune série chargée. Créez ou chargez une série avant de choisir un template.");
      return;
    }
    setChooser(index);
  }

  async function fromTemplate(index: number, path: string) {
    setChooser(null);
    try {
      const r = (await call<Record<string, unknown>>("generate_from_template", { path, count: 1 })) ?? {};
      const q = normalQuestion({ ...r, prompt: "" });
      q.sty_source = typeof r.templatePath === "string" && r.templatePath ? r.templatePath : path;
      series.dispatch({ type: "replace", index, question: q });
      const now = series.get();
      if (now.set) call("update_question", { questionSet: now.set, index, question: q }).catch((e) => commandError("Échec de la mise à jour : ", e));
      setPref("generator", { lastTemplatePaths: { ...prefStore().get().generator.lastTemplatePaths, [String(index)]: path } });
      setChips((c) => ({ ...c, [index]: variableChips(typeof r.variableDefinitions === "string" ? r.variableDefinitions : "") }));
    } catch (e) {
      commandError("Échec de la génération depuis le template : ", e);
    }
  }

  function regenerate(index: number) {
    const path = gen.lastTemplatePaths[String(index)] || st.set?.questions[index]?.sty_source;
    if (!path) {
      notify("info", "Aucun template utilisé pour cette question.");
      return;
    }
    void fromTemplate(index, path);
  }

  // ---- chat model ------------------------------------------------------------------------------
  const llmArgs = () => chatModelArgs(llm);
  const chatWait = useChatWait();

  function generate() {
    if (chatWait.label !== null) return void notify("info", ALREADY_RUNNING);
    const s = series.get();
    if (!s.set) {
      notify("error", "Aucune série chargée. Créez ou chargez une série avant de générer une question.");
      return;
    }
    const q = s.set.questions[s.current];
    if (q && hasContent(q)) setDialog("overwrite");
    else if (!q || q.theme.trim() === "") setDialog("theme");
    else void runGenerate(q.theme);
  }

  async function runGenerate(theme: string) {
    setDialog(null);
    const s = series.get();
    if (!s.set) return;
    const index = s.current;
    try {
      const args = { classe: s.set.classe || activeClass, theme, ...(await llmArgs()) };
      const r = await chatWait.run("Génération en cours", (signal) => call<Record<string, unknown>>("generate_question", args, { signal }));
      if (r === undefined) return;
      const q = normalQuestion({ ...r, prompt: typeof r?.promptUsed === "string" ? r.promptUsed : "" });
      if (!q.theme) q.theme = theme;
      commit(index, q);
    } catch (e) {
      commandError("Échec de la génération IA : ", e);
    }
  }

  async function runImprove(instruction: string) {
    setDialog(null);
    const s = series.get();
    const q = s.set?.questions[s.current];
    if (!q) return;
    const index = s.current;
    try {
      const args = { question: q, instruction, ...(await llmArgs()) };
      const r = await chatWait.run("Amélioration en cours", (signal) => call("improve_question", args, { signal }));
      if (r === undefined) return;
      commit(index, normalQuestion(r));
    } catch (e) {
      commandError("Échec de l'amélioration IA : ", e);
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
  const firstLevel = useRef(true);
  useEffect(() => {
    const initial = firstLevel.current;
    firstLevel.current = false;
    if (!level || !base || link?.manual) return;
    let live = true;
    call<{ mode?: string; autoClassId?: string; autoClassLabel?: string; candidates?: Candidate[] }>("resolve_class_for_level", { generatedBase: base, level }).then(
      (r) => {
        if (!live) return;
        if (r?.mode === "auto" && r.autoClassId) setLink({ classId: r.autoClassId, label: r.autoClassLabel || r.autoClassId, manual: false });
        else {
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

  async function linkManually() {
    try {
      const r = await call<{ mode?: string; autoClassId?: string; autoClassLabel?: string; candidates?: Candidate[] }>("resolve_class_for_level", { generatedBase: base, level });
      if (r?.mode === "auto" && r.autoClassId) void move({ link: { classId: r.autoClassId, label: r.autoClassLabel || r.autoClassId, manual: true } });
      else if (r?.mode === "choose") setCandidates({ level, list: r.candidates ?? [] });
      else notify("info", "Aucune classe du planning ne correspond à ce niveau.");
    } catch (e) {
      commandError("Liaison au planning impossible : ", e);
    }
  }

  // ---- compilation -------------------------------------------------------------------------------
  const n = st.set?.questions.length ?? 0;
  async function compile() {
    if (compiling || versionsRunning) return;
    commitActiveField();
    const c = prefStore().get();
    const outcome = await compileSeries(
      deps,
      series,
      {
        generatedBase: base,
        lualatexPath: c.compilation.lualatexPath,
        override,
        defaultModel: c.compilation.latexTemplate,
        models,
        imagePaths: c.paths.imagePaths,
        stickerPath: c.paths.stickerPath,
        imageCalculatricePath: c.paths.imageCalculatricePath,
        slideTimerSeconds: c.compilation.slideTimerSeconds,
        compress: c.compilation.compileCompress,
        extraKinds: c.compilation.extraCompilationKinds,
        bindingBase: c.paths.bindingBasePath,
        linkedClass: link?.classId ?? null,
        browsedClass: activeClass,
        configRoot: c.paths.configRoot,
      },
      {
        started: () => {
          setTab("preview");
          setView({ status: "running", startedAt: Date.now(), expectedMs: expectedCompilationMs(localStorage) });
        },
        recordTime: (ms) => recordCompilationTime(localStorage, ms),
        showResult: () => setTab("preview"),
        // The result and page 1 show as soon as the series' PDF exists, before the extra versions.
        compiled: (done) => {
          setVersionsRunning(true);
          setView({ status: "done", result: done.result, classe: done.classe, date: done.date, questions: series.get().set?.questions ?? [] });
          if (done.result.success && done.result.pdfPath) void refreshPages(done.result.pdfPath);
        },
      },
    ).finally(() => setVersionsRunning(false));
    if (outcome.kind === "error") setView({ status: "error", message: outcome.message });
  }

  /** Draws the pages of the PDF just compiled: page 1 shows as soon as it is drawn. */
  async function refreshPages(pdfPath: string) {
    const me = ++pagesDrawing;
    setPagesLoading(true);
    await drawPages(pdfPath, (p) => {
      if (me !== pagesDrawing) return;
      setPages(p);
      setPagesLoading(false);
    });
  }

  useEffect(() => {
    if (tab !== "preview" || !st.set || pages || pagesLoading || compiling) return;
    const s = st.set;
    setPagesLoading(true);
    loadPages(s.classe || activeClass, s.date, base, st.zrId).then(
      (p) => (setPages(p), setPagesLoading(false)),
      (e) => (setPages({ main: [], partage: [], pdfPath: null, error: userMessage(e), stamp: 0 }), setPagesLoading(false)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab, st.set?.classe, st.set?.date, st.zrId, pages, compiling]);

  // ---- shortcuts -----------------------------------------------------------------------------
  const keys = useRef<(e: KeyboardEvent) => void>(() => {});
  keys.current = (e: KeyboardEvent) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    const k = e.key.toLowerCase();
    if (k === "s") {
      e.preventDefault();
      void save();
    } else if (k === "b" || e.key === "Enter") {
      e.preventDefault();
      void compile();
    } else if (k === "n") {
      e.preventDefault();
      newSeries();
    } else if (k === "g") {
      e.preventDefault();
      generate();
    } else if (e.key === "Tab") {
      e.preventDefault();
      series.dispatch({ type: "next" });
    }
  };
  useEffect(() => {
    const h = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener("keydown", h);
    return () => window.removeEventListener("keydown", h);
  }, []);

  // ---- model choice ------------------------------------------------------------------------
  const kindChoices = KINDS.map((k) => ({ ...k, pick: modelForKind(models, k.id, Math.max(1, n)) }));
  const current = st.set ? st.set.questions[st.current] : undefined;
  const modified = isModified(st);

  return (
    <section className="screen gen-screen">
      <header className="screen-header">
        <h1>Générateur</h1>
        <p>
          {st.set ? (
            <>
              Série du {displayDate(st.set.date)} · {st.set.classe}
              {st.zrId ? <span className="mono small"> · {st.zrId}</span> : <em> · jamais sauvegardée</em>}
              {modified && <span className="tag gen-modified">modifiée</span>}
            </>
          ) : (
            "Aucune série chargée"
          )}
        </p>
      </header>

      <div className="gen-toolbar" role="toolbar" aria-label="Série">
        <label className="field inline">
          <span>Classe</span>
          <select aria-label="Classe" value={level} disabled={busy} onChange={(e) => changeTo({ level: e.target.value })}>
            <option value="">— choisir —</option>
            {classes.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <label className="field inline">
          <span>Date</span>
          <input
            type="date"
            aria-label="Date de la série"
            value={toIsoDate(date)}
            disabled={busy}
            onChange={(e) => {
              const d = fromIsoDate(e.target.value);
              if (d) changeTo({ date: d });
            }}
          />
        </label>
        <button className="btn" aria-label="Série précédente" title="Série précédente" disabled={busy} onClick={() => void step(-1)}>
          ‹
        </button>
        <button className="btn" aria-label="Série suivante" title="Série suivante" disabled={busy} onClick={() => void step(1)}>
          ›
        </button>
        <button className="btn" onClick={newSeries} title="Ctrl+N">
          Nouvelle série
        </button>
        <div className="gen-split">
          <button className="btn" onClick={() => void save()} title="Ctrl+S" disabled={!st.set}>
            Sauvegarder
          </button>
          <button className="btn small" onClick={() => void save(true)} disabled={!st.set} title="Sauvegarder sous un nouvel identifiant" aria-label="Sauvegarder comme nouvelle série">
            + Nouvelle série
          </button>
        </div>
        <label className="field inline">
          <span>Modèle (ponctuel)</span>
          <select aria-label="Modèle de cette série" value={override} onChange={(e) => setOverride(e.target.value)}>
            <option value="">Modèle par défaut</option>
            {kindChoices.map((k) => (
              <option key={k.id} value={k.id} disabled={"reason" in k.pick} title={"reason" in k.pick ? k.pick.reason : k.desc}>
                {k.label}
                {"reason" in k.pick ? ` — ${k.pick.reason}` : ""}
              </option>
            ))}
            {sortedModels(models)
              // Every model file, flash cards included (the kind list above leaves them out).
              .filter((m) => !m.name.startsWith("lumidexpoints_"))
              .map((m) => (
                <option key={m.path} value={m.path} disabled={typeof m.capacity === "number" && m.capacity > 0 && m.capacity < n}>
                  {m.name} ({m.capacity ?? "?"} q.)
                </option>
              ))}
          </select>
        </label>
        <button className="btn primary" onClick={() => void compile()} disabled={compiling || versionsRunning} title="Ctrl+B">
          {compiling || versionsRunning ? "Compilation…" : "Compiler en PDF"}
        </button>
      </div>
      {modelsError !== null && <p className="muted small">Modèles LaTeX indisponibles : {userMessage(modelsError)}</p>}
      <div className="gen-link muted small">
        {link ? (
          <>
            Lié au planning : <strong>{link.label}</strong>{" "}
            <button className="btn small ghost" onClick={() => void move({ link: null })}>
              Délier
            </button>
          </>
        ) : (
          <>
            Pas de classe de planning liée{" "}
            <button className="btn small ghost" disabled={!level || !base} onClick={() => void linkManually()}>
              Lier au planning
            </button>
          </>
        )}
      </div>

      <div className="gen-body">
        <div className="gen-main">
          <div className="tabs" role="tablist">
            <button role="tab" className="tab" aria-selected={tab === "editor"} onClick={() => setTab("editor")}>
              Édition
            </button>
            <button role="tab" className="tab" aria-selected={tab === "preview"} onClick={() => setTab("preview")}>
              Aperçu
            </button>
            <span className="spacer" />
            {tab === "editor" && (
              <div className="row" role="radiogroup" aria-label="Mode d'édition">
                <button role="radio" aria-checked={mode === "form"} className={`btn small ${mode === "form" ? "primary" : ""}`} onClick={() => setMode("form")}>
                  Formulaire
                </button>
                <button role="radio" aria-checked={mode === "latex"} className={`btn small ${mode === "latex" ? "primary" : ""}`} onClick={() => setMode("latex")}>
                  LaTeX
                </button>
              </div>
            )}
          </div>

          {tab === "editor" &&
            (st.set ? (
              <div role="tabpanel">
                <div className="gen-qtabs" role="tablist" aria-label="Questions">
                  {st.set.questions.map((q, i) => (
                    <button key={i} role="tab" aria-selected={st.current === i} className={`gen-qtab ${hasStatement(q) ? "filled" : "empty"}`} onClick={() => series.dispatch({ type: "select", index: i })}>
                      Q{i + 1} <small>{hasStatement(q) ? "avec énoncé" : "vide"}</small>
                    </button>
                  ))}
                </div>
                {current && (
                  <>
                    <div className="row gen-qactions">
                      <button className="btn" onClick={() => openChooser(st.current)}>
                        Template Q{st.current + 1}
                      </button>
                      <button className="btn" onClick={() => regenerate(st.current)} disabled={!gen.lastTemplatePaths[String(st.current)] && !current.sty_source}>
                        Régénérer
                      </button>
                      <button className="btn" onClick={generate} title="Ctrl+G">
                        Générer
                      </button>
                      <button className="btn" onClick={() => setDialog("improve")} disabled={!hasContent(current)}>
                        Améliorer
                      </button>
                      <span className="spacer" />
                      <button className="btn small ghost" onClick={() => setDialog("feedback")}>
                        Signaler / suggérer sur cette ZR
                      </button>
                      <button className="btn small ghost" onClick={() => setDialog("request")}>
                        Demander une nouvelle Question Flash
                      </button>
                    </div>
                    <ChatWaitBar wait={chatWait} />
                    <QuestionEditor key={`${st.zrId ?? "new"}-${st.current}`} q={current} index={st.current} mode={mode} chips={chips[st.current] ?? []} onCommit={(p) => commit(st.current, p)} onChip={(name, v) => changeChip(st.current, name, v)} />
                  </>
                )}
              </div>
            ) : (
              <div className="placeholder-panel" role="status">
                <h2>Aucune série chargée</h2>
                <p>Choisissez une classe et une date, puis créez une nouvelle série ou ouvrez-en une dans l'historique.</p>
                <button className="btn primary" onClick={newSeries}>
                  Nouvelle série
                </button>
              </div>
            ))}

          {tab === "preview" && (
            <div role="tabpanel">
              {view && <ResultPanel view={view} generatedBase={base} prefs={comp} onShowHere={() => setTab("preview")} onClose={() => setView(null)} />}
              {!compiling && <PreviewTab pages={pages} loading={pagesLoading} />}
            </div>
          )}
        </div>
        <HistoryPanel classe={activeClass} items={history} error={historyErr} currentId={st.zrId} width={ui.generatorHistoryWidth} generatedBase={base} date={st.set?.date ?? date} onOpen={chooseFromHistory} />
      </div>

      {chooser !== null && (
        <TemplateChooser
          slot={chooser}
          banks={paths.templatesFolders}
          fusion={paths.inputsFusionMode}
          classe={level}
          classLevels={ui.classLevels}
          technoLevels={ui.technoLevels}
          previewsDir={paths.previewsBasePath}
          previewTemplate={comp.previewTemplate}
          lualatexHint={comp.lualatexPath}
          twoPass={comp.twoPassEnvironments}
          onChoose={(p) => void fromTemplate(chooser, p)}
          onClose={() => setChooser(null)}
        />
      )}
      {pending && <UnsavedDialog onCancel={() => void resolvePending("cancel")} onDiscard={() => void resolvePending("discard")} onSave={() => void resolvePending("save")} />}
      {candidates && (
        <PlanningChoice
          candidates={candidates.list}
          onClose={() => {
            dismissedLevels.add(candidates.level);
            setCandidates(null);
          }}
          onPick={(c) => {
            if (!c) dismissedLevels.add(candidates.level);
            setCandidates(null);
            void move({ link: c ? { classId: c.classId, label: c.label, manual: true } : null });
          }}
        />
      )}
      {dialog === "theme" && <AskTheme onOk={(t) => void runGenerate(t)} onClose={() => setDialog(null)} />}
      {dialog === "overwrite" && (
        <Confirm
          title="Écraser la question ?"
          text="La question en cours a déjà du contenu. La génération le remplacera."
          ok="Écraser"
          onClose={() => setDialog(null)}
          onOk={() => {
            const q = current;
            if (q && q.theme.trim() !== "") void runGenerate(q.theme);
            else setDialog("theme");
          }}
        />
      )}
      {dialog === "improve" && <ImproveDialog onOk={(i) => void runImprove(i)} onClose={() => setDialog(null)} />}
      {(dialog === "feedback" || dialog === "request") && (
        <FeedbackDialog
          kind={dialog === "feedback" ? "zr_feedback" : "zr_request"}
          level={st.set?.classe || activeClass}
          initialTheme={current?.theme ?? ""}
          context={{ zrPath: gen.lastTemplatePaths[String(st.current)] || current?.sty_source || "", niveau: st.set?.classe || activeClass, theme: current?.theme ?? "", versionIndex: st.current }}
          onClose={() => setDialog(null)}
        />
      )}
    </section>
  );
}
