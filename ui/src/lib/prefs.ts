import { SERIES_LAYOUTS } from "./tables";
// The front end's preferences: one section per local-storage key, with defaults.

export const LS = {
  zrgenRoot: "vizaravu-zrgen-root",
  configRoot: "vizaravu-config-root",
  ui: "vizaravu-ui",
  paths: "vizaravu-paths",
  compilation: "vizaravu-compilation",
  evaluation: "vizaravu-evaluation",
  llm: "vizaravu-llm",
  dashboard: "vizaravu-dashboard",
  generator: "vizaravu-generator",
  compilationTimes: "zr_compilation_times",
  sharingConfig: "zr_sharing_config",
} as const;

export type ThemeId = "dark-violet" | "dark-blue" | "light" | "light-blue";
export const THEMES: { id: ThemeId; label: string; dark: boolean }[] = [
  { id: "dark-violet", label: "Violet sombre", dark: true },
  { id: "dark-blue", label: "Bleu sombre", dark: true },
  { id: "light", label: "Clair", dark: false },
  { id: "light-blue", label: "Bleu clair", dark: false },
];

export interface TechnoLevel {
  id: string;
  label: string;
  baseLevel: string;
  excludedTemplates: string[];
  extraTemplates: string[];
}

export interface UiPrefs {
  mode: string;
  theme: ThemeId;
  borderRadius: number;
  fontSize: number;
  editorDefaultMode: "form" | "latex";
  schoolName: string;
  schoolType: string;
  includeEtablissement: boolean;
  classLevels: string[];
  technoLevels: TechnoLevel[];
  sidebarExpanded: boolean;
  sidebarWidth: number;
  generatorHistoryWidth: number;
}

export interface TemplatesFolder {
  path: string;
  label: string;
  isDefault: boolean;
}

export interface PathPrefs {
  configRoot: string;
  zrgenRoot: string;
  currentFilePath: string;
  generatedBasePath: string;
  planningBasePath: string;
  templatesPath: string;
  templatesBasePath: string;
  previewsBasePath: string;
  remarksBasePath: string;
  bindingBasePath: string;
  useLocalZrgen: boolean;
  templatesFolders: TemplatesFolder[];
  activeFolderIndex: number;
  imagePaths: string[];
  stickerPath: string;
  imageCalculatricePath: string;
  inputsFusionMode: "merge" | "separate";
}

export const DOC_KIND_IDS: readonly string[] = SERIES_LAYOUTS.map((l) => l.id);

export interface CompilationPrefs {
  lualatexPath: string;
  twoPassEnvironments: string[];
  latexTemplatesPath: string;
  latexTemplate: string;
  previewTemplate: string;
  compileCompress: boolean;
  extraCompilationKinds: string[];
  slideTimerSeconds: number;
  pdfOpenMode: "system" | "preset" | "custom";
  pdfViewer: "chrome" | "edge" | "firefox";
  customViewerPath: string;
  autoCompile: boolean;
  previewFormat: "png" | "jpeg" | "pdf" | "svg";
}

export interface EvaluationPrefs {
  evalInterval: number;
  evalDefaultCount: number;
  evalDefaultTime: number;
  evalTemplate: string;
  exportEvalTemplate: string;
}

export interface LlmPrefs {
  version: 2;
  llmProvider: string;
  llmModels: Record<string, string>;
  aiNotificationsEnabled: boolean;
  aiNotificationsAutoExpand: boolean;
}

export interface DashboardPrefs {
  showLevelBars: boolean;
  defaultSort: "alpha" | "count";
  defaultView: "pie" | "bar";
  schoolZone: "A" | "B" | "C";
  schoolYear: string;
  targetViewsPerTemplate: number;
  questionsPerSession: number;
  showPlanningSection: boolean;
}

export interface GeneratorPrefs {
  lastTemplatePaths: Record<string, string>;
  browseClassId: string;
}

