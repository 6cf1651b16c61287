// What the generator does with the back end: save, leave a series, compile.
// Written against injected calls so the order of steps and their failures can be tested.
import { LATEX_ERRORS, splitResultErrors, templateHeaders, type LatexError } from "./messages";
import { compileClass, extraVersionName, hasStatement, isModified, kindLabel, modelForKind, NO_CLASS, NO_VARIANT, NO_GENERATED, NO_STATEMENT, resolveModelSetting, seriesErrors, type LatexModelEntry, type QuestionSet, type SeriesAction, type SeriesState } from "./series";
import { shownPageWidth } from "./pages";

export type Call = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;
export type Notify = (kind: "error" | "success" | "info" | "warning", title: string, description?: string, action?: { label: string; run: () => void }) => void;
export type ErrorText = (e: unknown) => string;

export interface Deps {
  call: Call;
  notify: Notify;
  message: ErrorText;
}

export interface Series {
  get: () => SeriesState;
  dispatch: (a: SeriesAction) => void;
}

/** The answer of `save_question_set`: a JSON text of {dbPath, zrId} (an object is taken as well). */
export function readSaveAnswer(v: unknown): { dbPath: string; zrId: string } {
  const o = typeof v === "string" ? JSON.parse(v) : v;
  if (!o || typeof o !== "object" || typeof (o as { zrId?: unknown }).zrId !== "string") throw new Error("Réponse de sauvegarde illisible");
  return { dbPath: String((o as { dbPath?: unknown }).dbPath ?? ""), zrId: (o as { zrId: string }).zrId };
}

/**
 * Saves the open series (over its identifier unless `asNew`). On success the identifier
 * becomes the series' one and the revision that was saved is marked saved. Throws the error.
 */
export async function saveSeries(d: Deps, s: Series, generatedBase: string, asNew = false): Promise<string> {
  const st = s.get();
  if (!st.set) throw new Error("Aucune série chargée");
  const args: Record<string, unknown> = { questionSet: st.set, basePath: generatedBase };
  if (!asNew && st.zrId) args.overrideZrId = st.zrId;
  const answer = readSaveAnswer(await d.call("save_question_set", args));
  s.dispatch({ type: "saved", zrId: answer.zrId, rev: st.rev });
  return answer.zrId;
}

/**
 * Before moving to another series (previous/next, class, date, planning link): a modified
 * series is saved first. When that save fails the teacher stays on the unsaved series:
 * answers false and the move must not happen.
 */
export async function saveBeforeLeaving(d: Deps, s: Series, generatedBase: string): Promise<boolean> {
  if (!isModified(s.get())) return true;
  try {
    await saveSeries(d, s, generatedBase);
    return true;
  } catch (e) {
    d.notify("warning", "Modifications non sauvegardées", d.message(e));
    return false;
  }
}

export interface Diagnostic {
  errorType: string;
  message: string;
  line?: number | null;
  file?: string | null;
  context?: string | null;
}

export interface CompileResult {
  success: boolean;
  pdfPath: string | null;
  texPath: string;
  log: string | null;
  errors: string[];
  parsedErrors: Diagnostic[];
  durationMs: number;
  pageImages: string[];
  /** LaTeX errors of the log with their place, when the compiler says where they are. */
  latexErrors: LatexError[];
  /** The duration is no guide to the next compilation's (this one built its fonts). */
  durationUntypical: boolean;
}

const FIELD_NAMES = ["enonce", "reponse", "details", "theme"] as const;

/** One located error as the compiler describes it: {message, line, context ("l." line), question (from 1), field}. */
function readErrorLocation(v: unknown): LatexError | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.message !== "string") return null;
  const q = typeof o.question === "number" ? o.question : null;
  const field = FIELD_NAMES.find((f) => f === o.field) ?? null;
  return {
    // The macro TeX did not know, where the log names it.
    message: typeof o.macro === "string" && o.macro !== "" ? `${o.message} (commande ${o.macro})` : o.message,
    line: typeof o.line === "number" ? o.line : null,
    context: typeof o.context === "string" ? o.context.replace(/^l\.\d+\s?/, "") : null,
    where: q !== null && q >= 1 && field ? { question: q - 1, field } : null,
  };
}

