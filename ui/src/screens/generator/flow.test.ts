import { describe, expect, it, vi } from "vitest";
import { compileSeries, saveBeforeLeaving, type CompileSettings, type Deps, type Series } from "./flow";
import { emptyQuestion, isModified, NO_SERIES, seriesReducer, type QuestionSet, type SeriesAction, type SeriesState } from "./series";

type Handler = (args: Record<string, unknown>) => unknown;

/** A back end answering from a table of handlers; every call is recorded. */
function backEnd(handlers: Record<string, Handler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const notices: { kind: string; title: string; description?: string }[] = [];
  const deps: Deps = {
    call: (async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw `Command ${cmd} not found`;
      return h(args);
    }) as Deps["call"],
    notify: (kind, title, description) => notices.push({ kind, title, description }),
    message: (e) => String(e),
  };
  return { deps, calls, notices, sent: (cmd: string) => calls.filter((c) => c.cmd === cmd) };
}

function series(set: QuestionSet, zrId: string | null, modified: boolean): Series {
  let st: SeriesState = seriesReducer(NO_SERIES, { type: "open", set, zrId });
  if (modified) st = seriesReducer(st, { type: "edit", index: 0, patch: { details: "modifié" } });
  return { get: () => st, dispatch: (a: SeriesAction) => (st = seriesReducer(st, a)) };
}

const filled: QuestionSet = { classe: "6eme", date: "15_09_2026", questions: [{ ...emptyQuestion(), enonce: "Calculer $2+2$", reponse: "4" }, emptyQuestion()] };
const saved = (zrId: string) => () => JSON.stringify({ dbPath: "/g/6eme/database/database_2026_09.json", zrId });
const ok = { success: true, pdfPath: "/g/6eme/pdf/2026/09/ZR_15_09_2026_6eme.pdf", texPath: "/t.tex", log: null, errors: [], parsedErrors: [], durationMs: 1200, pageImages: [] };

const settings = (over: Partial<CompileSettings> = {}): CompileSettings => ({
  generatedBase: "/g",
  lualatexPath: "",
  override: "",
  defaultModel: "",
  models: [
    { name: "modele_ZR", path: "/m/modele_ZR.tex", kind: "classic", capacity: 3, hasTimer: false },
    { name: "diaporama_3", path: "/m/diaporama_3.tex", kind: "diaporama", capacity: 3, hasTimer: true },
  ],
  imagePaths: ["/img"],
  stickerPath: "",
  imageCalculatricePath: "",
  slideTimerSeconds: 20,
  compress: false,
  extraKinds: [],
  bindingBase: "",
  linkedClass: null,
  browsedClass: "",
  configRoot: "/c",
  ...over,
});
const hooks = () => ({ started: vi.fn(), recordTime: vi.fn(), showResult: vi.fn() });

describe("leaving a modified series", () => {
  it("a failed save keeps the teacher on the unsaved series", async () => {
    const b = backEnd({ save_question_set: () => Promise.reject("Erreur d'écriture: disque plein") });
    const s = series(filled, "ZR_15_09_2026_6eme", true);
    expect(await saveBeforeLeaving(b.deps, s, "/g")).toBe(false);
    expect(isModified(s.get())).toBe(true);
    expect(b.notices).toEqual([{ kind: "warning", title: "Modifications non sauvegardées", description: "Erreur d'écriture: disque plein" }]);
  });

  it("a successful save over the series' identifier lets it go", async () => {
    const b = backEnd({ save_question_set: saved("ZR_15_09_2026_6eme") });
    const s = series(filled, "ZR_15_09_2026_6eme", true);
    expect(await saveBeforeLeaving(b.deps, s, "/g")).toBe(true);
    expect(b.sent("save_question_set")[0].args).toMatchObject({ basePath: "/g", overrideZrId: "ZR_15_09_2026_6eme" });
    expect(isModified(s.get())).toBe(false);
  });

  it("an unmodified series leaves without a save", async () => {
    const b = backEnd({});
    expect(await saveBeforeLeaving(b.deps, series(filled, "Z", false), "/g")).toBe(true);
    expect(b.calls).toEqual([]);
  });
});