export interface Prefs {
  ui: UiPrefs;
  paths: PathPrefs;
  compilation: CompilationPrefs;
  evaluation: EvaluationPrefs;
  llm: LlmPrefs;
  dashboard: DashboardPrefs;
  generator: GeneratorPrefs;
}

export type Section = keyof Prefs;

export const DEFAULTS: Prefs = {
  ui: {
    mode: "dashboard",
    theme: "dark-violet",
    borderRadius: 6,
    fontSize: 14,
    editorDefaultMode: "form",
    schoolName: "",
    schoolType: "",
    includeEtablissement: true,
    classLevels: [],
    technoLevels: [],
    sidebarExpanded: false,
    sidebarWidth: 192,
    generatorHistoryWidth: 272,
  },
  paths: {
    configRoot: "",
    zrgenRoot: "",
    currentFilePath: "",
    generatedBasePath: "",
    planningBasePath: "",
    templatesPath: "",
    templatesBasePath: "",
    previewsBasePath: "",
    remarksBasePath: "",
    bindingBasePath: "",
    useLocalZrgen: false,
    templatesFolders: [],
    activeFolderIndex: 0,
    imagePaths: [],
    stickerPath: "",
    imageCalculatricePath: "",
    inputsFusionMode: "merge",
  },
  compilation: {
    lualatexPath: "",
    twoPassEnvironments: ["scratch"],
    latexTemplatesPath: "",
    latexTemplate: "",
    previewTemplate: "",
    compileCompress: true,
    extraCompilationKinds: [],
    slideTimerSeconds: 20,
    pdfOpenMode: "system",
    pdfViewer: "chrome",
    customViewerPath: "",
    autoCompile: false,
    previewFormat: "png",
  },
  evaluation: { evalInterval: 14, evalDefaultCount: 10, evalDefaultTime: 1.66, evalTemplate: "", exportEvalTemplate: "" },
  llm: { version: 2, llmProvider: "openai", llmModels: {}, aiNotificationsEnabled: true, aiNotificationsAutoExpand: false },
  dashboard: {
    showLevelBars: true,
    defaultSort: "count",
    defaultView: "pie",
    schoolZone: "A",
    schoolYear: "2026-2027",
    targetViewsPerTemplate: 7,
    questionsPerSession: 3,
    showPlanningSection: true,
  },
  generator: { lastTemplatePaths: {}, browseClassId: "" },
};

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

function sameType(a: unknown, b: unknown): boolean {
  if (Array.isArray(a)) return Array.isArray(b);
  if (a === null || typeof a !== "object") return typeof a === typeof b && !(typeof b === "number" && !Number.isFinite(b));
  return b !== null && typeof b === "object" && !Array.isArray(b);
}

/** Stored values over the defaults; a value of the wrong type keeps its default. */
export function overDefaults<T extends object>(defaults: T, stored: unknown): T {
  const out = { ...defaults } as Record<string, unknown>;
  if (stored && typeof stored === "object" && !Array.isArray(stored)) {
    for (const [k, v] of Object.entries(stored as Record<string, unknown>)) {
      if (k in out && sameType(out[k], v)) out[k] = v;
    }
  }
  return out as T;
}

/** Keeps values in their allowed ranges and sets. */
export function sanitize<S extends Section>(section: S, value: Prefs[S]): Prefs[S] {
  if (section === "ui") {
    const v = { ...(value as UiPrefs) };
    v.sidebarWidth = clamp(v.sidebarWidth, 140, 420);
    v.generatorHistoryWidth = clamp(v.generatorHistoryWidth, 220, 560);
    v.borderRadius = clamp(Math.round(v.borderRadius), 0, 20);
    v.fontSize = clamp(Math.round(v.fontSize), 10, 20);
    if (!THEMES.some((t) => t.id === v.theme)) v.theme = DEFAULTS.ui.theme;
    return v as Prefs[S];
  }
  if (section === "compilation") {
    const v = { ...(value as CompilationPrefs) };
    v.slideTimerSeconds = clamp(Math.round(v.slideTimerSeconds), 5, 120);
    return v as Prefs[S];
  }
  return value;
}
