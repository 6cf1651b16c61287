// The seven settings documents of the workspace: which preference each key
// holds, how loaded documents override the preferences, and the one-second
// merged write after a change.
import { DEFAULTS, type Prefs, type Section, type TemplatesFolder } from "./prefs";
import { decodeStoredPath, encodeStoredPath } from "./paths";

export const SETTINGS_DOCS = [
  "settings-paths.json",
  "settings-appearance.json",
  "settings-dashboard.json",
  "settings-export.json",
  "settings-latex.json",
  "settings-llm.json",
  "settings-pdf.json",
] as const;
export type DocName = (typeof SETTINGS_DOCS)[number];

/** The record answered by `resolve_app_paths`. */
export interface AppPaths {
  root: string;
  config: string;
  inputs: string;
  generated: string;
  previews: string;
  planning: string;
  templatesTex: string;
  images: string;
  styles: string;
  remarks: string;
  bugReports: string;
  sticker: string;
  calculatrice: string;
}

type Kind =
  | { t: "path"; def: (a: AppPaths | null) => string }
  | { t: "pathList"; def: (a: AppPaths | null) => string[] }
  | { t: "banks" }
  | { t: "enum"; values: readonly string[] }
  | { t: "int"; min: number; max: number }
  | { t: "num"; min: number; max: number }
  | { t: "bool" }
  | { t: "text"; pattern?: RegExp }
  | { t: "textList" };

interface Entry {
  doc: DocName;
  key: string;
  section: Section;
  field: string;
  kind: Kind;
}

const ap = (f: keyof AppPaths) => (a: AppPaths | null) => (a ? a[f] : "");
const none = () => "";

function e(doc: DocName, key: string, section: Section, field: string, kind: Kind): Entry {
  return { doc, key, section, field, kind };
}

export const ENTRIES: Entry[] = [
  e("settings-paths.json", "zr_path_generated", "paths", "generatedBasePath", { t: "path", def: ap("generated") }),
  e("settings-paths.json", "zr_planning_base_path", "paths", "planningBasePath", { t: "path", def: ap("planning") }),
  e("settings-paths.json", "zr_templates_path", "paths", "templatesPath", { t: "path", def: ap("inputs") }),
  e("settings-paths.json", "zr_path_templates", "paths", "templatesBasePath", { t: "path", def: ap("inputs") }),
  e("settings-paths.json", "zr_path_previews", "paths", "previewsBasePath", { t: "path", def: ap("previews") }),
  e("settings-paths.json", "zr_path_remarks", "paths", "remarksBasePath", { t: "path", def: ap("remarks") }),
  e("settings-paths.json", "zr_path_binding", "paths", "bindingBasePath", { t: "path", def: none }),
  e("settings-paths.json", "zr_templates_folders", "paths", "templatesFolders", { t: "banks" }),
  e("settings-paths.json", "zr_image_paths", "paths", "imagePaths", { t: "pathList", def: (a) => (a ? [a.images] : []) }),
  e("settings-paths.json", "zr_sticker_path", "paths", "stickerPath", { t: "path", def: ap("sticker") }),
  e("settings-paths.json", "zr_imcalculatrice_path", "paths", "imageCalculatricePath", { t: "path", def: ap("calculatrice") }),
  e("settings-paths.json", "zr_inputs_fusion_mode", "paths", "inputsFusionMode", { t: "enum", values: ["merge", "separate"] }),
  e("settings-appearance.json", "zr_theme", "ui", "theme", { t: "enum", values: ["dark-violet", "dark-blue", "light", "light-blue"] }),
  e("settings-appearance.json", "zr_border_radius", "ui", "borderRadius", { t: "int", min: 0, max: 20 }),
  e("settings-appearance.json", "zr_font_size", "ui", "fontSize", { t: "int", min: 10, max: 20 }),
  e("settings-appearance.json", "zr_editor_default_mode", "ui", "editorDefaultMode", { t: "enum", values: ["form", "latex"] }),
  e("settings-dashboard.json", "zr_dashboard_show_level_bars", "dashboard", "showLevelBars", { t: "bool" }),
  e("settings-dashboard.json", "zr_dashboard_default_sort", "dashboard", "defaultSort", { t: "enum", values: ["alpha", "count"] }),
  e("settings-dashboard.json", "zr_dashboard_default_view", "dashboard", "defaultView", { t: "enum", values: ["pie", "bar"] }),
  e("settings-dashboard.json", "zr_school_zone", "dashboard", "schoolZone", { t: "enum", values: ["A", "B", "C"] }),
  e("settings-dashboard.json", "zr_school_year", "dashboard", "schoolYear", { t: "text", pattern: /^\d{4}-\d{4}$/ }),
  e("settings-dashboard.json", "zr_target_views_per_template", "dashboard", "targetViewsPerTemplate", { t: "int", min: 1, max: 20 }),
  e("settings-dashboard.json", "zr_show_planning_section", "dashboard", "showPlanningSection", { t: "bool" }),
  e("settings-export.json", "zr_eval_interval", "evaluation", "evalInterval", { t: "int", min: 1, max: 60 }),
  e("settings-export.json", "zr_eval_default_count", "evaluation", "evalDefaultCount", { t: "int", min: 1, max: 50 }),
  e("settings-export.json", "zr_eval_default_time", "evaluation", "evalDefaultTime", { t: "num", min: 0.5, max: 5 }),
  e("settings-export.json", "zr_school_name", "ui", "schoolName", { t: "text" }),
  e("settings-export.json", "zr_school_type", "ui", "schoolType", { t: "text" }),
  e("settings-export.json", "zr_include_etablissement", "ui", "includeEtablissement", { t: "bool" }),
  e("settings-export.json", "zr_default_eval_template", "evaluation", "exportEvalTemplate", { t: "text" }),
  e("settings-latex.json", "zr_lualatex_path", "compilation", "lualatexPath", { t: "text" }),
  e("settings-latex.json", "zr_two_pass_environments", "compilation", "twoPassEnvironments", { t: "textList" }),
  e("settings-latex.json", "zr_latex_templates_path", "compilation", "latexTemplatesPath", { t: "path", def: ap("templatesTex") }),
  e("settings-latex.json", "zr_latex_template", "compilation", "latexTemplate", { t: "path", def: none }),
  e("settings-latex.json", "zr_preview_template", "compilation", "previewTemplate", { t: "path", def: none }),
  e("settings-latex.json", "zr_eval_template", "evaluation", "evalTemplate", { t: "path", def: none }),
  e("settings-latex.json", "zr_auto_compile", "compilation", "autoCompile", { t: "bool" }),
  e("settings-latex.json", "zr_preview_format", "compilation", "previewFormat", { t: "enum", values: ["png", "jpeg", "pdf", "svg"] }),
  e("settings-pdf.json", "zr_pdf_open_mode", "compilation", "pdfOpenMode", { t: "enum", values: ["system", "preset", "custom"] }),
  e("settings-pdf.json", "zr_pdf_viewer", "compilation", "pdfViewer", { t: "enum", values: ["chrome", "edge", "firefox"] }),
  e("settings-pdf.json", "zr_custom_viewer_path", "compilation", "customViewerPath", { t: "text" }),
  e("settings-llm.json", "zr_llm_provider", "llm", "llmProvider", { t: "text" }),
];

