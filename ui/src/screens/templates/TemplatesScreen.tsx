// "Templates": the question banks' templates, listed with their thumbnails, shown section by
// section with their page preview, compiled one by one or in a batch, edited, created and deleted.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CompileProgress } from "../../components/CompileProgress";
import { RemarkForm, type RemarkTemplate } from "../../components/RemarkForm";
import { Breakable } from "../../components/Breakable";
import { onRefresh } from "../../lib/events";
import { dialogs, listen } from "../../lib/host";
import { call, userMessage } from "../../lib/invoke";
import { COMPILED_WITH_LATEX_ERRORS } from "../../lib/latexErrors";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { assetUrl } from "../generator/shared";
import { AiDialog, CreateDialog } from "./dialogs";
import { filterTemplates, listFolders, stemOf, type LoadedTemplate, type TemplateDraft, type TemplateEntry } from "./model";
import * as flow from "./flow";
import { NO_PREVIEWS, parentOf, type BatchProgress, type Deps } from "./flow";
import { TEMPLATE_WORK, TemplateForm } from "./TemplateForm";
import { UnsavedQuestion } from "../../components/Dialog";
import { setUnsaved, unsavedWork } from "../../lib/unsaved";
import "./templates.css";
import { UnreadableMark } from "../../components/UnreadableMark";

const THUMBS_AT_ONCE = 60;

const deps: Deps = { call, notify, message: userMessage, listen, confirm: (text, options) => dialogs.confirm(text, options) };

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
  const [batch, setBatch] = useState<BatchProgress | null>(null);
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
    void flow.listTemplates(deps, folders).then((r) => live && (setAll(r.all), setListError(r.error)));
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
      void flow.thumbnailOf(deps, t, previewsDir).then((image) => setThumbs((m) => ({ ...m, [t.path]: image })));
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
    const r = await flow.loadTemplate(deps, t);
    setLoaded(r.loaded);
    setLoadError(r.error);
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
    flow.savedPreview(deps, selected, previewsDir).then(
      (images) => live && setPages(images),
      (e) => live && setPreviewError(userMessage(e)),
    );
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
    setPreviewStarted(Date.now());
    setPreviewError(null);
    setPreviewLatexErrors([]);
    const r = await flow.compilePreview(deps, selected.path, { previewsDir, twoPassEnvironments: comp.twoPassEnvironments, previewTemplate: comp.previewTemplate });
    if (r.compileMs !== undefined) lastPreviewMs.current = r.compileMs;
    if (r.ok) {
      setPages(r.pages);
      setPage(0);
      setStamp(Date.now());
      setThumbs((m) => ({ ...m, [selected.path]: r.pages[0] ?? null }));
      setPreviewLatexErrors(r.latexErrors);
    } else {
      setPreviewError(r.error);
    }
    setPreviewStarted(null);
  }

  async function compileBatch() {
    const list = (all ?? []).filter((t) => ticked.has(t.path)).map((t) => t.path);
    if (list.length === 0) return;
    if (!previewsDir) {
      notify("error", NO_PREVIEWS);
      return;
    }
    const settings = { previewsDir, twoPassEnvironments: comp.twoPassEnvironments, previewTemplate: comp.previewTemplate, lualatexPath: comp.lualatexPath };
    if (!(await flow.compileBatch(deps, list, settings, setBatch))) return;
    forgetThumbs();
    setStamp(Date.now());
    if (selected && list.includes(selected.path) && !unsavedWork(TEMPLATE_WORK)) setSelected({ ...selected });
  }

  async function remove() {
    if (!selected) return;
    if (!(await flow.removeTemplate(deps, selected))) return;
    setSelected(null);
    setTicked((s) => {
      const n = new Set(s);
      n.delete(selected.path);
      return n;
    });
    setReload((n) => n + 1);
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
                <button className="btn small" onClick={() => flow.openFolder(deps, parentOf(selected.path))}>
                  Ouvrir le dossier du template
                </button>
                <button className="btn small" disabled={!previewsDir} onClick={() => flow.openFolder(deps, previewsDir)}>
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
              <PagePreview
                name={stemOf(selected.name)}
                pages={pages}
                page={page}
                onPage={setPage}
                stamp={stamp}
                previewsDir={previewsDir}
                started={previewStarted}
                expectedMs={lastPreviewMs.current}
                error={previewError}
                latexErrors={previewLatexErrors}
              />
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

/** The template's page images, one at a time, with the state of its preview's compilation. */
function PagePreview(p: {
  name: string;
  pages: string[];
  page: number;
  onPage: (n: number) => void;
  stamp: number;
  previewsDir: string;
  started: number | null;
  expectedMs: number | null;
  error: string | null;
  latexErrors: string[];
}) {
  const { name, pages, page, onPage, stamp, previewsDir, started, expectedMs, error, latexErrors } = p;
  const busy = started !== null;
  return (
    <div className="tpl-preview">
      <div className="tpl-preview-head">
        <h3>Aperçu de la page</h3>
        <span className="spacer" />
        {pages.length > 1 && (
          <>
            <button className="btn small" disabled={page === 0} onClick={() => onPage(page - 1)}>
              Page précédente
            </button>
            <span className="small">
              {page + 1} / {pages.length}
            </span>
            <button className="btn small" disabled={page >= pages.length - 1} onClick={() => onPage(page + 1)}>
              Page suivante
            </button>
          </>
        )}
      </div>
      {started !== null && <CompileProgress label="Compilation de l'aperçu" startedAt={started} expectedMs={expectedMs} />}
      {!previewsDir && <p className="muted">{NO_PREVIEWS}</p>}
      {previewsDir && pages.length === 0 && !error && !busy && <p className="muted">Pas encore d'aperçu : « Générer un aperçu PDF ».</p>}
      {error && <pre className="tpl-error">{error}</pre>}
      {latexErrors.length > 0 && (
        <div className="tpl-latex-errors" role="alert" aria-label="Erreurs LaTeX de l'aperçu">
          <strong>
            {COMPILED_WITH_LATEX_ERRORS} ({latexErrors.length}) : la page peut manquer de contenu.
          </strong>
          <ul>
            {latexErrors.map((m, i) => (
              <li key={i} className="tpl-error">
                {m}
              </li>
            ))}
          </ul>
        </div>
      )}
      {pages[page] && <img className={`tpl-page${busy ? " stale" : ""}`} src={assetUrl(pages[page], stamp)} alt={`Page ${page + 1} de ${name}`} />}
    </div>
  );
}
