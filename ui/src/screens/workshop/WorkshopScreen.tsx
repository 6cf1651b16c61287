// "Atelier": a one-off resource outside the class follow-up. Step 1 a document kind or an existing
// LaTeX model, step 2 a basket of templates, step 3 the draw, step 4 the PDF in `_ressources`.
import { shortened, useReadable } from "../../lib/readable";
import { NumberField } from "../../components/NumberField";
import { useEffect, useMemo, useState } from "react";
import { dialogs, hostKind } from "../../bridge";
import { call, userMessage } from "../../lib/invoke";
import { useKept } from "../../lib/kept";
import { latexErrorsOf } from "../../lib/latexErrors";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { templatesOfLevel, templatesOfTechno } from "../../lib/techno";
import type { CompileResult } from "../generator/flow";
import { assetUrl } from "../generator/shared";
import type { TemplateEntry } from "../generator/TemplateChooser";
import {
  BASE_MODEL,
  basketNotice,
  canChooseQuestions,
  clampSlide,
  compileBlockers,
  countForKind,
  countForMax,
  countWarning,
  fileStem,
  kindInfo,
  KINDS,
  outputFolder,
  typedCount,
  type KindInfo,
} from "./model";
import { workshop, type Inspection, type Item, type WorkshopState } from "./state";
import "./workshop.css";
import { UnreadableMark } from "../../components/UnreadableMark";

interface LatexModel {
  name: string;
  path: string;
  templateType: string;
  capacity: number;
  hasTimer: boolean;
  kind: string;
}

interface ImportResult {
  cancelled: boolean;
  imported: boolean;
  destPath: string | null;
  name: string | null;
  report: Inspection | null;
  /** The files the model names beside it, brought with it; those left, each with its reason. */
  broughtFiles?: string[];
  filesLeft?: string[];
}

type Entry = TemplateEntry & { variableCount?: number; error?: string };

const STEPS = ["Modèle", "Panier", "Tirage", "Compilation"];
const patch = (p: Partial<WorkshopState>) => workshop.set((s) => ({ ...s, ...p }));
const baseName = (p: string) => p.replace(/\\/g, "/").split("/").pop() ?? p;

export function WorkshopScreen() {
  const s = useKept(workshop);
  const kind = kindInfo(s.kind);
  const [models, setModels] = useState<LatexModel[] | null>(null);
  const latexFolder = usePrefs((p) => p.compilation.latexTemplatesPath);

  useEffect(() => {
    let live = true;
    call<LatexModel[]>("list_latex_templates", latexFolder ? { folder: latexFolder } : {}).then(
      (list) => live && setModels(Array.isArray(list) ? list : []),
      (e) => {
        if (!live) return;
        setModels([]);
        notify("error", "Impossible de lister les modèles .tex", userMessage(e));
      },
    );
    return () => {
      live = false;
    };
  }, [latexFolder]);
  const baseModel = models?.find((m) => baseName(m.path) === BASE_MODEL) ?? null;

  return (
    <div className="screen ws-screen">
      <header className="screen-header">
        <h1>Atelier</h1>
        <p>Une ressource ponctuelle, hors suivi de classe : imprimable ou projetable.</p>
      </header>
      <div className="ws-steps" aria-label="Étapes">
        {STEPS.map((label, i) => (
          <span key={label} className={`ws-step ${s.step === i + 1 ? "current" : ""}`} aria-current={s.step === i + 1 ? "step" : undefined}>
            {i + 1}. {label}
          </span>
        ))}
      </div>
      {s.step > 1 && (
        <button className="btn small" onClick={() => patch({ step: (s.step - 1) as WorkshopState["step"] })}>
          ← Retour
        </button>
      )}
      {s.step === 1 && <ModelStep s={s} kind={kind} models={models} baseModel={baseModel} />}
      {s.step === 2 && <BasketStep s={s} />}
      {s.step === 3 && <DrawStep s={s} />}
      {s.step === 4 && <CompileStep s={s} kind={kind} baseModel={baseModel} />}
    </div>
  );
}

