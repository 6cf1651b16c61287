// The evaluation screen's dialogs: creating an evaluation, entering its results and compiling its
// test sheet.
import { NumberField } from "../../components/NumberField";
import { useEdited } from "../../components/Dialog";
import { seconds, shownTheme } from "../../lib/format";
import { useEffect, useRef, useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { useReadable } from "../../lib/readable";
import { usePrefs } from "../../lib/store";
import { Modal, commandError } from "../generator/shared";
import { fromIso, sessionDate, toIso } from "../progression/model";
import { cut, daysBefore, minutesText, originLabel, totalDuration, elapsedText, sheetViewOf, type EvalQuestion, type Evaluation, type SheetCompileResult, type SheetView } from "./model";
import { COMPILED_WITH_LATEX_ERRORS } from "../../lib/latexErrors";

export interface ClassChoice {
  id: string;
  label: string;
  techno: boolean;
  /** The class's level in the planning ("6eme" for "6e-a"): the evaluation commands' `fallbackLevel`. */
  level?: string;
}

export async function openPdf(path: string): Promise<void> {
  try {
    await call("plugin:opener|open_path", { path });
  } catch (e) {
    commandError("Impossible d'ouvrir le PDF : ", e);
  }
}

// ---- creation

export function CreateDialog({ base, classes, initialClass, initialQuestions, onClose, onCreated }: { base: string; classes: ClassChoice[]; initialClass: string; initialQuestions?: EvalQuestion[]; onClose: () => void; onCreated: (ev: Evaluation) => void }) {
  const prefs = usePrefs((p) => p.evaluation);
  const readable = useReadable();
  const today = new Date();
  const [classe, setClasse] = useState(initialClass || classes[0]?.id || "");
  const [start, setStart] = useState(toIso(sessionDate(daysBefore(today, prefs.evalInterval))));
  const [end, setEnd] = useState(toIso(sessionDate(today)));
  const [count, setCount] = useState(Math.min(30, Math.max(3, prefs.evalDefaultCount)));
  const [minutes, setMinutes] = useState(Math.min(5, Math.max(0.5, prefs.evalDefaultTime)));
  const [useProgression, setUseProgression] = useState(false);
  const [available, setAvailable] = useState<{ n: number; shortfall?: string } | { error: string } | null>(null);
  // Questions chosen beforehand (the reinforcement basket) stand as the preview, all ticked.
  const [preview, setPreview] = useState<{ questions: EvalQuestion[]; sources: { recentZr: number; weakReview: number; fallback: number }; warning?: string | null } | { error: true } | null>(
    initialQuestions?.length ? { questions: initialQuestions, sources: { recentZr: 0, weakReview: initialQuestions.length, fallback: 0 } } : null,
  );
  const [ticked, setTicked] = useState<Set<number>>(new Set(initialQuestions?.map((_, i) => i) ?? []));
  const [busy, setBusy] = useState(false);

  const dateMin = fromIso(start);
  const dateMax = fromIso(end);
  // A class id need not begin with its level ("6e-a"): its planning level goes with every request.
  const level = classes.find((c) => c.id === classe.trim())?.level || "";
  const withLevel = level ? { fallbackLevel: level } : {};
  useEffect(() => {
    setAvailable(null);
    if (!classe.trim() || !dateMin || !dateMax) return;
    let live = true;
    // The back end counts the questions a test can draw (the rule of the preview and the creation)
    // and says why there are fewer than asked.
    call<{ estimatedIndividualQuestions: number; shortfall?: string }>("count_evaluation_questions", { generatedBase: base, classe: classe.trim(), dateMin, dateMax, questionCount: count, ...(level ? { fallbackLevel: level } : {}) }).then(
      (r) => live && setAvailable({ n: r.estimatedIndividualQuestions ?? 0, shortfall: r.shortfall }),
      (e) => live && setAvailable({ error: userMessage(e) }),
    );
    return () => void (live = false);
  }, [base, classe, dateMin, dateMax, level, count]);

  const request = { generatedBase: base, questionsBase: base, classe: classe.trim(), dateMin, dateMax, questionCount: count, ...withLevel, ...(useProgression ? { useProgression: true } : {}) };
  async function togglePreview() {
    if (preview) return setPreview(null);
    try {
      const r = await call<{ questions: EvalQuestion[]; sources: { recentZr: number; weakReview: number; fallback: number }; warning?: string | null }>("preview_evaluation_questions", request);
      setPreview(r);
      setTicked(new Set(r.questions.map((_, i) => i)));
    } catch {
      setPreview({ error: true });
    }
  }
  async function create() {
    setBusy(true);
    try {
      // With the preview shown, the test holds exactly the ticked questions, not a new draw.
      const chosen = preview && "questions" in preview ? preview.questions.filter((_, i) => ticked.has(i)).map((q, i) => ({ ...q, index: i })) : null;
      const ev = await call<Evaluation>("create_evaluation", { ...request, ...(chosen ? { questionCount: chosen.length, chosenQuestions: chosen } : {}), timePerQuestion: minutes });
      const short = !chosen && ev.questionCount < count && available && "n" in available ? available.shortfall : undefined;
      notify(short ? "info" : "success", "Évaluation créée avec succès", short);
      onCreated(ev);
    } catch (e) {
      notify("error", "Erreur lors de la création de l'évaluation", userMessage(e));
    } finally {
      setBusy(false);
    }
  }

  const step = preview ? 2 : 1;
  // With the preview (or the reinforcement basket) shown, the test holds the ticked questions.
  const chosenCount = preview && "questions" in preview ? ticked.size : null;
  const planned = chosenCount ?? count;
  const edited = useEdited({ classe, start, end, count, minutes, useProgression, ticked: [...ticked] });
  return (
    <Modal title="Créer une évaluation" onClose={onClose} wide dirty={edited} locked={busy} what="L'évaluation en préparation">
      <p className="muted">Configurez les paramètres de l'évaluation. Les questions seront sélectionnées automatiquement selon la période choisie.</p>
      <ol className="eval-steps">
        <li className={step === 1 ? "on" : ""}>Configuration</li>
        <li className={step === 2 ? "on" : ""}>Aperçu des questions</li>
      </ol>
      <div className="eval-form">
        {classes.length > 0 ? (
          <label className="field">
            <span>Classe</span>
            <select aria-label="Classe" value={classe} onChange={(e) => setClasse(e.target.value)}>
              {classes.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                  {c.techno ? " (techno)" : ""}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <label className="field">
            <span>Classe</span>
            <input aria-label="Classe" placeholder="Ex: 3eme-A" value={classe} onChange={(e) => setClasse(e.target.value)} />
          </label>
        )}
        <label className="field">
          <span>Date de début</span>
          <input type="date" aria-label="Date de début" value={start} onChange={(e) => setStart(e.target.value)} />
        </label>
        <label className="field">
          <span>Date de fin</span>
          <input type="date" aria-label="Date de fin" value={end} onChange={(e) => setEnd(e.target.value)} />
        </label>
        <label className="field">
          <span>Nombre de questions</span>
          {chosenCount === null ? (
            <NumberField aria-label="Nombre de questions" min={3} max={30} value={count} onValue={setCount} />
          ) : (
            <output aria-label="Nombre de questions">{chosenCount} question{chosenCount > 1 ? "s" : ""} cochée{chosenCount > 1 ? "s" : ""}</output>
          )}
        </label>
        <label className="field">
          <span>Temps par question (min)</span>
          <input type="range" aria-label="Temps par question (min)" min={0.5} max={5} step={0.1} value={minutes} onChange={(e) => setMinutes(Number(e.target.value))} />
          <small>
            {minutesText(minutes)} · {totalDuration(planned, minutes)}
          </small>
        </label>
      </div>
      {classes.length > 0 && (
        <label className="eval-check">
          <input type="checkbox" checked={useProgression} onChange={(e) => setUseProgression(e.target.checked)} />
          <span>
            Utiliser la progression <small className="muted">Sélectionne 2 pools : questions récentes + révisions antérieures faibles</small>
          </span>
        </label>
      )}
      <div className="eval-available" aria-live="polite">
        {available && "error" in available && (
          // The back end's own text says what is wrong (an unknown level is not a path problem).
          <p className="alert error">{/niveau inconnu/i.test(available.error) ? available.error : "Impossible de compter les questions sur cette période. Vérifiez le chemin des questions générées (Paramètres)."}</p>
        )}
        {available && "n" in available && available.n === 0 && <p className="alert warning">{available.shortfall ?? "Aucune question disponible pour cette classe sur cette période. Élargissez la plage de dates ou générez des questions au préalable."}</p>}
        {available && "n" in available && available.n > 0 && (
          <p>
            Environ <strong>{available.n}</strong> questions disponibles sur la période
          </p>
        )}
        {available && "n" in available && available.n > 0 && available.shortfall && chosenCount === null && <p className="alert warning eval-shortfall">{available.shortfall}</p>}
      </div>
      <button className="btn small" disabled={!classe.trim() || !dateMin || !dateMax} onClick={() => void togglePreview()}>
        {preview ? "Masquer l'aperçu" : "Prévisualiser les questions"}
      </button>
      {preview && "error" in preview && <p className="alert error">Impossible de charger l'aperçu des questions pour cette sélection.</p>}
      {preview && "questions" in preview && (
        <div className="eval-preview">
          {preview.warning && <p className="alert warning eval-shortfall">{preview.warning}</p>}
          {preview.questions.length === 0 ? (
            <p className="muted">Aucune question ne correspond à cette sélection.</p>
          ) : (
            <>
              <p>
                Sources : {preview.sources.recentZr} récentes, {preview.sources.weakReview} révisions faibles, {preview.sources.fallback} autres
              </p>
              <button className="btn small ghost" onClick={() => setTicked(ticked.size === preview.questions.length ? new Set() : new Set(preview.questions.map((_, i) => i)))}>
                {ticked.size === preview.questions.length ? "Tout désélectionner" : "Tout sélectionner"}
              </button>
              <ul className="check-list">
                {preview.questions.map((q, i) => (
                  <li key={i}>
                    <label>
                      <input type="checkbox" checked={ticked.has(i)} onChange={() => setTicked((t) => (t.has(i) ? new Set([...t].filter((x) => x !== i)) : new Set([...t, i])))} />
                      <span>
                        <span className="eval-theme">{shownTheme(q.theme)}</span> {cut(readable(q.enonce))} {originLabel(q) && <span className="eval-origin">{originLabel(q)}</span>}
                      </span>
                    </label>
                  </li>
                ))}
              </ul>
              <p className="muted small">{`L'évaluation contiendra les ${ticked.size} question(s) cochée(s).`}</p>
            </>
          )}
        </div>
      )}
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" disabled={busy || !classe.trim() || !dateMin || !dateMax || (preview !== null && "questions" in preview && ticked.size === 0)} onClick={() => void create()}>
          Créer l'évaluation
        </button>
      </div>
    </Modal>
  );
}

// ---- results

/** More pupils than any class holds: a bound for the typed counts. */
const MAX_COUNT = 9999;

export function ResultsDialog({ base, ev, onClose, onSaved }: { base: string; ev: Evaluation; onClose: () => void; onSaved: (ev: Evaluation) => void }) {
  const [participants, setParticipants] = useState(ev.results?.participants ?? 0);
  const readable = useReadable();
  const [initial] = useState(() =>
    ev.questions.map((q, i) => {
      const r = ev.results?.perQuestion.find((x) => x.index === q.index) ?? ev.results?.perQuestion[i];
      return { index: q.index, success: r?.success ?? 0, partial: r?.partial ?? 0, failure: r?.failure ?? 0 };
    }),
  );
  const [rows, setRows] = useState(initial);
  // Escape or a click outside asks first when typed values would be lost.
  const dirty = useEdited({ participants, rows });
  const set = (i: number, key: "success" | "partial" | "failure", v: number) => setRows((rs) => rs.map((r, k) => (k === i ? { ...r, [key]: v } : r)));
  async function save() {
    try {
      const saved = await call<Evaluation>("save_evaluation_results", { generatedBase: base, level: ev.level, classe: ev.classe, evalId: ev.id, participants, perQuestion: rows });
      notify("success", "Résultats sauvegardés");
      onSaved(saved);
    } catch (e) {
      notify("error", "Erreur lors de la sauvegarde des résultats", userMessage(e));
    }
  }
  const cols = [
    ["success", "Réussi"],
    ["partial", "Partiel"],
    ["failure", "Échec"],
  ] as const;
  return (
    <Modal title="Saisie des résultats" onClose={onClose} wide dirty={dirty} onSave={() => void save()} what="La saisie des résultats">
      <label className="field">
        <span>Nombre de participants</span>
        <NumberField aria-label="Nombre de participants" min={0} max={MAX_COUNT} value={participants} onValue={setParticipants} />
      </label>
      <table className="eval-table">
        <thead>
          <tr>
            <th>Question</th>
            {cols.map(([, l]) => (
              <th key={l}>{l}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i}>
              <td>
                {i + 1}. <span className="eval-theme">{shownTheme(ev.questions[i]?.theme)}</span>
                <div className="muted small eval-results-statement">{cut(readable(ev.questions[i]?.enonce), 80)}</div>
              </td>
              {cols.map(([k, l]) => (
                <td key={k}>
                  <NumberField className="eval-num" aria-label={`${l} question ${i + 1}`} min={0} max={MAX_COUNT} value={r[k]} onValue={(v) => set(i, k, v)} />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" onClick={() => void save()}>
          Enregistrer les résultats
        </button>
      </div>
    </Modal>
  );
}

// ---- test sheet

export function SheetDialog({ base, ev, force, onClose }: { base: string; ev: Evaluation; force: boolean; onClose: () => void }) {
  const compilation = usePrefs((p) => p.compilation);
  const evalPrefs = usePrefs((p) => p.evaluation);
  // The name goes into the sheet only when the settings ask for it.
  const schoolName = usePrefs((p) => (p.ui.includeEtablissement ? p.ui.schoolName : ""));
  const [view, setView] = useState<SheetView>({ s: "loading" });
  const [elapsed, setElapsed] = useState(0);
  const started = useRef(false);

  async function compile() {
    setView({ s: "running" });
    setElapsed(0);
    const t0 = Date.now();
    const tick = setInterval(() => setElapsed(Math.floor((Date.now() - t0) / 1000)), 1000);
    try {
      const r = await call<SheetCompileResult>("compile_evaluation_pdf", {
        generatedBase: base,
        evalId: ev.id,
        level: ev.level,
        classe: ev.classe,
        lualatexPath: compilation.lualatexPath || null,
        templatePath: evalPrefs.evalTemplate || null,
        schoolName: schoolName || null,
      });
      const secs = (Date.now() - t0) / 1000;
      const next = sheetViewOf(r, secs);
      setView(next);
      if (next.s === "ready" && next.latexErrors)
        notify("error", `${COMPILED_WITH_LATEX_ERRORS} (${next.latexErrors.length})`, next.latexErrors.slice(0, 2).join("\n"), 12000, { label: "Ouvrir", run: () => void openPdf(next.path) });
      else if (next.s === "ready") notify("success", `PDF compilé en ${seconds(secs * 1000)}`, next.path, 8000, { label: "Ouvrir", run: () => void openPdf(next.path) });
      else if (next.s === "failed") notify("error", `Échec de la compilation du sujet${next.errors.length ? ` (${next.errors.length} erreur(s))` : ""}`);
    } catch (e) {
      setView({ s: "failed", errors: [userMessage(e)] });
      notify("error", "Échec de la compilation du sujet", userMessage(e));
    } finally {
      clearInterval(tick);
    }
  }

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (force) return void compile();
    // The sheet found, and whether a question was replaced or moved since it was compiled.
    call<{ path: string | null; outdated?: boolean } | null>("get_evaluation_pdf_state", { generatedBase: base, level: ev.level, classe: ev.classe, evalId: ev.id }).then(
      (p) => setView(p?.path ? { s: "ready", path: p.path, outdated: p.outdated === true } : { s: "none" }),
      () => setView({ s: "none" }),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const running = view.s === "running";
  return (
    <Modal title="Sujet de l'évaluation" onClose={() => !running && onClose()} wide>
      <p className="muted">Compilation et aperçu du sujet PDF.</p>
      {view.s === "running" && (
        <div className="eval-running">
          <div className="spinner" />
          <p>Compilation du sujet en cours…</p>
          <p className="muted small">{elapsedText(elapsed)}</p>
        </div>
      )}
      {view.s === "none" && <p>Aucun sujet compilé pour cette évaluation.</p>}
      {view.s === "ready" && (
        <div>
          {view.outdated && (
            <div className="alert warning" role="alert">
              <p>
                <strong>PDF périmé</strong> — une question a été remplacée ou déplacée depuis la compilation : ce sujet montre les anciennes questions. Recompilez-le avant de l'imprimer.
              </p>
            </div>
          )}
          {view.latexErrors ? (
            <div className="alert error" role="alert">
              <p>{COMPILED_WITH_LATEX_ERRORS} — le PDF est peut-être incomplet.</p>
              <ul>
                {view.latexErrors.map((e, i) => (
                  <li key={i} className="mono small">
                    {e}
                  </li>
                ))}
              </ul>
            </div>
          ) : (
            view.secs !== undefined && <p className="eval-ok">Compilé en {seconds(view.secs * 1000)}</p>
          )}
          <p className="mono small">{view.path}</p>
          <iframe className="eval-pdf" title="Sujet PDF" src={`./asset?path=${encodeURIComponent(view.path.replace(/\\/g, "/"))}`} />
        </div>
      )}
      {view.s === "failed" && (
        <div className="alert error">
          <p>La compilation a échoué — détails ci-dessous.</p>
          {view.errors.length > 0 && (
            <ul>
              {view.errors.map((e, i) => (
                <li key={i} className="mono small">
                  {e}
                </li>
              ))}
            </ul>
          )}
          {view.message && <pre className="eval-log">{view.message.slice(-3000)}</pre>}
        </div>
      )}
      <div className="actions">
        {view.s === "ready" && (
          <button className="btn" onClick={() => void openPdf(view.path)}>
            Ouvrir
          </button>
        )}
        {view.s === "none" && (
          <button className="btn primary" onClick={() => void compile()}>
            Compiler le sujet
          </button>
        )}
        {view.s === "ready" && (
          <button className={view.outdated ? "btn primary" : "btn"} onClick={() => void compile()}>
            Recompiler le sujet
          </button>
        )}
        {view.s === "failed" && (
          <button className="btn primary" onClick={() => void compile()}>
            Réessayer
          </button>
        )}
        <button className="btn" disabled={running} onClick={onClose}>
          Fermer
        </button>
      </div>
    </Modal>
  );
}
