// "Templates": the question banks' templates, listed with their thumbnails, shown section by
// section with their page preview, compiled one by one or in a batch, edited, created and deleted.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CompileProgress } from "../../components/CompileProgress";
import { RemarkForm, type RemarkTemplate } from "../../components/RemarkForm";
import { Breakable } from "../../components/Breakable";
import { onRefresh } from "../../lib/events";
import { dialogs, listen } from "../../lib/host";
import { call, userMessage } from "../../lib/invoke";
import { COMPILED_WITH_LATEX_ERRORS, latexErrorsOf } from "../../lib/latexErrors";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { assetUrl } from "../generator/shared";
import { AiDialog, CreateDialog } from "./dialogs";
import {
  batchSummary,
  compilePercent,
  conversionPercent,
  conversionStatus,
  filterTemplates,
  inGroups,
  listFolders,
  stemOf,
  type LoadedTemplate,
  type TemplateDraft,
  type TemplateEntry,
} from "./model";
import { TEMPLATE_WORK, TemplateForm } from "./TemplateForm";
import { UnsavedQuestion } from "../../components/Dialog";
import { setUnsaved, unsavedWork } from "../../lib/unsaved";
import "./templates.css";
import { UnreadableMark } from "../../components/UnreadableMark";

interface PreviewStatus {
  hasPreview: boolean;
  images: string[];
  pdfPath?: string | null;
}
interface PdfPages {
  success: boolean;
  images?: string[];
  error?: string | null;
}
interface BatchReport {
  total: number;
  success: number;
  failed: number;
  results: { path: string; name: string; success: boolean; pdfPath?: string; error?: string }[];
}

const NO_PREVIEWS = "Aucun dossier de previews configuré (previewsBasePath)";
const THUMBS_AT_ONCE = 60;

async function pagesOf(pdfPath: string): Promise<string[]> {
  const r = await call<PdfPages>("convert_pdf_to_png", { pdfPath });
  if (!r?.success) throw new Error(r?.error || "Conversion des pages impossible");
  return r.images ?? [];
}

function parentOf(path: string): string {
  const p = path.replace(/\\/g, "/");
  const i = p.lastIndexOf("/");
  return i > 0 ? p.slice(0, i) : p;
}

async function openFolder(path: string) {
  try {
    await call("plugin:opener|open_path", { path });
  } catch (e) {
    notify("error", "Impossible d'ouvrir le dossier", userMessage(e));
  }
}