describe("compiling", () => {
  it("a result with success false is a failure carrying its diagnostics", async () => {
    const diag = { errorType: "error", message: "Undefined control sequence.", line: 42, file: null, context: "l.42 \\fracc" };
    const b = backEnd({ compile_question_set: () => ({ ...ok, success: false, pdfPath: null, errors: ["LuaLaTeX a echoue"], parsedErrors: [diag] }) });
    const h = hooks();
    const out = await compileSeries(b.deps, series(filled, "ZR_15_09_2026_6eme", false), settings({ extraKinds: ["diaporama"] }), h);
    expect(out.kind === "result" && out.result.success).toBe(false);
    expect(out.kind === "result" && out.result.parsedErrors).toEqual([diag]);
    expect(b.notices.some((n) => n.title === "Compilation terminée")).toBe(false);
    expect(h.recordTime).not.toHaveBeenCalled();
    expect(b.sent("compile_question_set")).toHaveLength(1);
  });

  it.each<[string, QuestionSet, Partial<CompileSettings>, string]>([
    ["no class anywhere", { ...filled, classe: "" }, {}, "Impossible de compiler : sélectionnez une classe dans la barre du haut."],
    ["no statement", { ...filled, questions: [{ ...emptyQuestion(), theme: "x" }] }, {}, "Impossible de compiler : au moins une question doit avoir un énoncé."],
  ])("refused before anything is sent: %s", async (_name, set, over, message) => {
    const b = backEnd({});
    const h = hooks();
    expect(await compileSeries(b.deps, series(set, null, false), settings(over), h)).toEqual({ kind: "refused", message });
    expect(b.calls).toEqual([]);
    expect(h.started).not.toHaveBeenCalled();
  });

  it("the compile request leaves before the progress shows; what follows it waits for page 1 on screen", async () => {
    const b = backEnd({
      compile_question_set: () => ok,
      get_sharing_settings: () => ({ zr_sharing_enabled: false }),
    });
    const h = hooks();
    h.started.mockImplementation(() => expect(b.sent("compile_question_set")).toHaveLength(1));
    let onScreen = () => {};
    const compiled = vi.fn(() => new Promise<void>((r) => (onScreen = r)));
    const out = compileSeries(b.deps, series(filled, "ZR_15_09_2026_6eme", false), settings(), { ...h, compiled });
    await new Promise((r) => setTimeout(r, 0));
    expect(h.started).toHaveBeenCalledTimes(1);
    expect(compiled).toHaveBeenCalledTimes(1);
    expect(h.recordTime).not.toHaveBeenCalled();
    expect(b.sent("get_sharing_settings")).toEqual([]);
    onScreen();
    expect((await out).kind).toBe("result");
    expect(h.recordTime).toHaveBeenCalledTimes(1);
    expect(b.sent("get_sharing_settings")).toHaveLength(1);
  });

  it("a failed save before compiling stops it", async () => {
    const b = backEnd({ save_question_set: () => Promise.reject("Erreur d'écriture: x") });
    const out = await compileSeries(b.deps, series(filled, null, true), settings(), hooks());
    expect(out).toEqual({ kind: "refused", message: "Échec de la sauvegarde automatique avant compilation." });
    expect(b.sent("compile_question_set")).toEqual([]);
  });

  it("a bad date is refused with its message, before the compile command", async () => {
    const b = backEnd({});
    const out = await compileSeries(b.deps, series({ ...filled, date: "2026-09-15" }, "Z", false), settings(), hooks());
    expect(out.kind).toBe("error");
    expect(b.calls).toEqual([]);
  });

  it("saves, compiles under the series' identifier with the chosen model, then the extra versions", async () => {
    const b = backEnd({
      save_question_set: saved("ZR2_15_09_2026_6eme"),
      compile_question_set: () => ok,
      get_sharing_settings: () => ({ zr_sharing_enabled: true, zr_sharing_mode: "on_date", zr_sharing_publish_time: "07:30" }),
      queue_for_publish: () => ({}),
      sync_to_binding: () => "Fichier synchronise: x",
    });
    const s = series({ ...filled, classe: "" }, null, true);
    // The series' own result is handed over before the copy to the binding folder and the extra versions.
    const compiled = vi.fn(() => expect(b.calls.map((c) => c.cmd).slice(-1)).toEqual(["compile_question_set"]));
    const h = { ...hooks(), compiled };
    const out = await compileSeries(b.deps, s, settings({ browsedClass: "6eme", bindingBase: "/bind", override: "diaporama", extraKinds: ["diaporama", "classic", "revelation"] }), h);
    expect(compiled).toHaveBeenCalledTimes(1);
    expect(compiled).toHaveBeenCalledWith(out);
    await new Promise((r) => setTimeout(r, 0));
    expect(out.kind === "result" && out.result.success).toBe(true);
    expect(s.get().set?.classe).toBe("6eme");
    expect(b.sent("save_question_set")[0].args.overrideZrId).toBeUndefined();
    const compiles = b.sent("compile_question_set").map((c) => [c.args.templatePath, c.args.overrideFilename, c.args.timerSeconds]);
    expect(compiles).toEqual([
      ["/m/diaporama_3.tex", "ZR2_15_09_2026_6eme", 20],
      ["/m/modele_ZR.tex", "ZR2_15_09_2026_6eme_classic", undefined],
    ]);
    expect(h.recordTime).toHaveBeenCalledWith(expect.objectContaining({ durationMs: 1200, durationUntypical: false }));
    expect(b.sent("sync_to_binding")[0].args).toEqual({ sourcePath: ok.pdfPath, generatedBase: "/g", bindingBase: "/bind" });
    expect(b.sent("queue_for_publish")[0].args).toEqual({ classe: "6eme", date: "15_09_2026", publishMode: "on_date", publishTime: "07:30" });
    expect(b.notices.map((n) => n.title)).toEqual(["Compilation terminée", "Version « Classique » compilée", "Version « Révélation » ignorée : modèle indisponible."]);
  });

  it("a back-end error is shown as the compilation's error", async () => {
    const b = backEnd({ compile_question_set: () => Promise.reject("LuaLaTeX non trouvé: lualatex") });
    expect(await compileSeries(b.deps, series(filled, "Z", false), settings(), hooks())).toEqual({ kind: "error", message: "LuaLaTeX non trouvé: lualatex" });
  });
});

