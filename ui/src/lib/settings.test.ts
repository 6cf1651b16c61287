import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULTS, type Prefs } from "./prefs";
import { applySettings, changedDocuments, documentKeys, SettingsSaver, type AppPaths, type DocName } from "./settings";
import { technoId, templatesOfTechno } from "./techno";

const ROOT = "/home/prof/.zrgen";
const AP: AppPaths = {
  root: ROOT,
  config: `${ROOT}/config`,
  inputs: `${ROOT}/inputs`,
  generated: `${ROOT}/generated`,
  previews: `${ROOT}/generated/previews`,
  planning: `${ROOT}/generated`,
  templatesTex: `${ROOT}/resources/templates`,
  images: `${ROOT}/images`,
  styles: `${ROOT}/styles`,
  remarks: `${ROOT}/remarks`,
  bugReports: `${ROOT}/bug-reports`,
  sticker: `${ROOT}/images/Fonctionnelles/sticker_eclair.png`,
  calculatrice: `${ROOT}/images/Fonctionnelles/je_calcule.png`,
};

// The document a new workspace is given.
const SCAFFOLD = {
  zr_image_paths: ["images"],
  zr_imcalculatrice_path: "images/Fonctionnelles/je_calcule.png",
  zr_path_generated: "generated",
  zr_path_previews: "generated/previews",
  zr_path_remarks: "remarks",
  zr_path_templates: "inputs",
  zr_planning_base_path: "generated",
  zr_sticker_path: "images/Fonctionnelles/sticker_eclair.png",
  zr_templates_path: "inputs",
};

const fresh = (): Prefs => structuredClone(DEFAULTS);

describe("loading the settings documents", () => {
  it("a new workspace's documents give absolute paths under the root and one default bank", () => {
    const p = applySettings(fresh(), ROOT, AP, { "settings-paths.json": SCAFFOLD, "settings-appearance.json": {} });
    expect(p.paths).toMatchObject({
      generatedBasePath: AP.generated,
      planningBasePath: AP.generated,
      previewsBasePath: AP.previews,
      templatesPath: AP.inputs,
      remarksBasePath: AP.remarks,
      stickerPath: AP.sticker,
      imagePaths: [AP.images],
      templatesFolders: [{ path: AP.inputs, label: "Défaut", isDefault: true }],
      bindingBasePath: "",
    });
    expect(p.compilation.latexTemplatesPath).toBe(AP.templatesTex);
  });

  it.each([
    ["questionnaire", "questionnaire"],
    ["revelation", "revelation"],
    ["classic", "classic"],
    ["templatesTex/mon_modele.tex", `${ROOT}/templatesTex/mon_modele.tex`],
    [null, ""],
  ])("the default model %s is read back as %s and written back unchanged", (stored, read) => {
    const p = applySettings(fresh(), ROOT, AP, { "settings-latex.json": { zr_latex_template: stored } });
    expect(p.compilation.latexTemplate).toBe(read);
    expect(documentKeys("settings-latex.json", p, ROOT).zr_latex_template).toBe(stored);
  });

  it("document keys override local preferences; bad values leave them alone", () => {
    const before = fresh();
    before.ui.fontSize = 16;
    before.evaluation.evalInterval = 21;
    const p = applySettings(before, ROOT, AP, {
      "settings-appearance.json": { zr_theme: "light-blue", zr_font_size: 99, zr_border_radius: 12 },
      "settings-export.json": { zr_eval_interval: "souvent", zr_eval_default_time: 0.5, zr_school_name: "Collège Jean Moulin" },
      "settings-dashboard.json": { zr_school_year: "2026", zr_school_zone: "C" },
      "settings-latex.json": { zr_two_pass_environments: ["scratch", "tikzpicture"], zr_lualatex_path: "/opt/texlive/bin/lualatex" },
    });
    expect([p.ui.theme, p.ui.fontSize, p.ui.borderRadius]).toEqual(["light-blue", 16, 12]);
    expect([p.evaluation.evalInterval, p.evaluation.evalDefaultTime, p.ui.schoolName]).toEqual([21, 0.5, "Collège Jean Moulin"]);
    expect([p.dashboard.schoolYear, p.dashboard.schoolZone]).toEqual(["2026-2027", "C"]);
    expect(p.compilation.twoPassEnvironments).toEqual(["scratch", "tikzpicture"]);
  });

  it("a document that failed to load is skipped; the standard paths still apply", () => {
    const before = fresh();
    before.paths.generatedBasePath = "/ancien/generated";
    before.paths.bindingBasePath = "/media/cle/reliure";
    const p = applySettings(before, ROOT, AP, {});
    expect(p.paths.generatedBasePath).toBe(AP.generated);
    expect(p.paths.bindingBasePath).toBe("/media/cle/reliure");
  });

  it("the back end's class levels fill an empty list only", () => {
    expect(applySettings(fresh(), ROOT, AP, {}, ["6eme", "5eme"]).ui.classLevels).toEqual(["6eme", "5eme"]);
    const mine = fresh();
    mine.ui.classLevels = ["2nde"];
    expect(applySettings(mine, ROOT, AP, {}, ["6eme"]).ui.classLevels).toEqual(["2nde"]);
  });
});