function ModelStep({ s, kind, models, baseModel }: { s: WorkshopState; kind: KindInfo | null; models: LatexModel[] | null; baseModel: LatexModel | null }) {
  const [query, setQuery] = useState("");
  const [importMsg, setImportMsg] = useState<{ ok: boolean; text: string } | null>(null);
  const shown = (models ?? []).filter((m) => `${m.name} ${m.kind}`.toLowerCase().includes(query.toLowerCase().trim()));

  function chooseKind(k: KindInfo) {
    patch({ kind: k.id, model: null, inspection: null, count: countForKind(k) });
  }

  async function chooseModel(path: string, name: string, known?: Inspection | null) {
    try {
      const capacity = Number(await call<number>("model_question_capacity", { templatePath: path }));
      const inspection = known ?? (await call<Inspection>("inspect_tex_model", { templatePath: path }).catch(() => null));
      workshop.set((st) => ({ ...st, kind: null, model: { path, name, capacity }, inspection, count: countForMax(st.count, capacity) }));
    } catch (e) {
      notify("error", "Impossible de lire le modèle", userMessage(e));
    }
  }

  async function importModel() {
    setImportMsg(null);
    try {
      let r: ImportResult;
      if (hostKind() === "window") {
        r = await call<ImportResult>("import_tex_model", {});
      } else {
        // No native chooser in the browser host: its own dialog names the file, imported as the window's.
        const picked = await dialogs.openDialog({ title: "Importer un modèle .tex", filters: [{ name: "Modèle LaTeX", extensions: ["tex"] }] });
        if (typeof picked !== "string") return;
        r = await call<ImportResult>("import_tex_model", { sourcePath: picked });
      }
      if (r.cancelled) return;
      if (!r.imported) {
        setImportMsg({ ok: false, text: "Le modèle importé présente des problèmes. Consultez le diagnostic ci-dessous." });
        patch({ inspection: r.report, model: null });
        return;
      }
      const imported = r.name ? `Modèle "${r.name}" importé avec succès.` : "Modèle importé avec succès.";
      const left = r.filesLeft?.length ? ` Fichiers non apportés : ${r.filesLeft.join(" ; ")}.` : "";
      setImportMsg({ ok: !left, text: imported + left });
      if (r.destPath) await chooseModel(r.destPath, r.name ?? baseName(r.destPath), r.report);
    } catch (e) {
      setImportMsg({ ok: false, text: `Erreur lors de l'import : ${userMessage(e)}` });
    }
  }

  const max = kind ? kind.max : s.model ? s.model.capacity : 100;
  const warning = countWarning(kind, s.count.value);
  const ready = canChooseQuestions({ name: s.name, count: s.count.value, kind, hasBaseModel: !!baseModel, model: s.model });

  return (
    <section aria-label="Choisir un type de modèle">
      <h2>Choisir un type de modèle</h2>
      <div className="ws-kinds">
        {KINDS.map((k) => (
          <button key={k.id} className="ws-card" aria-pressed={s.kind === k.id} onClick={() => chooseKind(k)}>
            <strong>{k.label}</strong>
            <span>{k.description}</span>
            <small>
              {k.min}–{k.max} questions · {k.defaultCount} par défaut{k.timer ? " · minuteur" : ""}
            </small>
          </button>
        ))}
      </div>
      {kind && !baseModel && models !== null && (
        <p className="ws-warn" role="alert">
          Fichier {BASE_MODEL} introuvable dans resources/templates. Vérifiez la configuration du dossier templates.
        </p>
      )}
      <details className="ws-panel" open={!!s.model || !!s.inspection}>
        <summary>Où partir d'un modèle .tex existant</summary>
        <div className="row">
          <input aria-label="Rechercher un modèle" placeholder="Nom ou type…" value={query} onChange={(e) => setQuery(e.target.value)} />
          <button className="btn" onClick={importModel}>
            Importer un modèle
          </button>
        </div>
        {importMsg && <p className={importMsg.ok ? "ws-ok" : "ws-err"}>{importMsg.text}</p>}
        {models !== null && models.length === 0 && <p className="muted">Aucun modèle .tex trouvé dans resources/templates.</p>}
        <ul className="ws-list" aria-label="Modèles .tex">
          {shown.map((m) => (
            <li key={m.path} className={s.model?.path === m.path ? "selected" : ""}>
              <span className="grow">
                {m.name} <small className="muted">{m.kind} · {m.capacity} q.</small>
              </span>
              <button className="btn small" onClick={() => chooseModel(m.path, m.name)}>
                Choisir
              </button>
            </li>
          ))}
        </ul>
        {s.inspection && <InspectionView inspection={s.inspection} name={s.model?.name ?? null} />}
      </details>
      <div className="ws-panel">
        <div className="row">
          <label className="field">
            <span>Nom de la ressource</span>
            <input aria-label="Nom de la ressource" placeholder="Calcul mental 6e A" value={s.name} onChange={(e) => patch({ name: e.target.value })} />
          </label>
          <label className="field">
            <span>Nombre de questions</span>
            <NumberField aria-label="Nombre de questions" min={1} max={max} value={s.count.value} onValue={(v) => patch({ count: typedCount(String(v)) })} />
          </label>
          {kind?.timer && (
            <label className="field">
              <span>Durée par diapositive (s)</span>
              <NumberField aria-label="Durée par diapositive" min={5} max={120} value={s.slideSeconds} onValue={(v) => patch({ slideSeconds: clampSlide(v) })} />
            </label>
          )}
        </div>
        {warning && <p className="ws-warn">{warning}</p>}
        <p className="muted small">
          {kind ? `Type : ${kind.label}` : s.model ? `Modèle : ${s.model.name} (${s.model.capacity} question(s) au plus)` : "Choisissez un type ou un modèle."}
        </p>
      </div>
      <button className="btn primary" disabled={!ready} onClick={() => patch({ step: 2 })}>
        Choisir les questions
      </button>
    </section>
  );
}

