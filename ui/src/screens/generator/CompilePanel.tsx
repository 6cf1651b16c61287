// Progress of a compilation, its result and its diagnostics; the page images of a series.
import { useEffect, useState } from "react";
import { call } from "../../lib/invoke";
import { seconds } from "../../lib/format";
import { CompileProgress } from "../../components/CompileProgress";
import type { CompilationPrefs } from "../../lib/prefs";
import type { CompileResult, Diagnostic } from "./flow";
import { LATEX_ERRORS, locateErrors, splitResultErrors, whereText, type LatexError } from "./messages";
import type { Question } from "./series";
import { pageOnScreen, type PagesState } from "./pages";
import { assetUrl, commandError } from "./shared";

/** The back end's text of a compile stopped by "Arrêter". */
const STOPPED_COMPILE = "Compilation arrêtée à la demande";

export type CompileView =
  | { status: "running"; startedAt: number; expectedMs: number | null }
  | { status: "error"; message: string }
  | { status: "done"; result: CompileResult; classe: string; date: string; questions: Question[] };

interface Shown extends Diagnostic {
  where?: string | null;
}

function diagLine(d: Shown, i: number) {
  return (
    <li key={`${i}${d.errorType}${d.line}${d.message}`} className={`gen-diag ${d.errorType}`}>
      {d.where && <span className="gen-diag-where">{d.where}</span>}
      {typeof d.line === "number" && <span className="gen-diag-line">Ligne {d.line}</span>}
      <span>{d.message}</span>
      {d.context && <code className="gen-diag-context">{d.context}</code>}
    </li>
  );
}

const fromLatex = (e: LatexError): Shown => ({ errorType: "error", message: e.message, line: e.line, context: e.context ? `l.${e.line} ${e.context}` : null, where: e.where ? whereText(e.where) : null });

export function Diagnostics({ result, latex, onLog }: { result: CompileResult; latex: LatexError[]; onLog: () => void }) {
  const of = (t: string) => result.parsedErrors.filter((d) => d.errorType === t);
  const split = splitResultErrors(result.errors);
  // Errors of a failed run carry the place of the located error on the same line.
  const placeOf = (line: number | null | undefined) => {
    const w = typeof line === "number" ? latex.find((e) => e.line === line && e.where)?.where : null;
    return w ? whereText(w) : null;
  };
  const errors: Shown[] = of("error").map((d) => ({ ...d, where: placeOf(d.line) }));
  if (!result.success && errors.length === 0) for (const e of result.errors) errors.push({ errorType: "error", message: e });
  // A compile stopped at the teacher's request says so first, whatever its log holds.
  const stopped = result.success ? undefined : result.errors.find((e) => e.startsWith(STOPPED_COMPILE));
  if (stopped && errors[0]?.message !== stopped) errors.unshift({ errorType: "error", message: stopped });
  if (result.success) for (const e of latex) errors.push(fromLatex(e));
  const warnings: Shown[] = [...of("warning"), ...(result.success ? [...split.model, ...split.rest].map((m) => ({ errorType: "warning", message: m })) : [])];
  const badboxes = of("badbox");
  const tabs = [
    { id: "errors", label: "Erreurs", list: errors },
    { id: "warnings", label: "Avertissements", list: warnings },
    { id: "badbox", label: "Boîtes mal remplies", list: badboxes },
  ];
  const [tab, setTab] = useState(errors.length > 0 || result.success === false ? "errors" : warnings.length > 0 ? "warnings" : "errors");
  const current = tabs.find((t) => t.id === tab)!;
  return (
    <div className="gen-diagnostics">
      <div className="tabs small-tabs" role="tablist" aria-label="Diagnostics">
        {tabs.map((t) => (
          <button key={t.id} role="tab" className="tab" aria-selected={tab === t.id} onClick={() => setTab(t.id)}>
            {t.label} ({t.list.length})
          </button>
        ))}
        <span className="spacer" />
        <button className="btn small" onClick={onLog}>
          Voir le log complet
        </button>
      </div>
      <ul className="gen-diag-list" role="tabpanel">
        {current.list.length === 0 ? <li className="muted">Rien à signaler.</li> : current.list.map(diagLine)}
      </ul>
    </div>
  );
}

