// "Générateur": write one dated series for a class, fill it by hand, from templates or with a
// chat model, save it into the class's monthly database, compile it and look at the pages.
// The screen lays out its parts; which series is open (useSeriesBrowser), the questions' content
// (useQuestionEditing) and the compilation with its pages (useCompilation) each have their file.
import { useRef } from "react";
import { useLatexModels } from "../../components/ModelPicker";
import { usePrefs } from "../../lib/store";
import { useKept, useKeptField } from "../../lib/kept";
import { PreviewTab, ResultPanel } from "./CompilePanel";
import { EditorTab } from "./EditorTab";
import { HistoryPanel } from "./HistoryPanel";
import { classLabel } from "./classChoice";
import { work } from "./keep";
import { isModified } from "./series";
import { SeriesDialogs } from "./SeriesDialogs";
import { SeriesToolbar } from "./SeriesToolbar";
import { displayDate } from "./shared";
import { useShortcuts } from "./shortcuts";
import { useCompilation } from "./useCompilation";
import { useQuestionEditing } from "./useQuestionEditing";
import { useSeriesBrowser } from "./useSeriesBrowser";
import "./generator.css";

export default function GeneratorScreen() {
  const comp = usePrefs((p) => p.compilation);
  const ui = usePrefs((p) => p.ui);
  const { series: st, source } = useKept(work);
  const { models, error: modelsError } = useLatexModels(comp.latexTemplatesPath || undefined);
  const [chosenMode, setMode] = useKeptField(work, "mode");
  const mode = chosenMode ?? ui.editorDefaultMode;
  const [tab, setTab] = useKeptField(work, "tab");
  const [view, setView] = useKeptField(work, "view");

  // Opening another series drops the pages of the earlier one (the compilation owns them).
  const forgetPages = useRef(() => {});
  const browser = useSeriesBrowser(() => forgetPages.current());
  const { base, activeClass, history, historyErr, date, chooseFromHistory, newSeries, save } = browser;
  const editing = useQuestionEditing(activeClass);
  const compilation = useCompilation(models);
  forgetPages.current = compilation.forgetPages;
  const { compile, pages, pagesLoading } = compilation;
  const compiling = compilation.compiling || compilation.versionsRunning;
  useShortcuts({ save: () => void save(), compile: () => void compile(), newSeries, generate: editing.generate });
  const modified = isModified(st);

  return (
    <section className="screen gen-screen">
      <header className="screen-header">
        <h1>Générateur</h1>
        <p>
          {st.set ? (
            <>
              Série du {displayDate(st.set.date)} · {classLabel(browser.classes, st.set.classe)}
              {st.zrId ? <span className="mono small"> · {st.zrId}</span> : <em> · jamais sauvegardée</em>}
              {modified && <span className="tag gen-modified">modifiée</span>}
            </>
          ) : (
            "Aucune série chargée"
          )}
        </p>
      </header>

      {st.set && source && (
        <p className="alert info gen-reused" role="status">
          Séance reprise : c'est la série de <strong>{source.label}</strong> (règle de réutilisation de {browser.link?.label || activeClass}). La modifier modifie celle de{" "}
          {source.label}.{" "}
          <button className="btn small" onClick={browser.ownSeries}>
            Écrire une série propre à {browser.link?.label || activeClass}
          </button>
        </p>
      )}

      <SeriesToolbar browser={browser} models={models} modelsError={modelsError} compiling={compiling} onCompile={() => void compile()} />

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

          {tab === "editor" && <EditorTab editing={editing} mode={mode} onNewSeries={newSeries} />}

          {tab === "preview" && (
            <div role="tabpanel">
              {view && <ResultPanel view={view} generatedBase={base} prefs={comp} onShowHere={() => setTab("preview")} onClose={() => setView(null)} onStop={() => void compilation.stop()} stopping={compilation.stopping} />}
              {!compilation.compiling && <PreviewTab pages={pages} loading={pagesLoading} />}
            </div>
          )}
        </div>
        <HistoryPanel classe={activeClass} label={classLabel(browser.classes, activeClass)} items={history} error={historyErr} currentId={st.zrId} width={ui.generatorHistoryWidth} generatedBase={base} date={st.set?.date ?? date} onOpen={chooseFromHistory} />
      </div>

      <SeriesDialogs browser={browser} editing={editing} />
    </section>
  );
}