export function normalResult(raw: unknown): CompileResult {
  const o = (typeof raw === "string" ? JSON.parse(raw) : raw ?? {}) as Record<string, unknown>;
  return {
    success: o.success === true,
    pdfPath: typeof o.pdfPath === "string" ? o.pdfPath : null,
    texPath: typeof o.texPath === "string" ? o.texPath : "",
    log: typeof o.log === "string" ? o.log : null,
    errors: Array.isArray(o.errors) ? o.errors.filter((x): x is string => typeof x === "string") : [],
    parsedErrors: Array.isArray(o.parsedErrors) ? (o.parsedErrors as Diagnostic[]).filter((x) => x && typeof x === "object") : [],
    durationMs: typeof o.durationMs === "number" ? o.durationMs : 0,
    pageImages: Array.isArray(o.pageImages) ? o.pageImages.filter((x): x is string => typeof x === "string") : [],
    latexErrors: Array.isArray(o.latexErrors) ? o.latexErrors.map(readErrorLocation).filter((x): x is LatexError => x !== null) : [],
    durationUntypical: o.durationUntypical === true,
  };
}

export interface CompileSettings {
  generatedBase: string;
  lualatexPath: string;
  /** The per-series model, or "" for the default one. */
  override: string;
  defaultModel: string;
  models: LatexModelEntry[];
  imagePaths: string[];
  stickerPath: string;
  imageCalculatricePath: string;
  slideTimerSeconds: number;
  compress: boolean;
  extraKinds: string[];
  bindingBase: string;
  linkedClass: string | null;
  browsedClass: string;
  configRoot: string;
}

export type CompileOutcome =
  | { kind: "refused"; message: string }
  /** The compilation did not run or the back end refused it: one message. */
  | { kind: "error"; message: string }
  /** LaTeX ran: success or failure with its diagnostics. */
  | { kind: "result"; result: CompileResult; classe: string; date: string };

export interface CompileHooks {
  /** The checks before the compilation passed: show the preview tab with the progress. */
  started: () => void;
  /**
   * The series' own PDF is compiled (or failed): its result, before the copies and extra versions,
   * which wait for the promise returned (page 1 on screen).
   */
  compiled?: (outcome: CompileOutcome & { kind: "result" }) => void | Promise<void>;
  recordTime: (result: CompileResult) => void;
  showResult: () => void;
}

const opt = (v: string) => (v.trim() === "" ? undefined : v);

