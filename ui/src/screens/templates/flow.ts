// What the templates screen does with the back end: the list, the thumbnails, a template's saved
// and compiled preview, the batch of previews, a deletion, the folders it opens.
// Written against injected calls so the order of steps and their failures can be tested.
import { latexErrorsOf } from "../../lib/latexErrors";
import { batchSummary, compilePercent, conversionPercent, conversionStatus, inGroups, stemOf, type LoadedTemplate, type TemplateEntry } from "./model";

export type Call = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
export type Notify = (kind: "error" | "success" | "info" | "warning", title: string, description?: string, ms?: number) => void;

export interface Deps {
  call: Call;
  notify: Notify;
  message: (e: unknown) => string;
  /** Listens to a program event until the returned function is called. */
  listen: <T>(event: string, handler: (payload: T) => void) => () => void;
  confirm: (text: string, options: { title: string }) => Promise<boolean>;
}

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

export const NO_PREVIEWS = "Aucun dossier de previews configuré (previewsBasePath)";

/** The page images of a PDF; throws the conversion's error. */
export async function pagesOf(d: Pick<Deps, "call">, pdfPath: string): Promise<string[]> {
  const r = await d.call<PdfPages>("convert_pdf_to_png", { pdfPath });
  if (!r?.success) throw new Error(r?.error || "Conversion des pages impossible");
  return r.images ?? [];
}

/** The templates of the folders, or the error text (and an empty list). */
export async function listTemplates(d: Deps, folders: unknown): Promise<{ all: TemplateEntry[]; error: string | null }> {
  try {
    const list = await d.call<TemplateEntry[]>("list_templates_multi", { folders });
    return { all: Array.isArray(list) ? list : [], error: null };
  } catch (e) {
    return { all: [], error: d.message(e) };
  }
}

const previewStatus = (d: Deps, t: TemplateEntry, previewsDir: string) =>
  d.call<PreviewStatus>("check_template_preview", { templateStem: stemOf(t.name), previewsDir, templatePath: t.path });

/** The first page image of a template's saved preview, or null (none, or it cannot be read). */
export async function thumbnailOf(d: Deps, t: TemplateEntry, previewsDir: string): Promise<string | null> {
  try {
    return (await previewStatus(d, t, previewsDir))?.images?.[0] ?? null;
  } catch {
    return null;
  }
}

/** The page images of a template's saved preview: its images, else those of its PDF, else none. Throws. */
export async function savedPreview(d: Deps, t: TemplateEntry, previewsDir: string): Promise<string[]> {
  const s = await previewStatus(d, t, previewsDir);
  return s?.images?.length ? s.images : s?.pdfPath ? await pagesOf(d, s.pdfPath) : [];
}

/** The template's sections and versions, or the error text. */
export async function loadTemplate(d: Deps, t: TemplateEntry): Promise<{ loaded: LoadedTemplate | null; error: string | null }> {
  try {
    return { loaded: await d.call<LoadedTemplate>("load_template", { path: t.path }), error: null };
  } catch (e) {
    return { loaded: null, error: d.message(e) };
  }
}

export interface PreviewSettings {
  previewsDir: string;
  twoPassEnvironments: unknown;
  /** The model the preview compiles with; empty: the program's own. */
  previewTemplate: string;
  lualatexPath?: string;
}

/** `compileMs`: how long the compilation took, when it made a PDF. */
export type PreviewOutcome = { ok: true; pages: string[]; latexErrors: string[]; compileMs: number } | { ok: false; error: string; compileMs?: number };

/**
 * Compiles the template's preview and draws its pages; says how it went in a notice. A preview whose
 * PDF was made with LaTeX errors (TeX goes on in non-stop mode) is a success that carries them.
 */