describe("what a compile result says", () => {
  const fromTemplates: QuestionSet = {
    ...filled,
    questions: [
      { ...emptyQuestion(), enonce: "Vitesse : \\qty{3}{m/s}", sty_source: "/bank/vitesse.sty" },
      { ...emptyQuestion(), enonce: "Écrire à la main" },
      { ...emptyQuestion(), enonce: "Encore \\qty{5}{m/s}", sty_source: "/bank/vitesse.sty" },
      { ...emptyQuestion(), enonce: "Aire", sty_source: "/bank/aire.sty" },
    ],
  };

  it("sends the header of each template question, in question order, to every compilation", async () => {
    const b = backEnd({
      load_template: (a) => (a.path === "/bank/vitesse.sty" ? { name: "vitesse.sty", header: "\\usepackage{siunitx}" } : { name: "aire.sty" }),
      compile_question_set: () => ok,
      get_sharing_settings: () => ({}),
    });
    await compileSeries(b.deps, series(fromTemplates, "Z", false), settings({ models: [...settings().models, { name: "revelation_5", path: "/m/r5.tex", kind: "revelation", capacity: 5 }], extraKinds: ["revelation"] }), hooks());
    const sent = b.sent("compile_question_set").map((c) => c.args.templateHeaders);
    expect(sent).toEqual([
      ["\\usepackage{siunitx}", null, "\\usepackage{siunitx}", null],
      ["\\usepackage{siunitx}", null, "\\usepackage{siunitx}", null],
    ]);
    expect(b.sent("load_template").map((c) => c.args.path)).toEqual(["/bank/vitesse.sty", "/bank/aire.sty"]);
  });

  it("sends no headers for a hand-written series, and warns of a template it cannot read", async () => {
    const b = backEnd({ compile_question_set: () => ok, get_sharing_settings: () => ({}), load_template: () => Promise.reject("Impossible de lire le fichier") });
    await compileSeries(b.deps, series(filled, "Z", false), settings(), hooks());
    expect(b.sent("compile_question_set")[0].args.templateHeaders).toBeUndefined();
    expect(b.sent("load_template")).toEqual([]);

    const c = backEnd({ compile_question_set: () => ok, get_sharing_settings: () => ({}), load_template: () => Promise.reject("Impossible de lire le fichier") });
    await compileSeries(c.deps, series(fromTemplates, "Z", false), settings(), hooks());
    expect(c.sent("compile_question_set")).toHaveLength(1);
    expect(c.notices.filter((n) => n.kind === "warning").map((n) => n.title)).toEqual(["En-tête du template illisible : /bank/vitesse.sty", "En-tête du template illisible : /bank/aire.sty"]);
  });

  it("shows the unreadable model and the LaTeX errors of a PDF that was still made", async () => {
    const errors = ["Modèle illisible, document par défaut utilisé : /m/perdu.tex", "! Undefined control sequence.", "l.57 Calculer $2+2\\foo", "LaTeX Warning: Reference `x' undefined"];
    const b = backEnd({ compile_question_set: () => ({ ...ok, errors }), get_sharing_settings: () => ({}) });
    const out = await compileSeries(b.deps, series(filled, "Z", false), settings({ override: "/m/perdu.tex" }), hooks());
    expect(out.kind === "result" && out.result.success).toBe(true);
    expect(b.notices.map((n) => [n.kind, n.title, n.description])).toEqual([
      ["warning", "Modèle illisible, document par défaut utilisé : /m/perdu.tex", undefined],
      ["warning", "Compilé avec des erreurs LaTeX", "! Undefined control sequence."],
    ]);
  });

  it("names the macro TeX did not know in the warning of a PDF made with errors", async () => {
    const latexErrors = [{ message: "Undefined control sequence.", line: 41, context: "l.41 }", question: 2, field: "enonce", macro: "\\fracc" }];
    const b = backEnd({ compile_question_set: () => ({ ...ok, latexErrors, errors: ["! Undefined control sequence. (commande \\fracc, question 2, énoncé)", "l.41 }"] }), get_sharing_settings: () => ({}) });
    const out = await compileSeries(b.deps, series(filled, "Z", false), settings(), hooks());
    expect(out.kind === "result" && out.result.latexErrors[0]).toMatchObject({ message: "Undefined control sequence. (commande \\fracc)", where: { question: 1, field: "enonce" } });
    expect(b.notices.map((n) => [n.kind, n.title, n.description])).toEqual([["warning", "Compilé avec des erreurs LaTeX", "Undefined control sequence. (commande \\fracc)"]]);
  });
});