describe("writing the settings documents", () => {
  it("a generated folder inside the root is written relative and read back absolute", () => {
    const p = applySettings(fresh(), ROOT, AP, { "settings-paths.json": SCAFFOLD });
    p.paths.generatedBasePath = `${ROOT}/generated/2026`;
    p.paths.bindingBasePath = "";
    const doc = documentKeys("settings-paths.json", p, ROOT);
    expect(doc.zr_path_generated).toBe("generated/2026");
    expect(doc.zr_path_binding).toBeNull();
    expect(applySettings(fresh(), ROOT, AP, { "settings-paths.json": doc }).paths.generatedBasePath).toBe(`${ROOT}/generated/2026`);
  });

  it("only the document holding a changed preference is rewritten", () => {
    const a = fresh();
    const b = { ...a, ui: { ...a.ui, theme: "light" as const, sidebarWidth: 300 } };
    expect(changedDocuments(a, b, ROOT)).toEqual(["settings-appearance.json"]);
    const c = { ...a, ui: { ...a.ui, sidebarWidth: 300 } };
    expect(changedDocuments(a, c, ROOT)).toEqual([]);
  });
});

describe("the one-second merged write", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    let prefs = fresh();
    const save = vi.fn(async (_f: DocName, _d: Record<string, unknown>) => {});
    const errors: string[] = [];
    const saver = new SettingsSaver(() => ({ prefs, root: ROOT }), save, (f) => errors.push(f));
    return { saver, save, errors, set: (p: Prefs) => (prefs = p), get: () => prefs };
  }

  it("several changes within a second make exactly one write, with the last value", async () => {
    const t = setup();
    for (const size of [15, 16, 17]) {
      t.set({ ...t.get(), ui: { ...t.get().ui, fontSize: size } });
      t.saver.schedule("settings-appearance.json");
      await vi.advanceTimersByTimeAsync(400);
    }
    expect(t.save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.save).toHaveBeenCalledTimes(1);
    expect(t.save.mock.calls[0][1]).toMatchObject({ zr_font_size: 17 });
  });

  it("keys the front end does not own are kept in the rewritten document", async () => {
    const t = setup();
    t.saver.setLoaded("settings-latex.json", { zr_custom_key: 1, zr_lualatex_path: "old" });
    t.saver.schedule("settings-latex.json");
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.save.mock.calls[0][1]).toMatchObject({ zr_custom_key: 1, zr_lualatex_path: "" });
  });

  it("closing the window writes what is pending at once, and nothing twice", async () => {
    const t = setup();
    t.saver.schedule("settings-pdf.json");
    t.saver.schedule("settings-llm.json");
    t.saver.flush();
    await vi.advanceTimersByTimeAsync(5000);
    expect(t.save.mock.calls.map((c) => c[0]).sort()).toEqual(["settings-llm.json", "settings-pdf.json"]);
  });

  it("a failed write is reported with the document name", async () => {
    const t = setup();
    t.save.mockRejectedValueOnce("Disque plein");
    t.saver.schedule("settings-export.json");
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.errors).toEqual(["settings-export.json"]);
  });
});

describe("techno levels", () => {
  it("the same name twice gets the slug, then the slug and a time stamp", () => {
    const a = technoId("1ère  STI_2D", []);
    expect(a).toBe("1ere-sti-2d");
    expect(technoId("1ère STI 2D", [a], () => 1767225600000)).toBe("1ere-sti-2d-1767225600000");
  });

  it("holds the base level's templates less the excluded ones plus the extra ones", () => {
    const all = [
      { name: "fractions", relativePath: "5eme/Nombres/fractions.sty" },
      { name: "aires", relativePath: "5eme/Géométrie/aires.sty" },
      { name: "pourcentages", relativePath: "4eme/Nombres/pourcentages.sty" },
      { name: "vecteurs", relativePath: "2nde/vecteurs.sty" },
    ];
    const t = { id: "x", label: "X", baseLevel: "5eme", excludedTemplates: ["5eme/Géométrie/aires.sty"], extraTemplates: ["pourcentages", "5eme/Nombres/fractions.sty"] };
    expect(templatesOfTechno(all, t).map((x) => x.name)).toEqual(["fractions", "pourcentages"]);
  });
});
