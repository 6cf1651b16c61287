// Compiling the open series and drawing its pages: the progress and result of the compilation,
// page 1 shown as soon as it is drawn, and the pages of a series opened on the preview tab.
import { useEffect, useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { expectedCompilationMs, recordCompilationTime } from "../../lib/storage";
import { prefStore, usePrefs } from "../../lib/store";
import { Kept, useKept, useKeptField } from "../../lib/kept";
import { compileSeries } from "./flow";
import { series, work } from "./keep";
import { drawPages, loadPages, whenOnScreen } from "./pages";
import type { LatexModelEntry } from "./series";
import { commitActiveField, deps } from "./shared";
import { useActiveClass } from "./useSeriesBrowser";
import { pageStorage } from "../../lib/pageStorage";

/** The page drawing whose images may show: a later compilation or another series stops the earlier one's. */
let pagesDrawing = 0;
/** The copies and extra versions of a compiled series are still running (kept while the screen is left). */
const versions = new Kept(false);

export function useCompilation(models: LatexModelEntry[]) {
  const base = usePrefs((p) => p.paths.generatedBasePath);
  const { link, activeClass } = useActiveClass();
  const st = useKept(work).series;
  const [tab, setTab] = useKeptField(work, "tab");
  const [override] = useKeptField(work, "override");
  const [view, setView] = useKeptField(work, "view");
  const [pages, setPages] = useKeptField(work, "pages");
  const [pagesLoading, setPagesLoading] = useState(false);
  const [stopping, setStopping] = useState(false);
  // The series' PDF is being compiled; the copies and extra versions may still follow it.
  const compiling = view?.status === "running";
  const versionsRunning = useKept(versions);

  /** Another series (or none) is open: the pages of the earlier one, drawn or being drawn, go. */
  function forgetPages() {
    pagesDrawing++;
    setPages(null);
    setPagesLoading(false);
  }

  /** "Arrêter": the back end ends the running compile (its LuaLaTeX), whose answer then shows. */
  async function stop() {
    if (!compiling || stopping) return;
    setStopping(true);
    try {
      await call("cancel_question_set_compilation");
    } catch (e) {
      setStopping(false);
      notify("error", "Impossible d'arrêter la compilation", userMessage(e));
    }
  }

  useEffect(() => {
    if (!compiling) setStopping(false);
  }, [compiling]);

  async function compile() {
    if (compiling || versions.get()) return;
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
          setView({ status: "running", startedAt: Date.now(), expectedMs: expectedCompilationMs(pageStorage()) });
        },
        recordTime: (result) => recordCompilationTime(pageStorage(), result),
        showResult: () => setTab("preview"),
        // The result and page 1 show as soon as the series' PDF exists, before the extra versions.
        // What follows the compile (the next pages, the requests after it) waits for page 1 on screen.
        compiled: (done) =>
          new Promise<void>((onScreen) => {
            versions.set(true);
            setView({ status: "done", result: done.result, classe: done.classe, date: done.date, questions: series.get().set?.questions ?? [] });
            if (done.result.success && done.result.pdfPath) void refreshPages(done.result.pdfPath, done.result.pageImages, onScreen);
            else onScreen();
          }),
      },
    ).finally(() => versions.set(false));
    if (outcome.kind === "error") setView({ status: "error", message: outcome.message });
    // The pages still shown are the series' own from before: said so under a failed compile.
    if (outcome.kind === "error" || lastCompileFailed()) markEarlier();
  }

  /** The last compile of the open series failed (its result is the one shown). */
  function lastCompileFailed(): boolean {
    const v = work.get().view;
    return v?.status === "error" || (v?.status === "done" && !v.result.success);
  }

  function markEarlier() {
    const p = work.get().pages;
    if (p && !p.earlier && (p.main.length > 0 || p.partage.length > 0 || p.pdfPath)) setPages({ ...p, earlier: true });
  }

  /** Draws the pages of the PDF just compiled: page 1 shows as soon as it is drawn. `onScreen`: page 1 is on screen (or never will be). */
  async function refreshPages(pdfPath: string, drawn: string[] = [], onScreen: () => void = () => {}) {
    const me = ++pagesDrawing;
    setPagesLoading(true);
    // Without page 1 in the answer, nothing waits for the conversion.
    if (drawn.length === 0) onScreen();
    const shown = (image: string) => whenOnScreen(image).finally(onScreen);
    await drawPages(
      pdfPath,
      (p) => {
        if (me !== pagesDrawing) return;
        setPages(p);
        setPagesLoading(false);
      },
      undefined,
      drawn,
      shown,
    ).finally(onScreen);
  }

  useEffect(() => {
    if (tab !== "preview" || !st.set || pages || pagesLoading || compiling) return;
    const s = st.set;
    setPagesLoading(true);
    loadPages(s.classe || activeClass, s.date, base, st.zrId).then(
      (p) => (setPages(lastCompileFailed() ? { ...p, earlier: true } : p), setPagesLoading(false)),
      (e) => (setPages({ main: [], partage: [], pdfPath: null, error: userMessage(e), stamp: 0 }), setPagesLoading(false)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tab, st.set?.classe, st.set?.date, st.zrId, pages, compiling]);

  return { compile, stop, stopping, compiling, versionsRunning, pages, pagesLoading, forgetPages };
}