export default function TemplatesScreen() {
  const paths = usePrefs((p) => p.paths);
  const comp = usePrefs((p) => p.compilation);
  const ui = usePrefs((p) => p.ui);
  const previewsDir = paths.previewsBasePath.trim();

  const [bank, setBank] = useState(() => Math.max(0, paths.templatesFolders.findIndex((b) => b.isDefault)));
  const [all, setAll] = useState<TemplateEntry[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [level, setLevel] = useState("");
  const [reload, setReload] = useState(0);
  const [thumbs, setThumbs] = useState<Record<string, string | null>>({});
  const [thumbRound, setThumbRound] = useState(0);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [selected, setSelected] = useState<TemplateEntry | null>(null);
  const [loaded, setLoaded] = useState<LoadedTemplate | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [pages, setPages] = useState<string[]>([]);
  const [page, setPage] = useState(0);
  const [stamp, setStamp] = useState(0);
  // When the preview's compilation started (null when none runs), and how long the last one took.
  const [previewStarted, setPreviewStarted] = useState<number | null>(null);
  const lastPreviewMs = useRef<number | null>(null);
  const previewBusy = previewStarted !== null;
  const [previewError, setPreviewError] = useState<string | null>(null);
  // The LaTeX errors of a preview whose PDF was made all the same (TeX goes on in non-stop mode).
  const [previewLatexErrors, setPreviewLatexErrors] = useState<string[]>([]);
  const [batch, setBatch] = useState<{ percent: number; status: string } | null>(null);
  const [editing, setEditing] = useState<{ injected?: TemplateDraft } | null>(null);
  const [dialog, setDialog] = useState<"create" | "ai" | "remark" | null>(null);
  // What the teacher asked for while the edited template had unsaved changes: done once answered.
  const [leaving, setLeaving] = useState<{ then: () => void; before: string } | null>(null);
  const [leaveSaving, setLeaveSaving] = useState(false);

  /** Runs `then` at once, or after asking when the edited template has unsaved changes. */
  function leaveEdit(before: string, then: () => void) {
    if (unsavedWork(TEMPLATE_WORK)) setLeaving({ then, before });
    else then();
  }
  const choose = (t: TemplateEntry) => selected?.path !== t.path && leaveEdit("ouvrir un autre template", () => setSelected(t));

  const fallback = paths.templatesPath || paths.templatesBasePath;
  const folders = useMemo(() => listFolders(paths.templatesFolders, paths.inputsFusionMode, bank, fallback), [paths.templatesFolders, paths.inputsFusionMode, bank, fallback]);

  useEffect(() => {
    let live = true;
    setAll(null);
    call<TemplateEntry[]>("list_templates_multi", { folders }).then(
      (list) => live && (setAll(Array.isArray(list) ? list : []), setListError(null)),
      (e) => live && (setAll([]), setListError(userMessage(e))),
    );
    return () => {
      live = false;
    };
  }, [folders, reload]);
  useEffect(() => onRefresh("templates", () => setReload((n) => n + 1)), []);

  const shown = useMemo(() => (all ? filterTemplates(all, query, level, ui.classLevels, ui.technoLevels) : []), [all, query, level, ui.classLevels, ui.technoLevels]);

  // Thumbnails of the listed templates, asked once each.
  const asked = useRef(new Set<string>());
  useEffect(() => {
    if (!previewsDir) return;
    const todo = shown.filter((t) => !asked.current.has(t.path)).slice(0, THUMBS_AT_ONCE);
    for (const t of todo) {
      asked.current.add(t.path);
      call<PreviewStatus>("check_template_preview", { templateStem: stemOf(t.name), previewsDir, templatePath: t.path }).then(
        (s) => setThumbs((m) => ({ ...m, [t.path]: s?.images?.[0] ?? null })),
        () => setThumbs((m) => ({ ...m, [t.path]: null })),
      );
    }
  }, [shown, previewsDir, thumbRound]);

  const forgetThumbs = () => {
    asked.current.clear();
    setThumbs({});
    setThumbRound((n) => n + 1);
  };

  // The selected template: its sections and its page images.
  const loadSelected = useCallback(async (t: TemplateEntry) => {
    setLoadError(null);
    try {
      setLoaded(await call<LoadedTemplate>("load_template", { path: t.path }));
    } catch (e) {
      setLoaded(null);
      setLoadError(userMessage(e));
    }
  }, []);

  useEffect(() => {
    setLoaded(null);
    setPages([]);
    setPage(0);
    setPreviewError(null);
    setPreviewLatexErrors([]);
    setEditing(null);
    if (!selected) return;
    void loadSelected(selected);
    if (!previewsDir) return;
    let live = true;
    call<PreviewStatus>("check_template_preview", { templateStem: stemOf(selected.name), previewsDir, templatePath: selected.path })
      .then(async (s) => {
        const images = s?.images?.length ? s.images : s?.pdfPath ? await pagesOf(s.pdfPath) : [];
        if (live) setPages(images);
      })
      .catch((e) => live && setPreviewError(userMessage(e)));
    return () => {
      live = false;
    };
  }, [selected, previewsDir, loadSelected]);

  async function compilePreview() {
    if (!selected) return;
    if (!previewsDir) {
      notify("error", NO_PREVIEWS);
      return;
    }
    const startedAt = Date.now();
    setPreviewStarted(startedAt);
    setPreviewError(null);
    setPreviewLatexErrors([]);
    try {
      const args: Record<string, unknown> = { path: selected.path, outputDir: previewsDir, twoPassEnvironments: comp.twoPassEnvironments };
      if (comp.previewTemplate) args.latexTemplate = comp.previewTemplate;
      const r = (await call<{ success?: boolean; pdfPath?: string | null; errors?: string[]; latexErrors?: unknown[] }>("compile_template_preview", args)) ?? {};
      if (!r.success || !r.pdfPath) {
        setPreviewError(r.errors?.length ? r.errors.join("\n") : "Échec de la compilation de l'aperçu");
        notify("error", "Erreur de compilation de l'aperçu");
        return;
      }
      lastPreviewMs.current = Date.now() - startedAt;
      const images = await pagesOf(r.pdfPath);
      setPages(images);
      setPage(0);
      setStamp(Date.now());
      setThumbs((m) => ({ ...m, [selected.path]: images[0] ?? null }));
      const latex = latexErrorsOf(r);
      setPreviewLatexErrors(latex);
      if (latex.length > 0) notify("warning", "Aperçu compilé avec des erreurs LaTeX", latex.slice(0, 3).join("\n"));
      else notify("success", "Aperçu PDF généré");
    } catch (e) {
      setPreviewError(userMessage(e));
      notify("error", "Erreur de compilation de l'aperçu", userMessage(e));
    } finally {
      setPreviewStarted(null);
    }
  }

  async function compileBatch() {
    const list = (all ?? []).filter((t) => ticked.has(t.path)).map((t) => t.path);
    if (list.length === 0) return;
    if (!previewsDir) {
      notify("error", NO_PREVIEWS);
      return;
    }
    setBatch({ percent: 0, status: "Compilation…" });
    notify("info", "Compilation batch lancée");
    const off = listen<{ current?: number; total?: number; status?: string }>("batch-preview-progress", (p) => {
      const current = Number(p?.current ?? 0);
      const total = Number(p?.total ?? list.length);
      setBatch({ percent: compilePercent(current, total), status: `${current}/${total} ${p?.status ?? ""}`.trim() });
    });
    try {
      const args: Record<string, unknown> = { paths: list, outputDir: previewsDir, twoPassEnvironments: comp.twoPassEnvironments };
      if (comp.previewTemplate) args.latexTemplate = comp.previewTemplate;
      if (comp.lualatexPath) args.lualatexPath = comp.lualatexPath;
      const report = await call<BatchReport>("batch_compile_template_previews", args);
      off();
      const pdfs = (report?.results ?? []).filter((r) => r.success && r.pdfPath).map((r) => r.pdfPath!);
      setBatch({ percent: 70, status: conversionStatus(0, pdfs.length) });
      const made = await inGroups(
        pdfs,
        5,
        (pdf) => pagesOf(pdf).then(() => true, () => false),
        (done) => setBatch({ percent: conversionPercent(done, pdfs.length), status: conversionStatus(done, pdfs.length) }),
      );
      setBatch({ percent: 100, status: conversionStatus(pdfs.length, pdfs.length) });
      const failed = (report?.results ?? []).filter((r) => !r.success);
      notify(failed.length > 0 ? "warning" : "success", "Batch compile terminé", batchSummary(pdfs.length, made.filter(Boolean).length, failed), failed.length > 0 ? 15000 : 8000);
      forgetThumbs();
      setStamp(Date.now());
      if (selected && list.includes(selected.path) && !unsavedWork(TEMPLATE_WORK)) setSelected({ ...selected });
    } catch (e) {
      off();
      setBatch(null);
      notify("error", "Erreur de compilation batch", userMessage(e));
    }
  }

  async function remove() {
    if (!selected) return;
    if (!(await dialogs.confirm("Supprimer le template ?", { title: "Supprimer ce template" }))) return;
    try {
      await call("delete_template", { path: selected.path });
      notify("success", "Template supprimé", stemOf(selected.name));
      setSelected(null);
      setTicked((s) => {
        const n = new Set(s);
        n.delete(selected.path);
        return n;
      });
      setReload((n) => n + 1);
    } catch (e) {
      notify("error", "Erreur lors de la suppression du template", userMessage(e));
    }
  }

  function toggle(path: string) {
    setTicked((s) => {
      const n = new Set(s);
      if (n.has(path)) n.delete(path);
      else n.add(path);
      return n;
    });
  }

  const remarkTemplate: RemarkTemplate | null =
    selected && loaded
      ? {
          name: selected.name,
          displayName: stemOf(selected.name),
          relativePath: selected.relativePath,
          path: selected.path,
          theme: selected.theme,
          versionCount: loaded.versionCount,
          variableCount: selected.variableCount ?? 0,
        }
      : null;

  const tickedCount = (all ?? []).filter((t) => ticked.has(t.path)).length;

  return (
    <div className="screen tpl-screen">
      <header className="screen-header">
        <h1>Templates</h1>
        <p>{all ? `${shown.length} / ${all.length} templates` : "Chargement…"}</p>
        <span className="spacer" />
        <button className="btn primary" onClick={() => setDialog("create")}>
          Créer un nouveau template
        </button>
        <button className="btn" onClick={() => setDialog("ai")}>
          Créer un template depuis une question avec l'IA
        </button>
      </header>

      <div className="tpl-body">
        <section className="tpl-list-panel" aria-label="Liste des templates">
          <div className="tpl-filters">
            <input aria-label="Rechercher un template" placeholder="Rechercher…" value={query} onChange={(e) => setQuery(e.target.value)} />
            {paths.inputsFusionMode === "separate" && paths.templatesFolders.length > 0 && (
              <select aria-label="Banque" value={bank} onChange={(e) => setBank(Number(e.target.value))}>
                {paths.templatesFolders.map((b, i) => (
                  <option key={b.path} value={i}>
                    {b.label || b.path}
                  </option>
                ))}
              </select>
            )}
            <select aria-label="Niveau" value={level} onChange={(e) => setLevel(e.target.value)}>
              <option value="">Tous les niveaux</option>
              {ui.classLevels.map((l) => (
                <option key={l} value={l}>
                  {l}
                </option>
              ))}
              {ui.technoLevels.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.label}
                </option>
              ))}
            </select>
            <button
              className="btn small"
              onClick={() => {
                setQuery("");
                setLevel("");
              }}
            >
              Réinitialiser
            </button>
            <button
              className="btn small"
              onClick={() => {
                forgetThumbs();
                setReload((n) => n + 1);
              }}
            >
              Rafraîchir la liste
            </button>
          </div>
          {listError && (
            <div className="alert error" role="alert">
              Impossible de lister les templates : {listError}
            </div>
          )}
          <ul className="tpl-list" role="listbox" aria-label="Templates">
            {all === null && <li className="muted">Chargement…</li>}
            {all !== null && shown.length === 0 && !listError && <li className="muted">Aucun template trouvé.</li>}
            {shown.map((t) => (
              <li
                key={t.path}
                role="option"
                tabIndex={0}
                aria-selected={selected?.path === t.path}
                className={selected?.path === t.path ? "selected" : ""}
                onClick={() => choose(t)}
                onKeyDown={(e) => {
                  // Reached with Tab like any control, opened with Enter (or Space).
                  if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
                    e.preventDefault();
                    choose(t);
                  }
                }}
              >
                <input type="checkbox" aria-label={`Cocher ${stemOf(t.name)}`} checked={ticked.has(t.path)} onClick={(e) => e.stopPropagation()} onChange={() => toggle(t.path)} />
                <span className="tpl-thumb">{thumbs[t.path] ? <img src={assetUrl(thumbs[t.path]!, stamp)} alt="" loading="lazy" /> : <span className="dot" style={{ background: t.color ?? "var(--accent)" }} />}</span>
                <span className="tpl-entry">
                  <Breakable className="tpl-name" text={stemOf(t.name)} />
                  <small className="muted" title={t.category ? `${t.theme} · ${t.category}` : t.theme}>
                    {t.theme}
                    {t.category ? ` · ${t.category}` : ""}
                  </small>
                  <small className="muted mono" title={t.relativePath}>
                    {t.relativePath}
                  </small>
                  {t.error && <UnreadableMark reason={t.error} />}
                </span>
              </li>
            ))}
          </ul>
          <div className="tpl-batch">
            <p className="small muted">Sélectionnez les templates à compiler. Les previews existants seront remplacés.</p>
            <button className="btn" disabled={tickedCount === 0 || (batch !== null && batch.percent < 100)} onClick={compileBatch}>
              Compiler les aperçus PDF par lot{tickedCount > 0 ? ` (${tickedCount})` : ""}
            </button>
            {batch && (
              <div className="tpl-batch-progress">
                <div className="progress" role="progressbar" aria-label="Progression du lot" aria-valuenow={batch.percent} aria-valuemin={0} aria-valuemax={100}>
                  <div style={{ width: `${batch.percent}%` }} />
                </div>
                <small>
                  {batch.percent} % · {batch.status}
                </small>
              </div>
            )}
          </div>
        </section>

        <section className="tpl-detail" aria-label="Template choisi">
          {!selected && <div className="placeholder-panel muted">Choisissez un template dans la liste.</div>}
          {selected && (
            <>
              <div className="tpl-detail-head">
                <div>
                  <h2>{stemOf(selected.name)}</h2>
                  <small className="muted mono">{selected.relativePath}</small>
                </div>
                <span className="spacer" />
                <button className="btn small" onClick={() => openFolder(parentOf(selected.path))}>
                  Ouvrir le dossier du template
                </button>
                <button className="btn small" disabled={!previewsDir} onClick={() => openFolder(previewsDir)}>
                  Ouvrir le dossier des previews
                </button>
              </div>
              <div className="tpl-actions">
                <button className="btn primary" disabled={!loaded} onClick={() => setEditing({})}>
                  Éditer le template
                </button>
                <button className="btn" disabled={previewBusy} onClick={compilePreview}>
                  {previewBusy ? "Compilation de l'aperçu…" : "Générer un aperçu PDF"}
                </button>
                <button className="btn" disabled={!remarkTemplate} onClick={() => setDialog("remark")}>
                  Signaler un problème
                </button>
                <span className="spacer" />
                <button className="btn danger" onClick={remove}>
                  Supprimer ce template
                </button>
              </div>
              {loadError && (
                <div className="alert error" role="alert">
                  Impossible de lire le template : {loadError}
                </div>
              )}
              {editing && loaded ? (
                <TemplateForm
                  key={loaded.path}
                  template={loaded}
                  relativePath={selected.relativePath}
                  injected={editing.injected}
                  onCancel={() => setEditing(null)}
                  onSaved={() => {
                    setEditing(null);
                    void loadSelected(selected);
                  }}
                />
              ) : (
                loaded && <Sections t={loaded} />
              )}
              <div className="tpl-preview">
                <div className="tpl-preview-head">
                  <h3>Aperçu de la page</h3>
                  <span className="spacer" />
                  {pages.length > 1 && (
                    <>
                      <button className="btn small" disabled={page === 0} onClick={() => setPage(page - 1)}>
                        Page précédente
                      </button>
                      <span className="small">
                        {page + 1} / {pages.length}
                      </span>
                      <button className="btn small" disabled={page >= pages.length - 1} onClick={() => setPage(page + 1)}>
                        Page suivante
                      </button>
                    </>
                  )}
                </div>
                {previewStarted !== null && <CompileProgress label="Compilation de l'aperçu" startedAt={previewStarted} expectedMs={lastPreviewMs.current} />}
                {!previewsDir && <p className="muted">{NO_PREVIEWS}</p>}
                {previewsDir && pages.length === 0 && !previewError && !previewBusy && <p className="muted">Pas encore d'aperçu : « Générer un aperçu PDF ».</p>}
                {previewError && <pre className="tpl-error">{previewError}</pre>}
                {previewLatexErrors.length > 0 && (
                  <div className="tpl-latex-errors" role="alert" aria-label="Erreurs LaTeX de l'aperçu">
                    <strong>
                      {COMPILED_WITH_LATEX_ERRORS} ({previewLatexErrors.length}) : la page peut manquer de contenu.
                    </strong>
                    <ul>
                      {previewLatexErrors.map((m, i) => (
                        <li key={i} className="tpl-error">
                          {m}
                        </li>
                      ))}
                    </ul>
                  </div>
                )}
                                {pages[page] && <img className={`tpl-page${previewBusy ? " stale" : ""}`} src={assetUrl(pages[page], stamp)} alt={`Page ${page + 1} de ${stemOf(selected.name)}`} />}
              </div>
            </>
          )}
        </section>
      </div>

      {dialog === "create" && (
        <CreateDialog
          banks={paths.templatesFolders}
          fallback={fallback}
          levels={[...ui.classLevels.map((l) => ({ id: l, label: l })), ...ui.technoLevels.map((t) => ({ id: t.id, label: t.label }))]}
          initialLevel={level}
          onClose={() => setDialog(null)}
          onCreated={(path) => {
            setDialog(null);
            setReload((n) => n + 1);
            setQuery(stemOf(path.replace(/\\/g, "/").split("/").pop() ?? ""));
          }}
        />
      )}
      {dialog === "ai" && (
        <AiDialog
          canInject={!!loaded}
          onClose={() => setDialog(null)}
          onInject={(d) => {
            setDialog(null);
            setEditing({ injected: d });
            notify("success", "Template injecté dans l'éditeur");
          }}
        />
      )}
      {leaving && (
        <UnsavedQuestion
          what={unsavedWork(TEMPLATE_WORK)?.what ?? "Le template"}
          before={leaving.before}
          busy={leaveSaving}
          onCancel={() => setLeaving(null)}
          onDiscard={() => {
            setUnsaved(TEMPLATE_WORK, null);
            setLeaving(null);
            setEditing(null);
            leaving.then();
          }}
          onSave={async () => {
            setLeaveSaving(true);
            try {
              await unsavedWork(TEMPLATE_WORK)?.save();
              setLeaving(null);
              leaving.then();
            } catch (e) {
              setLeaving(null);
              notify("error", "Erreur lors de la sauvegarde du template", userMessage(e));
            } finally {
              setLeaveSaving(false);
            }
          }}
        />
      )}
      {dialog === "remark" && remarkTemplate && <RemarkForm template={remarkTemplate} source="templates" onClose={() => setDialog(null)} />}
    </div>
  );
}

function Sections({ t }: { t: LoadedTemplate }) {
  const parts: [string, string | undefined][] = [
    ["Énoncé", t.statement],
    ["Solution", t.solution],
    ["Réponse courte", t.shortAnswer],
    ["Header LaTeX", t.header],
  ];
  return (
    <div className="tpl-sections">
      {parts.map(([label, text]) => (
        <section key={label} className="tpl-section" aria-label={label}>
          <h3>{label}</h3>
          {text && text.trim() !== "" ? <pre>{text}</pre> : <p className="muted small">(vide)</p>}
        </section>
      ))}
    </div>
  );
}