export async function compileSeries(d: Deps, s: Series, c: CompileSettings, hooks: CompileHooks): Promise<CompileOutcome> {
  const first = s.get();
  if (!first.set) return refuse(d, NO_CLASS);
  const cls = compileClass(first.set.classe, c.linkedClass, c.browsedClass);
  if (cls === null) return refuse(d, NO_CLASS);
  if (cls !== first.set.classe) s.dispatch({ type: "setClass", classe: cls });
  if (!first.set.questions.some(hasStatement)) return refuse(d, NO_STATEMENT);

  if (isModified(s.get())) {
    try {
      await saveSeries(d, s, c.generatedBase);
    } catch {
      return refuse(d, "Échec de la sauvegarde automatique avant compilation.");
    }
  }

  // The progress shows from here on; its drawing waits until the compile is asked for, unless a
  // save or a template's header is awaited first: the request leaves before the screen changes.
  let shown = false;
  const show = () => {
    if (shown) return;
    shown = true;
    hooks.started();
  };
  const error = (message: string): CompileOutcome => (show(), { kind: "error", message });
  const set = s.get().set as QuestionSet;
  const problems = seriesErrors(set);
  if (problems.length > 0) return error(problems.join("\n"));
  if (c.generatedBase.trim() === "") return error(NO_GENERATED);

  const n = set.questions.length;
  const chosen = resolveModelSetting(c.override !== "" ? c.override : c.defaultModel, c.models, n);
  if (chosen.reason) return error(`Version « ${kindLabel(chosen.kind)} » indisponible : ${chosen.reason}`);

  if (isModified(s.get())) {
    show();
    try {
      await saveSeries(d, s, c.generatedBase);
    } catch {
      d.notify("warning", "Sauvegarde automatique échouée — la compilation continue.");
    }
  }
  const st = s.get();
  if ((st.set as QuestionSet).questions.some((q) => q.sty_source)) show();
  // Questions drawn from a template need its header lines (packages, macros) in the document.
  const headers = await templateHeaders(
    (st.set as QuestionSet).questions,
    async (path) => {
      const t = await d.call<{ header?: unknown } | null>("load_template", { path });
      return t && typeof t.header === "string" ? t.header : null;
    },
    (path, e) => d.notify("warning", `En-tête du template illisible : ${path}`, d.message(e)),
  );
  const base = {
    questionSet: st.set,
    generatedBase: c.generatedBase,
    lualatexPath: c.lualatexPath,
    openAfter: false,
    imagePath: c.imagePaths.length > 0 ? c.imagePaths[0] : undefined,
    stickerPath: opt(c.stickerPath),
    imageCalculatricePath: opt(c.imageCalculatricePath),
    compressPdf: c.compress,
    templateHeaders: headers,
  };
  let result: CompileResult;
  try {
    const asked = d.call("compile_question_set", {
      ...base,
      templatePath: chosen.path ?? undefined,
      overrideFilename: st.zrId ?? undefined,
      timerSeconds: chosen.model?.hasTimer ? c.slideTimerSeconds : undefined,
      firstPageWidth: shownPageWidth(),
    });
    show();
    result = normalResult(await asked);
  } catch (e) {
    return error(d.message(e));
  }
  const outcome = { kind: "result" as const, result, classe: set.classe, date: set.date };
  await hooks.compiled?.(outcome);
  for (const line of splitResultErrors(result.errors).model) d.notify("warning", line);
  if (!result.success) return outcome;

  hooks.recordTime(result);
  if (c.bindingBase.trim() !== "" && result.pdfPath) {
    try {
      await d.call("sync_to_binding", { sourcePath: result.pdfPath, generatedBase: c.generatedBase, bindingBase: c.bindingBase });
    } catch {
      d.notify("warning", "Synchronisation vers le dossier binding échouée.");
    }
  }
  void queueForPublication(d, c.configRoot, set.classe, set.date);
  const latexErrors = result.latexErrors.length > 0 ? result.latexErrors : splitResultErrors(result.errors).latex;
  if (latexErrors.length > 0) d.notify("warning", LATEX_ERRORS, latexErrors.map((e) => e.message).join("\n"), { label: "Voir le résultat", run: hooks.showResult });
  else d.notify("success", "Compilation terminée", undefined, { label: "Voir le résultat", run: hooks.showResult });

  const mainKind = chosen.model?.kind ?? chosen.kind;
  for (const kind of c.extraKinds) {
    if (kind === mainKind) continue;
    const name = kindLabel(kind);
    const pick = modelForKind(c.models, kind, n);
    if ("reason" in pick) {
      d.notify("warning", `Version « ${name} » ignorée : ${pick.reason === NO_VARIANT ? "modèle indisponible" : pick.reason.replace(/\.$/, "")}.`);
      continue;
    }
    try {
      const extra = normalResult(
        await d.call("compile_question_set", {
          ...base,
          templatePath: pick.model.path,
          overrideFilename: extraVersionName(st.zrId, set.classe, set.date, kind),
          timerSeconds: pick.model.hasTimer ? c.slideTimerSeconds : undefined,
        }),
      );
      if (extra.success) d.notify("success", `Version « ${name} » compilée`);
      else d.notify("error", `Échec de la version « ${name} ».`, extra.errors.join("\n"));
    } catch (e) {
      d.notify("error", `Échec de la version « ${name} ».`, d.message(e));
    }
  }
  return outcome;
}

function refuse(d: Deps, message: string): CompileOutcome {
  d.notify("error", message);
  return { kind: "refused", message };
}

/** With sharing on and a mode other than manual, the compiled series joins the queue; failures stay silent. */
async function queueForPublication(d: Deps, configRoot: string, classe: string, date: string): Promise<void> {
  try {
    const s = await d.call<Record<string, unknown>>("get_sharing_settings", { configRoot });
    if (!s || s.zr_sharing_enabled !== true) return;
    const mode = typeof s.zr_sharing_mode === "string" ? s.zr_sharing_mode : "manual";
    if (mode === "manual") return;
    const time = typeof s.zr_sharing_publish_time === "string" ? s.zr_sharing_publish_time : "06:00";
    await d.call("queue_for_publish", { classe, date, publishMode: mode, publishTime: time });
  } catch {
    /* not shown */
  }
}