function InspectionView({ inspection: r, name }: { inspection: Inspection; name: string | null }) {
  return (
    <div className="ws-panel" aria-label="Inspection du modèle">
      {name && <strong>{name}</strong>}
      <div>
        Capacité détectée : <strong>{r.capacity}</strong>
      </div>
      <div>Type détecté : {r.detectedKind || "—"}</div>
      <div>Réponses : {r.hasReponse ? "oui" : "non"}</div>
      <div>Détails : {r.hasDetails ? "oui" : "non"}</div>
      {r.capacity === 0 && <p className="ws-err">Ce modèle ne contient aucun emplacement %questionN et ne peut pas être utilisé dans l'Atelier.</p>}
      {r.problems.length > 0 && (
        <>
          <strong>Problèmes détectés</strong>
          <ul>
            {r.problems.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ul>
        </>
      )}
      {r.guidelines.length > 0 && (
        <>
          <strong>Comment adapter votre .tex</strong>
          <ul>
            {r.guidelines.map((g) => (
              <li key={g}>{g}</li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}

function BasketStep({ s }: { s: WorkshopState }) {
  const paths = usePrefs((p) => p.paths);
  const ui = usePrefs((p) => p.ui);
  const [all, setAll] = useState<Entry[] | null>(null);
  const [query, setQuery] = useState("");
  const [level, setLevel] = useState("");
  const folders = useMemo(() => (paths.templatesFolders.length > 0 ? paths.templatesFolders.map((b) => b.path) : [paths.templatesBasePath].filter(Boolean)), [paths.templatesFolders, paths.templatesBasePath]);

  useEffect(() => {
    let live = true;
    call<Entry[]>("list_templates_multi", { folders }).then(
      (list) => live && setAll(Array.isArray(list) ? list : []),
      (e) => {
        if (!live) return;
        setAll([]);
        notify("error", "Impossible de lister les templates", userMessage(e));
      },
    );
    return () => {
      live = false;
    };
  }, [folders]);

  const shown = useMemo(() => {
    let list = all ?? [];
    const techno = ui.technoLevels.find((t) => t.id === level);
    if (techno) list = templatesOfTechno(list, techno);
    else if (level) list = templatesOfLevel(list, level);
    const words = query.toLowerCase().split(/\s+/).filter(Boolean);
    return list.filter((t) => words.every((w) => `${t.name} ${t.theme}`.toLowerCase().includes(w)));
  }, [all, level, query, ui.technoLevels]);
  const byPath = new Map((all ?? []).map((t) => [t.path, t]));
  // A template that cannot be read is never put in the basket; one already there can be taken out.
  const toggle = (path: string) =>
    workshop.set((st) => (st.basket.includes(path) ? { ...st, basket: st.basket.filter((p) => p !== path) } : byPath.get(path)?.error ? st : { ...st, basket: [...st.basket, path] }));
  const fixe = (t: Entry | undefined) =>
    t?.error ? (
      <UnreadableMark reason={t.error} />
    ) : t && t.variableCount === 0 ? (
      <span className="ws-fixe" title="Ce modèle n'a pas de variables : il produira toujours le même énoncé.">
        fixe
      </span>
    ) : null;

  return (
    <section aria-label="Panier de templates">
      <h2>Panier de templates</h2>
      <div className="ws-columns">
        <div className="ws-panel">
          <div className="row">
            <input aria-label="Rechercher un template" placeholder="Template ou thème…" value={query} onChange={(e) => setQuery(e.target.value)} />
            <select aria-label="Niveau" value={level} onChange={(e) => setLevel(e.target.value)}>
              <option value="">Tous les niveaux</option>
              {ui.classLevels.map((l) => (
                <option key={l}>{l}</option>
              ))}
              {ui.technoLevels.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.label}
                </option>
              ))}
            </select>
          </div>
          <ul className="ws-list" aria-label="Templates">
            {all === null && <li className="muted">Chargement…</li>}
            {all !== null && shown.length === 0 && <li className="muted">Aucun template trouvé.</li>}
            {shown.map((t) => (
              <li key={t.path}>
                <span className="grow">
                  {t.name.replace(/\.sty$/, "")} <small className="muted">{t.theme}</small> {fixe(t)}
                </span>
                <button className="btn small" disabled={!!t.error && !s.basket.includes(t.path)} aria-label={`${s.basket.includes(t.path) ? "Retirer" : "Ajouter"} ${t.name.replace(/\.sty$/, "")}`} onClick={() => toggle(t.path)}>
                  {s.basket.includes(t.path) ? "Retirer" : "Ajouter"}
                </button>
              </li>
            ))}
          </ul>
        </div>
        <div className="ws-panel" aria-label="Panier">
          <strong>
            Panier ({s.basket.length}) · {s.count.value} question(s)
          </strong>
          {s.basket.length > 0 && <p className={s.basket.length >= s.count.value ? "ws-ok" : "ws-warn"}>{basketNotice(s.basket.length, s.count.value)}</p>}
          <ul className="ws-list">
            {s.basket.map((p) => (
              <li key={p}>
                <span className="grow">
                  {(byPath.get(p)?.name ?? baseName(p)).replace(/\.sty$/, "")} {fixe(byPath.get(p))}
                </span>
                <button className="btn small" onClick={() => toggle(p)}>
                  Retirer
                </button>
              </li>
            ))}
          </ul>
          {s.basket.some((p) => byPath.get(p)?.variableCount === 0) && <p className="muted small">Ce modèle n'a pas de variables : il produira toujours le même énoncé.</p>}
        </div>
      </div>
      <button className="btn primary" disabled={s.basket.length === 0} onClick={() => patch({ step: 3 })}>
        Passer au tirage
      </button>
    </section>
  );
}

/** The drawn items, and the basket's templates the draw left out because they cannot be read. */
async function draw(basket: string[], count: number): Promise<{ items: Item[]; leftOut: { path: string; reason: string }[] }> {
  const r = await call<{ items?: Item[]; leftOut?: { path: string; reason: string }[] }>("draw_questions_from_basket", { basketPaths: basket, count, reportLeftOut: true });
  return { items: Array.isArray(r?.items) ? r.items : [], leftOut: Array.isArray(r?.leftOut) ? r.leftOut : [] };
}

/** "Laissé(s) de côté : casse (Format invalide: …)" for the templates a draw could not read. */
export function leftOutNotice(leftOut: { path: string; reason: string }[]): string | null {
  if (leftOut.length === 0) return null;
  const names = leftOut.map((l) => `${baseName(l.path).replace(/\.sty$/, "")} (${l.reason})`);
  return `${leftOut.length > 1 ? "Templates illisibles laissés de côté" : "Template illisible laissé de côté"} : ${names.join(" ; ")}`;
}

function DrawStep({ s }: { s: WorkshopState }) {
  const readable = useReadable();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function drawAll() {
    setBusy(true);
    setError(null);
    try {
      const r = await draw(s.basket, s.count.value);
      patch({ items: r.items });
      const notice = leftOutNotice(r.leftOut);
      if (notice) notify("warning", "Tirage fait sans certains templates", notice, 10000);
    } catch (e) {
      setError(`Tirage échoué : ${userMessage(e)}`);
    } finally {
      setBusy(false);
    }
  }

  async function redraw(position: number) {
    const item = s.items[position];
    try {
      const r = await draw(item?.sourceTemplate ? [item.sourceTemplate] : s.basket, 1);
      const [fresh] = r.items;
      const notice = leftOutNotice(r.leftOut);
      if (notice) notify("warning", "Tirage fait sans certains templates", notice, 10000);
      if (!fresh) throw new Error("aucune question produite");
      workshop.set((st) => ({ ...st, items: st.items.map((it, i) => (i === position ? { ...fresh, num: position + 1 } : it)) }));
    } catch (e) {
      notify("error", `Re-tirage échoué : ${userMessage(e)}`);
    }
  }

  return (
    <section aria-label="Tirage des questions">
      <h2>Tirage des questions</h2>
      <p className={s.basket.length >= s.count.value ? "ws-ok" : "ws-warn"}>{basketNotice(s.basket.length, s.count.value)}</p>
      <div className="row">
        <button className="btn primary" disabled={busy} onClick={drawAll}>
          {busy ? "Tirage…" : s.items.length > 0 ? "Tout re-tirer" : "Tirer les questions"}
        </button>
        <button className="btn" disabled={s.items.length === 0} onClick={() => patch({ step: 4 })}>
          Passer à la compilation
        </button>
      </div>
      {error && <p className="ws-err">{error}</p>}
      <ol className="ws-list" aria-label="Questions tirées">
        {s.items.map((it, i) => (
          <li key={i} className="ws-item" data-num={it.num}>
            <div className="row">
              <strong>Question {it.num}</strong>
              <small className="muted">{it.theme}</small>
              <span className="spacer" />
              <button className="btn small" onClick={() => redraw(i)}>
                Re-tirer cette question
              </button>
            </div>
            <div className="statement">{shortened(readable(it.enonce))}</div>
            <small className="muted">{baseName(it.sourceTemplate)}</small>
          </li>
        ))}
      </ol>
    </section>
  );
}

type CompileView = { status: "idle" } | { status: "running" } | { status: "done"; result: CompileResult } | { status: "error"; message: string };

/** The pages of a compiled PDF drawn as images, as the generator shows them. */
function PdfPages({ pdfPath, stamp }: { pdfPath: string; stamp: number }) {
  const [pages, setPages] = useState<{ images: string[]; error: string | null } | null>(null);
  useEffect(() => {
    let live = true;
    setPages(null);
    call<{ success: boolean; images: string[]; error?: string | null }>("convert_pdf_to_png", { pdfPath }).then(
      (r) => live && setPages(r.success ? { images: r.images ?? [], error: null } : { images: [], error: r.error ?? "Conversion impossible" }),
      (e) => live && setPages({ images: [], error: userMessage(e) }),
    );
    return () => {
      live = false;
    };
  }, [pdfPath, stamp]);
  if (pages === null) return <div className="spinner" aria-label="Pages en préparation" />;
  if (pages.error !== null) return <p className="ws-warn">Aperçu des pages indisponible : {pages.error}</p>;
  return (
    <div className="ws-pages" aria-label="Pages du PDF">
      {pages.images.map((p, i) => (
        <img key={p} src={assetUrl(p, stamp)} alt={`Page ${i + 1}`} className="ws-page" />
      ))}
    </div>
  );
}

function CompileStep({ s, kind, baseModel }: { s: WorkshopState; kind: KindInfo | null; baseModel: LatexModel | null }) {
  const paths = usePrefs((p) => p.paths);
  const comp = usePrefs((p) => p.compilation);
  const [view, setView] = useState<CompileView>({ status: "idle" });
  const blockers = compileBlockers({ items: s.items.length, name: s.name, generatedBase: paths.generatedBasePath, kind, hasBaseModel: !!baseModel });
  const stem = fileStem(s.name);

  async function compile() {
    setView({ status: "running" });
    const args: Record<string, unknown> = {
      items: s.items,
      resourceName: stem,
      outputDir: outputFolder(paths.generatedBasePath),
      lualatexPath: comp.lualatexPath,
      openAfter: comp.pdfOpenMode !== "custom",
    };
    if (paths.imagePaths.length > 0) args.imagePath = paths.imagePaths[0];
    if (paths.stickerPath) args.stickerPath = paths.stickerPath;
    if (paths.imageCalculatricePath) args.imageCalculatricePath = paths.imageCalculatricePath;
    try {
      let result: CompileResult;
      if (kind) {
        if (kind.timer) args.timerSeconds = clampSlide(s.slideSeconds);
        result = await call<CompileResult>("compile_generated_model_with_items", { ...args, modelKind: kind.id, baseTemplatePath: baseModel?.path ?? "" });
      } else {
        result = await call<CompileResult>("compile_model_with_items", { ...args, templatePath: s.model?.path ?? "" });
      }
      setView({ status: "done", result });
    } catch (e) {
      setView({ status: "error", message: `Compilation échouée : ${userMessage(e)}` });
    }
  }

  async function openPdf(path: string) {
    try {
      if (comp.pdfOpenMode === "system") await call("plugin:opener|open_path", { path });
      else await call("open_with_custom_viewer", { filePath: path, viewerPath: comp.pdfOpenMode === "preset" ? comp.pdfViewer : comp.customViewerPath });
    } catch (e) {
      notify("error", `Impossible d'ouvrir le PDF : ${userMessage(e)}`);
    }
  }

  const r = view.status === "done" ? view.result : null;
  // A PDF made with LaTeX errors (TeX goes on in non-stop mode) is not a success.
  const latexErrors = r && r.success ? latexErrorsOf(r) : [];
  return (
    <section aria-label="Générer le PDF">
      <h2>Générer le PDF</h2>
      <div className="ws-panel">
        <strong>Vérification avant compilation.</strong>
        <div>
          {s.items.length} question(s) · {kind ? kind.label : s.model?.name} · fichier <code>{stem}.pdf</code>
        </div>
        <div className="muted small">Dossier : {paths.generatedBasePath ? outputFolder(paths.generatedBasePath) : "—"}</div>
        {blockers.map((b) => (
          <p key={b} className="ws-warn" role="note">
            {b}
          </p>
        ))}
      </div>
      <button className="btn primary" disabled={blockers.length > 0 || view.status === "running"} onClick={compile}>
        {view.status === "running" ? "Compilation en cours…" : "Générer le PDF"}
      </button>
      {view.status === "error" && <p className="ws-err" role="alert">{view.message}</p>}
      {r && r.success && (
        <div className="ws-panel" role={latexErrors.length > 0 ? "alert" : "status"} aria-label="Résultat de la compilation">
          {latexErrors.length > 0 ? (
            <>
              <p className="ws-warn">
                PDF généré avec {latexErrors.length} {latexErrors.length > 1 ? "erreurs" : "erreur"} LaTeX en {Math.round(r.durationMs)} ms : des pages peuvent manquer de contenu.
              </p>
              <ul aria-label="Erreurs LaTeX">
                {latexErrors.map((m, i) => (
                  <li key={i} className="mono small">
                    {m}
                  </li>
                ))}
              </ul>
            </>
          ) : (
            <p className="ws-ok">PDF généré avec succès en {Math.round(r.durationMs)} ms.</p>
          )}
          {r.pdfPath && <p className="mono small muted">{r.pdfPath}</p>}
          {r.pdfPath && (
            <>
              <button className="btn small" onClick={() => openPdf(r.pdfPath!)}>
                Ouvrir le PDF
              </button>
              <PdfPages pdfPath={r.pdfPath} stamp={Math.round(r.durationMs) + 1} />
            </>
          )}
        </div>
      )}
      {r && !r.success && (
        <div className="ws-panel" role="alert" aria-label="Résultat de la compilation">
          <p className="ws-err">La compilation a échoué.</p>
          <ul>
            {(r.parsedErrors?.length ? r.parsedErrors.map((d) => `${d.line ? `Ligne ${d.line} : ` : ""}${d.message}`) : r.errors ?? []).map((m, i) => (
              <li key={i} className="mono small">
                {m}
              </li>
            ))}
          </ul>
          <button className="btn" onClick={compile}>
            Re-tenter
          </button>
        </div>
      )}
    </section>
  );
}