function get(prefs: Prefs, en: Entry): unknown {
  return (prefs[en.section] as unknown as Record<string, unknown>)[en.field];
}

function readValue(en: Entry, v: unknown, root: string, current: unknown, appPaths: AppPaths | null): unknown {
  const k = en.kind;
  switch (k.t) {
    case "path":
      return decodeStoredPath(root, v, appPaths ? k.def(appPaths) : (current as string));
    case "pathList":
      if (!Array.isArray(v)) return current;
      return v.filter((x): x is string => typeof x === "string" && x.trim() !== "").map((x) => decodeStoredPath(root, x, x));
    case "banks": {
      if (!Array.isArray(v)) return current;
      const out: TemplatesFolder[] = [];
      for (const b of v) {
        if (!b || typeof b !== "object") continue;
        const o = b as Record<string, unknown>;
        if (typeof o.path !== "string" || o.path.trim() === "") continue;
        out.push({ path: decodeStoredPath(root, o.path, o.path), label: typeof o.label === "string" ? o.label : "", isDefault: o.isDefault === true });
      }
      return out;
    }
    case "enum":
      return typeof v === "string" && k.values.includes(v) ? v : current;
    case "int":
      return typeof v === "number" && Number.isInteger(v) && v >= k.min && v <= k.max ? v : current;
    case "num":
      return typeof v === "number" && Number.isFinite(v) && v >= k.min && v <= k.max ? v : current;
    case "bool":
      return typeof v === "boolean" ? v : current;
    case "text":
      return typeof v === "string" && (!k.pattern || k.pattern.test(v)) ? v : current;
    case "textList":
      return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : current;
  }
}

function writeValue(en: Entry, v: unknown, root: string): unknown {
  switch (en.kind.t) {
    case "path":
      return encodeStoredPath(root, v as string);
    case "pathList":
      return (v as string[]).map((p) => encodeStoredPath(root, p)).filter((p) => p !== null);
    case "banks":
      return (v as TemplatesFolder[]).map((b) => ({ path: encodeStoredPath(root, b.path), label: b.label, isDefault: b.isDefault }));
    default:
      return v;
  }
}