export async function compilePreview(d: Deps, path: string, s: PreviewSettings, now: () => number = Date.now): Promise<PreviewOutcome> {
  const startedAt = now();
  let compileMs: number | undefined;
  try {
    const args: Record<string, unknown> = { path, outputDir: s.previewsDir, twoPassEnvironments: s.twoPassEnvironments };
    if (s.previewTemplate) args.latexTemplate = s.previewTemplate;
    const r = (await d.call<{ success?: boolean; pdfPath?: string | null; errors?: string[]; latexErrors?: unknown[] }>("compile_template_preview", args)) ?? {};
    if (!r.success || !r.pdfPath) {
      d.notify("error", "Erreur de compilation de l'aperçu");
      return { ok: false, error: r.errors?.length ? r.errors.join("\n") : "Échec de la compilation de l'aperçu" };
    }
    compileMs = now() - startedAt;
    const pages = await pagesOf(d, r.pdfPath);
    const latexErrors = latexErrorsOf(r);
    if (latexErrors.length > 0) d.notify("warning", "Aperçu compilé avec des erreurs LaTeX", latexErrors.slice(0, 3).join("\n"));
    else d.notify("success", "Aperçu PDF généré");
    return { ok: true, pages, latexErrors, compileMs };
  } catch (e) {
    d.notify("error", "Erreur de compilation de l'aperçu", d.message(e));
    return { ok: false, error: d.message(e), compileMs };
  }
}

export interface BatchProgress {
  percent: number;
  status: string;
}

/**
 * Compiles the previews of `paths`, then draws the pages of each PDF made (five at a time), showing
 * the progress; says how it went in a notice. Answers whether the batch ran to its end (null progress:
 * it failed).
 */
export async function compileBatch(d: Deps, paths: string[], s: PreviewSettings, progress: (p: BatchProgress | null) => void): Promise<boolean> {
  progress({ percent: 0, status: "Compilation…" });
  d.notify("info", "Compilation batch lancée");
  const off = d.listen<{ current?: number; total?: number; status?: string }>("batch-preview-progress", (p) => {
    const current = Number(p?.current ?? 0);
    const total = Number(p?.total ?? paths.length);
    progress({ percent: compilePercent(current, total), status: `${current}/${total} ${p?.status ?? ""}`.trim() });
  });
  try {
    const args: Record<string, unknown> = { paths, outputDir: s.previewsDir, twoPassEnvironments: s.twoPassEnvironments };
    if (s.previewTemplate) args.latexTemplate = s.previewTemplate;
    if (s.lualatexPath) args.lualatexPath = s.lualatexPath;
    const report = await d.call<BatchReport>("batch_compile_template_previews", args);
    off();
    const pdfs = (report?.results ?? []).filter((r) => r.success && r.pdfPath).map((r) => r.pdfPath!);
    progress({ percent: 70, status: conversionStatus(0, pdfs.length) });
    const made = await inGroups(
      pdfs,
      5,
      (pdf) => pagesOf(d, pdf).then(() => true, () => false),
      (done) => progress({ percent: conversionPercent(done, pdfs.length), status: conversionStatus(done, pdfs.length) }),
    );
    progress({ percent: 100, status: conversionStatus(pdfs.length, pdfs.length) });
    const failed = (report?.results ?? []).filter((r) => !r.success);
    d.notify(failed.length > 0 ? "warning" : "success", "Batch compile terminé", batchSummary(pdfs.length, made.filter(Boolean).length, failed), failed.length > 0 ? 15000 : 8000);
    return true;
  } catch (e) {
    off();
    progress(null);
    d.notify("error", "Erreur de compilation batch", d.message(e));
    return false;
  }
}

/** Deletes the template once the teacher confirms; answers whether it was deleted. */
export async function removeTemplate(d: Deps, t: TemplateEntry): Promise<boolean> {
  if (!(await d.confirm("Supprimer le template ?", { title: "Supprimer ce template" }))) return false;
  try {
    await d.call("delete_template", { path: t.path });
    d.notify("success", "Template supprimé", stemOf(t.name));
    return true;
  } catch (e) {
    d.notify("error", "Erreur lors de la suppression du template", d.message(e));
    return false;
  }
}

export async function openFolder(d: Deps, path: string): Promise<void> {
  try {
    await d.call("plugin:opener|open_path", { path });
  } catch (e) {
    d.notify("error", "Impossible d'ouvrir le dossier", d.message(e));
  }
}

/** The folder that holds a file. */
export function parentOf(path: string): string {
  const p = path.replace(/\\/g, "/");
  const i = p.lastIndexOf("/");
  return i > 0 ? p.slice(0, i) : p;
}