/** The LaTeX errors of a successful compile, pointed at their questions (the .tex is read for the line numbers). */
function useLocatedErrors(view: CompileView): LatexError[] {
  const result = view.status === "done" ? view.result : null;
  const questions = view.status === "done" ? view.questions : null;
  const [located, setLocated] = useState<LatexError[]>([]);
  useEffect(() => {
    if (!result || !questions) {
      setLocated([]);
      return;
    }
    const errors = result.latexErrors.length > 0 ? result.latexErrors : result.success ? splitResultErrors(result.errors).latex : [];
    setLocated(locateErrors(errors, questions, null));
    if (errors.length === 0 || errors.every((e) => e.where) || !result.texPath) return;
    let live = true;
    call<string>("plugin:fs|read_text_file", { path: result.texPath }).then(
      (tex) => live && typeof tex === "string" && setLocated(locateErrors(errors, questions, tex)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [result, questions]);
  return located;
}

export function ResultPanel({
  view,
  generatedBase,
  prefs,
  onShowHere,
  onClose,
  onStop,
  stopping = false,
}: {
  view: CompileView;
  generatedBase: string;
  prefs: CompilationPrefs;
  onShowHere: () => void;
  onClose: () => void;
  /** "Arrêter" under a running compilation. */
  onStop?: () => void;
  stopping?: boolean;
}) {
  useEffect(() => {
    if (view.status !== "done" || !view.result.success) return;
    // A result that has something to say stays until it is closed.
    const said = splitResultErrors(view.result.errors);
    if (said.latex.length > 0 || said.model.length > 0 || view.result.latexErrors.length > 0) return;
    const t = setTimeout(onClose, 15_000);
    return () => clearTimeout(t);
  }, [view, onClose]);
  const latex = useLocatedErrors(view);

  if (view.status === "running") return <CompileProgress startedAt={view.startedAt} expectedMs={view.expectedMs} onStop={onStop} stopping={stopping} />;
  if (view.status === "error")
    return (
      <div className="gen-result failure" role="alert" aria-label="Résultat de la compilation">
        <div className="row">
          <strong>Échec de la compilation</strong>
          <span className="spacer" />
          <button className="icon-btn" aria-label="Fermer" onClick={onClose}>
            ×
          </button>
        </div>
        <pre className="gen-error-text">{view.message}</pre>
      </div>
    );

  const r = view.result;
  const withErrors = r.success && latex.length > 0;
  async function openPdf() {
    if (!r.pdfPath) return;
    try {
      if (prefs.pdfOpenMode === "system") await call("plugin:opener|open_path", { path: r.pdfPath });
      else await call("open_with_custom_viewer", { filePath: r.pdfPath, viewerPath: prefs.pdfOpenMode === "preset" ? prefs.pdfViewer : prefs.customViewerPath });
    } catch (e) {
      commandError("Impossible d'ouvrir le PDF : ", e);
    }
  }
  async function openFolder() {
    try {
      await call("open_generated_folder", { filePath: r.pdfPath ?? r.texPath, classe: view.status === "done" ? view.classe : "", date: view.status === "done" ? view.date : "", generatedBase });
    } catch (e) {
      commandError("Impossible d'ouvrir le dossier : ", e);
    }
  }
  async function openLog() {
    if (view.status !== "done") return;
    try {
      await call("open_latex_log", { classe: view.classe, date: view.date, generatedBase });
    } catch (e) {
      commandError("Impossible d'ouvrir le log : ", e);
    }
  }
  return (
    <div className={`gen-result ${withErrors ? "with-errors" : r.success ? "success" : "failure"}`} role={r.success && !withErrors ? "status" : "alert"} aria-label="Résultat de la compilation">
      <div className="row">
        <strong>{withErrors ? LATEX_ERRORS : r.success ? "Compilation réussie" : "Échec de la compilation"}</strong>
        <small className="muted">{seconds(r.durationMs)}</small>
        <span className="spacer" />
        {r.success && (
          <>
            <button className="btn small" onClick={openPdf}>
              Ouvrir le PDF
            </button>
            <button className="btn small" onClick={onShowHere}>
              Voir ici
            </button>
          </>
        )}
        <button className="btn small" onClick={openFolder}>
          Ouvrir le dossier
        </button>
        <button className="icon-btn" aria-label="Fermer" onClick={onClose}>
          ×
        </button>
      </div>
      {r.pdfPath && <p className="mono small muted">{r.pdfPath}</p>}
      {splitResultErrors(r.errors).model.map((m) => (
        <p key={m} className="small gen-model-notice" role="note">
          {m}
        </p>
      ))}
      {withErrors && (
        <ul className="gen-latex-errors" aria-label="Erreurs LaTeX">
          {latex.map((e, i) => (
            <li key={i}>
              {e.where && <strong>{whereText(e.where)} : </strong>}
              {e.message}
              {e.line !== null && <span className="muted"> (ligne {e.line})</span>}
            </li>
          ))}
        </ul>
      )}
      <Diagnostics result={r} latex={latex} onLog={openLog} />
    </div>
  );
}


export function PreviewTab({ pages, loading }: { pages: PagesState | null; loading: boolean }) {
  const [version, setVersion] = useState<"eleve" | "partage">("eleve");
  if (loading) return <p className="muted">Chargement de l'aperçu…</p>;
  if (!pages || (pages.main.length === 0 && pages.partage.length === 0 && !pages.pdfPath)) return <p className="muted gen-empty">Aucun fichier d'aperçu trouvé. Compilez la série pour générer un PDF.</p>;
  const both = pages.main.length > 0 && pages.partage.length > 0;
  const list = version === "partage" && both ? pages.partage : pages.main.length > 0 ? pages.main : pages.partage;
  return (
    <div className="gen-preview">
      {pages.earlier && (
        <p className="alert warning gen-earlier" role="note">
          Pages de la version précédente de cette série : la dernière compilation a échoué.
        </p>
      )}
      {both && (
        <div className="row" role="radiogroup" aria-label="Version">
          <button role="radio" aria-checked={version === "eleve"} className={`btn small ${version === "eleve" ? "primary" : ""}`} onClick={() => setVersion("eleve")}>
            élève
          </button>
          <button role="radio" aria-checked={version === "partage"} className={`btn small ${version === "partage" ? "primary" : ""}`} onClick={() => setVersion("partage")}>
            partage
          </button>
        </div>
      )}
      {list.length > 0 ? (
        <div className="gen-pages">
          {list.map((p, i) => (
            <img
              key={p}
              src={assetUrl(p, pages.stamp)}
              alt={`Page ${i + 1}`}
              className="gen-page"
              onLoad={(e) => decodedOnScreen(e.currentTarget, p)}
              onError={() => pageOnScreen(p)}
            />
          ))}
          {(pages.following ?? 0) > 0 && (
            <p className="muted small" role="status">
              {pages.following === 1 ? "Page suivante en préparation…" : `${pages.following} pages suivantes en préparation…`}
            </p>
          )}
          {pages.error && list === pages.main && <p className="muted small">Pages suivantes indisponibles : {pages.error}</p>}
        </div>
      ) : (
        pages.pdfPath && (
          <>
            {pages.error && <p className="muted small">Images des pages indisponibles : {pages.error}</p>}
            <object className="gen-pdf" data={assetUrl(pages.pdfPath, pages.stamp)} type="application/pdf" aria-label="PDF de la série">
              <a href={assetUrl(pages.pdfPath, pages.stamp)} target="_blank" rel="noreferrer">
                Ouvrir le PDF
              </a>
            </object>
          </>
        )
      )}
    </div>
  );
}

/** Says the page is on screen once its image is decoded (what waits for page 1 may then go). */
function decodedOnScreen(img: HTMLImageElement, image: string) {
  const decoded = typeof img.decode === "function" ? img.decode() : Promise.resolve();
  void decoded.catch(() => {}).finally(() => pageOnScreen(image));
}