function withField(prefs: Prefs, section: Section, field: string, value: unknown): Prefs {
  return { ...prefs, [section]: { ...(prefs[section] as object), [field]: value } } as Prefs;
}

/**
 * Start-up merge: the standard paths of the workspace first, then every key of
 * the loaded documents over the matching preference. A value of the wrong type
 * or out of range leaves the preference as it was; a document that failed to
 * load is simply absent.
 */
export function applySettings(
  prefs: Prefs,
  root: string,
  appPaths: AppPaths | null,
  docs: Partial<Record<DocName, unknown>>,
  classLevels?: string[] | null,
): Prefs {
  let p = prefs;
  if (appPaths) {
    p = withField(p, "paths", "generatedBasePath", appPaths.generated);
    p = withField(p, "paths", "templatesPath", appPaths.inputs);
    p = withField(p, "paths", "templatesBasePath", appPaths.inputs);
    p = withField(p, "paths", "previewsBasePath", appPaths.previews);
    for (const en of ENTRIES) {
      const cur = get(p, en);
      if (en.kind.t === "path" && cur === "") p = withField(p, en.section, en.field, en.kind.def(appPaths));
      if (en.kind.t === "pathList" && Array.isArray(cur) && cur.length === 0) p = withField(p, en.section, en.field, en.kind.def(appPaths));
    }
  }
  for (const en of ENTRIES) {
    const doc = docs[en.doc];
    if (!doc || typeof doc !== "object" || Array.isArray(doc)) continue;
    const d = doc as Record<string, unknown>;
    if (!(en.key in d)) continue;
    p = withField(p, en.section, en.field, readValue(en, d[en.key], root, get(p, en), appPaths));
  }
  if (p.paths.templatesFolders.length === 0 && p.paths.templatesBasePath !== "") {
    p = withField(p, "paths", "templatesFolders", [{ path: p.paths.templatesBasePath, label: "Défaut", isDefault: true }]);
  }
  if (classLevels && classLevels.length > 0 && p.ui.classLevels.length === 0) {
    p = withField(p, "ui", "classLevels", [...classLevels]);
  }
  return p;
}

/** The keys of one document as the preferences give them (paths in stored form). */
export function documentKeys(doc: DocName, prefs: Prefs, root: string): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const en of ENTRIES) if (en.doc === doc) out[en.key] = writeValue(en, get(prefs, en), root);
  return out;
}

/** The documents whose content differs between two states of the preferences. */
export function changedDocuments(before: Prefs, after: Prefs, root: string): DocName[] {
  return SETTINGS_DOCS.filter((d) => JSON.stringify(documentKeys(d, before, root)) !== JSON.stringify(documentKeys(d, after, root)));
}

export type SaveFn = (filename: DocName, data: Record<string, unknown>) => Promise<void>;

/**
 * Rewrites a document one second after the last change to it; changes within
 * that second make one write. Keys of the document that the front end does
 * not own are kept as they were loaded. `flush` writes at once whatever is
 * pending (the window is closing).
 */
export class SettingsSaver {
  private timers = new Map<DocName, ReturnType<typeof setTimeout>>();
  private base = new Map<DocName, Record<string, unknown>>();

  constructor(
    private readonly current: () => { prefs: Prefs; root: string },
    private readonly save: SaveFn,
    private readonly onError: (filename: DocName, error: unknown) => void,
    private readonly delayMs = 1000,
  ) {}

  setLoaded(doc: DocName, value: unknown): void {
    if (value && typeof value === "object" && !Array.isArray(value)) this.base.set(doc, { ...(value as Record<string, unknown>) });
  }

  schedule(doc: DocName): void {
    const t = this.timers.get(doc);
    if (t !== undefined) clearTimeout(t);
    this.timers.set(
      doc,
      setTimeout(() => void this.write(doc), this.delayMs),
    );
  }

  pending(): DocName[] {
    return [...this.timers.keys()];
  }

  flush(): void {
    for (const doc of this.pending()) void this.write(doc);
  }

  private async write(doc: DocName): Promise<void> {
    const t = this.timers.get(doc);
    if (t !== undefined) clearTimeout(t);
    this.timers.delete(doc);
    const { prefs, root } = this.current();
    const data = { ...(this.base.get(doc) ?? {}), ...documentKeys(doc, prefs, root) };
    try {
      await this.save(doc, data);
      this.base.set(doc, data);
    } catch (err) {
      this.onError(doc, err);
    }
  }
}

export { DEFAULTS };
