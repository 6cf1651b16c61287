import { describe, expect, it } from "vitest";
import {
  batchSummary,
  compilePercent,
  conversionPercent,
  conversionStatus,
  draftFromSty,
  filterTemplates,
  inGroups,
  listFolders,
  saveArgs,
  type LoadedTemplate,
  type TemplateEntry,
} from "./model";

const entry = (relativePath: string, theme = "", name = relativePath.split("/").pop()!): TemplateEntry => ({ name, path: `/ws/inputs/${relativePath}`, relativePath, category: "", theme });

describe("template list", () => {
  const all = [entry("6eme/Fractions/addition.sty", "Fractions"), entry("6eme/Nombres/multiplication.sty", "Calcul"), entry("5eme/Fractions/produit.sty", "Fractions"), entry("4eme/Equations/equation.sty", "Équations")];
  const techno = { id: "2nde-pro", label: "2nde pro", baseLevel: "6eme", excludedTemplates: ["6eme/Nombres/multiplication.sty"], extraTemplates: ["4eme/Equations/equation.sty"] };

  it.each([
    ["", "", ["addition.sty", "multiplication.sty", "produit.sty", "equation.sty"]],
    ["fractions", "", ["addition.sty", "produit.sty"]],
    ["fractions", "6eme", ["addition.sty"]],
    ["", "5eme", ["produit.sty"]],
    ["EQUATIONS", "", ["equation.sty"]],
    ["equa 4eme", "", ["equation.sty"]],
    ["", "2nde-pro", ["addition.sty", "equation.sty"]],
  ])("search %j at level %j", (query, level, names) => {
    expect(filterTemplates(all, query, level, ["6eme", "5eme", "4eme"], [techno]).map((t) => t.name)).toEqual(names);
  });

  it("covers every bank merged, or the chosen one apart", () => {
    const banks = [
      { path: "/a", label: "A", isDefault: true },
      { path: "/b", label: "B", isDefault: false },
    ];
    expect(listFolders(banks, "merge", 1, "/t")).toEqual(["/a", "/b"]);
    expect(listFolders(banks, "separate", 1, "/t")).toEqual(["/b"]);
    expect(listFolders([], "separate", 0, "/t")).toEqual(["/t"]);
  });
});

describe("batch preview progress", () => {
  it.each([
    [0, 3, 0],
    [1, 3, 23],
    [2, 3, 47],
    [3, 3, 70],
    [5, 3, 70],
    [1, 0, 0],
  ])("compiled %i of %i is %i %%", (cur, total, pct) => expect(compilePercent(cur, total)).toBe(pct));

  it.each([
    [0, 4, 70],
    [1, 4, 78],
    [4, 4, 100],
    [0, 0, 100],
  ])("converted %i of %i is %i %%", (done, total, pct) => expect(conversionPercent(done, total)).toBe(pct));

  it.each([
    [1, 1, "1 PDF compilé, 1 PNG généré"],
    [3, 2, "3 PDF compilés, 2 PNG générés"],
    [0, 0, "0 PDF compilé, 0 PNG généré"],
  ])("summary of %i PDF and %i image sets", (pdfs, images, text) => expect(batchSummary(pdfs, images)).toBe(text));

  it("names each template that failed, with its first error", () => {
    expect(batchSummary(7, 7, [{ name: "fractions", error: "! Undefined control sequence." }, { name: "aires" }])).toBe(
      "7 PDF compilés, 7 PNG générés — en erreur (2) : fractions (! Undefined control sequence.) ; aires",
    );
  });

  it("converts five at a time and counts each one done", async () => {
    let running = 0;
    let widest = 0;
    const seen: number[] = [];
    const statuses: string[] = [];
    const out = await inGroups(
      [1, 2, 3, 4, 5, 6, 7],
      5,
      async (n) => {
        widest = Math.max(widest, ++running);
        await new Promise((r) => setTimeout(r, 1));
        running--;
        return n * 2;
      },
      (d) => (seen.push(d), statuses.push(conversionStatus(d, 7))),
    );
    expect(widest).toBe(5);
    expect(out).toEqual([2, 4, 6, 8, 10, 12, 14]);
    expect(seen).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(statuses.at(-1)).toBe("Conversion PNG : 7/7");
  });
});

describe("saving a template", () => {
  const loaded: LoadedTemplate = { name: "t.sty", path: "/ws/t.sty", theme: 'theme = "X"', versionCount: 0, rawVariables: "", statement: "", solution: "", shortAnswer: "", qcm: "\\item a", html: "<p>x</p>" };
  const draft = { rawVariables: "\\def\\a{1<=x<5 int}", statement: "Calculer $\\a$.", solution: "Sol", shortAnswer: "$\\a$", header: "" };

  it("sends every section, version 1 when the template has none, and no header when empty", () => {
    expect(saveArgs(loaded, draft)).toEqual({
      path: "/ws/t.sty",
      versionCount: 1,
      theme: 'theme = "X"',
      variables: draft.rawVariables,
      enonce: draft.statement,
      reponse: draft.shortAnswer,
      details: "Sol",
      qcm: "\\item a",
      html: "<p>x</p>",
    });
    expect(saveArgs({ ...loaded, versionCount: 7, qcm: undefined, html: undefined }, { ...draft, header: "\\usepackage{xfp}" })).toMatchObject({ versionCount: 7, header: "\\usepackage{xfp}" });
  });

  it("reads the fields of a whole .sty text", () => {
    const sty = ["5", "    %%", "    \\def\\n{2<=x<20 int}", "    %%", "    %court", "    Calculer $\\n+1$.", "    %%", "    %help", "    On ajoute un.", "    %%", "    %qcm", "", "    %%", "    $\\fpeval{\\n+1}$", "    %%", '    theme = "Addition"', "    %%", "    %%", "    %header", "    \\usepackage{xfp}"].join("\n");
    expect(draftFromSty(sty)).toEqual({ rawVariables: "\\def\\n{2<=x<20 int}", statement: "Calculer $\\n+1$.", solution: "On ajoute un.", shortAnswer: "$\\fpeval{\\n+1}$", header: "\\usepackage{xfp}" });
    expect(draftFromSty("Une question sans sections")).toMatchObject({ statement: "Une question sans sections", rawVariables: "" });
  });
});
