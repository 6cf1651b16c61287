import { describe, expect, it } from "vitest";
import { DEFAULTS, type Prefs } from "../../lib/prefs";
import { ENTRIES } from "../../lib/settings";
import { rebasePath, rebasePrefs } from "./rebase";

describe("rebasePath", () => {
  it.each([
    ["/old/.zrgen/inputs", "/new/.zrgen/inputs"],
    ["/old/.zrgen/inputs/", "/new/.zrgen/inputs"],
    ["/OLD/.zrgen/resources/templates", "/new/.zrgen/resources/templates"],
    ["C:\\old\\.zrgen\\images", "C:\\old\\.zrgen\\images"],
    ["/old/.zrgen", "/new/.zrgen"],
    ["/old/.zrgen-other/inputs", "/old/.zrgen-other/inputs"],
    ["/elsewhere/banque", "/elsewhere/banque"],
    ["", ""],
  ])("%s -> %s", (from, to) => {
    expect(rebasePath(from, "/old/.zrgen/", "/new/.zrgen")).toBe(to);
  });
});

describe("rebasePrefs", () => {
  it("moves every path under the old root and keeps the others", () => {
    const prefs: Prefs = {
      ...DEFAULTS,
      paths: {
        ...DEFAULTS.paths,
        generatedBasePath: "/old/.zrgen/generated",
        bindingBasePath: "/mnt/reliure",
        templatesFolders: [
          { path: "/old/.zrgen/inputs", label: "Défaut", isDefault: true },
          { path: "/home/prof/banque", label: "Perso", isDefault: false },
        ],
        imagePaths: ["/old/.zrgen/images", "/home/prof/images"],
      },
      compilation: { ...DEFAULTS.compilation, latexTemplatesPath: "/old/.zrgen/resources/templates", latexTemplate: "/old/.zrgen/resources/templates/modele_ZR.tex" },
      evaluation: { ...DEFAULTS.evaluation, evalTemplate: "/old/.zrgen/resources/templates/eval.tex" },
    };
    const out = rebasePrefs(prefs, "/old/.zrgen", "/new/.zrgen");
    expect(out.paths.generatedBasePath).toBe("/new/.zrgen/generated");
    expect(out.paths.bindingBasePath).toBe("/mnt/reliure");
    expect(out.paths.templatesFolders.map((b) => b.path)).toEqual(["/new/.zrgen/inputs", "/home/prof/banque"]);
    expect(out.paths.templatesFolders[0].label).toBe("Défaut");
    expect(out.paths.imagePaths).toEqual(["/new/.zrgen/images", "/home/prof/images"]);
    expect(out.compilation.latexTemplatesPath).toBe("/new/.zrgen/resources/templates");
    expect(out.compilation.latexTemplate).toBe("/new/.zrgen/resources/templates/modele_ZR.tex");
    expect(out.evaluation.evalTemplate).toBe("/new/.zrgen/resources/templates/eval.tex");
    expect(prefs.paths.generatedBasePath).toBe("/old/.zrgen/generated");
  });

  it("moves every path preference the settings files hold", () => {
    const pathEntries = ENTRIES.filter((e) => e.kind.t === "path" || e.kind.t === "model");
    const prefs = structuredClone(DEFAULTS) as unknown as Record<string, Record<string, unknown>>;
    for (const e of pathEntries) prefs[e.section][e.field] = `/old/.zrgen/${e.field}`;
    const out = rebasePrefs(prefs as unknown as Prefs, "/old/.zrgen", "/new/.zrgen") as unknown as Record<string, Record<string, unknown>>;
    expect(pathEntries.length).toBeGreaterThan(0);
    for (const e of pathEntries) expect(out[e.section][e.field], e.field).toBe(`/new/.zrgen/${e.field}`);
  });
});
