import { describe, expect, it } from "vitest";
import { compileBatch, compilePreview, listTemplates, removeTemplate, savedPreview, thumbnailOf, type BatchProgress, type Deps } from "./flow";
import type { TemplateEntry } from "./model";

type Handler = (args: Record<string, unknown>) => unknown;

/** A back end answering from a table of handlers; every call, notice and listener is recorded. */
function backEnd(handlers: Record<string, Handler>, confirmed = true) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const notices: { kind: string; title: string; description?: string }[] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  const deps: Deps = {
    call: (async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) throw `Command ${cmd} not found`;
      return h(args);
    }) as Deps["call"],
    notify: (kind, title, description) => notices.push({ kind, title, description }),
    message: (e) => String(e),
    listen: (<T>(event: string, handler: (p: T) => void) => {
      listeners.set(event, handler as (p: unknown) => void);
      return () => listeners.delete(event);
    }) as Deps["listen"],
    confirm: async () => confirmed,
  };
  return { deps, calls, notices, listeners, sent: (cmd: string) => calls.filter((c) => c.cmd === cmd) };
}

const t: TemplateEntry = { name: "addition.sty", path: "/ws/inputs/6eme/Fractions/addition.sty", relativePath: "6eme/Fractions/addition.sty", category: "Fractions", theme: "Addition" };
const settings = { previewsDir: "/ws/previews", twoPassEnvironments: [], previewTemplate: "" };
const pages = (args: Record<string, unknown>) => ({ success: true, images: [`${String(args.pdfPath).replace(/\.pdf$/, "")}_page_1.png`] });

describe("the list and the saved previews", () => {
  it("a list that cannot be read is an empty list with the reason", async () => {
    const b = backEnd({ list_templates_multi: () => Promise.reject("Dossier introuvable : /ws/inputs") });
    expect(await listTemplates(b.deps, ["/ws/inputs"])).toEqual({ all: [], error: "Dossier introuvable : /ws/inputs" });
  });

  it("a thumbnail is the preview's first image, none when it cannot be checked", async () => {
    const b = backEnd({ check_template_preview: () => ({ hasPreview: true, images: ["/p/addition_page_1.png", "/p/addition_page_2.png"] }) });
    expect(await thumbnailOf(b.deps, t, "/ws/previews")).toBe("/p/addition_page_1.png");
    expect(b.sent("check_template_preview")[0].args).toEqual({ templateStem: "addition", previewsDir: "/ws/previews", templatePath: t.path });
    expect(await thumbnailOf(backEnd({}).deps, t, "/ws/previews")).toBeNull();
  });

  it("a saved preview with a PDF but no images has its pages drawn", async () => {
    const b = backEnd({ check_template_preview: () => ({ hasPreview: true, images: [], pdfPath: "/p/addition.pdf" }), convert_pdf_to_png: pages });
    expect(await savedPreview(b.deps, t, "/ws/previews")).toEqual(["/p/addition_page_1.png"]);
    const failing = backEnd({ check_template_preview: () => ({ hasPreview: true, images: [], pdfPath: "/p/addition.pdf" }), convert_pdf_to_png: () => ({ success: false, error: "PDF illisible" }) });
    await expect(savedPreview(failing.deps, t, "/ws/previews")).rejects.toThrow("PDF illisible");
  });
});

describe("a template's preview", () => {
  it.each([
    ["made", { success: true, pdfPath: "/p/addition.pdf" }, { ok: true, pages: ["/p/addition_page_1.png"], latexErrors: [] }, ["success", "Aperçu PDF généré"]],
    [
      "made with LaTeX errors",
      { success: true, pdfPath: "/p/addition.pdf", latexErrors: [{ message: "Undefined control sequence" }] },
      { ok: true, pages: ["/p/addition_page_1.png"] },
      ["warning", "Aperçu compilé avec des erreurs LaTeX"],
    ],
    ["refused", { success: false, pdfPath: null, errors: ["! Missing $ inserted.", "l.12"] }, { ok: false, error: "! Missing $ inserted.\nl.12" }, ["error", "Erreur de compilation de l'aperçu"]],
    ["without a reason", { success: false }, { ok: false, error: "Échec de la compilation de l'aperçu" }, ["error", "Erreur de compilation de l'aperçu"]],
  ])("%s", async (_, answer, outcome, [kind, title]) => {
    const b = backEnd({ compile_template_preview: () => answer, convert_pdf_to_png: pages });
    let clock = 1000;
    const r = await compilePreview(b.deps, t.path, { ...settings, previewTemplate: "/m/apercu.tex" }, () => (clock += 500));
    expect(r).toMatchObject(outcome);
    if (r.ok) expect(r.compileMs).toBe(500);
    expect(b.notices.map((n) => [n.kind, n.title])).toEqual([[kind, title]]);
    expect(b.sent("compile_template_preview")[0].args).toEqual({ path: t.path, outputDir: "/ws/previews", twoPassEnvironments: [], latexTemplate: "/m/apercu.tex" });
  });

  it("a PDF whose pages cannot be drawn is a failure with the reason", async () => {
    const b = backEnd({ compile_template_preview: () => ({ success: true, pdfPath: "/p/addition.pdf" }), convert_pdf_to_png: () => ({ success: false, error: "PDF illisible" }) });
    expect(await compilePreview(b.deps, t.path, settings)).toMatchObject({ ok: false, error: "Error: PDF illisible" });
    expect(b.notices).toEqual([{ kind: "error", title: "Erreur de compilation de l'aperçu", description: "Error: PDF illisible" }]);
  });
});

describe("the batch of previews", () => {
  it("follows the program's progress, draws the pages of each PDF made and says what failed", async () => {
    const shown: (BatchProgress | null)[] = [];
    let b!: ReturnType<typeof backEnd>;
    b = backEnd({
      batch_compile_template_previews: () => {
        b.listeners.get("batch-preview-progress")?.({ current: 1, total: 2, status: "addition" });
        return { total: 2, success: 1, failed: 1, results: [{ path: t.path, name: "addition", success: true, pdfPath: "/p/addition.pdf" }, { path: "/ws/b.sty", name: "b", success: false, error: "! Undefined control sequence." }] };
      },
      convert_pdf_to_png: pages,
    });
    expect(await compileBatch(b.deps, [t.path, "/ws/b.sty"], { ...settings, lualatexPath: "/usr/bin/lualatex" }, (p) => shown.push(p))).toBe(true);
    expect(b.listeners.size).toBe(0);  // no longer listening
    expect(shown[0]).toEqual({ percent: 0, status: "Compilation…" });
    expect(shown[1]?.status).toBe("1/2 addition");
    expect(shown.at(-1)?.percent).toBe(100);
    expect(b.sent("convert_pdf_to_png").map((c) => c.args.pdfPath)).toEqual(["/p/addition.pdf"]);
    expect(b.sent("batch_compile_template_previews")[0].args).toEqual({ paths: [t.path, "/ws/b.sty"], outputDir: "/ws/previews", twoPassEnvironments: [], lualatexPath: "/usr/bin/lualatex" });
    expect(b.notices.map((n) => [n.kind, n.title])).toEqual([["info", "Compilation batch lancée"], ["warning", "Batch compile terminé"]]);
  });

  it("a batch the program refuses ends the progress and says why", async () => {
    const shown: (BatchProgress | null)[] = [];
    const b = backEnd({ batch_compile_template_previews: () => Promise.reject("Dossier de sortie invalide") });
    expect(await compileBatch(b.deps, [t.path], settings, (p) => shown.push(p))).toBe(false);
    expect(shown.at(-1)).toBeNull();
    expect(b.listeners.size).toBe(0);
    expect(b.notices.at(-1)).toEqual({ kind: "error", title: "Erreur de compilation batch", description: "Dossier de sortie invalide" });
  });
});

describe("deleting a template", () => {
  it.each([
    ["confirmed", true, {}, true, ["success", "Template supprimé"]],
    ["not confirmed", false, {}, false, null],
    ["refused by the program", true, { fail: true }, false, ["error", "Erreur lors de la suppression du template"]],
  ] as const)("%s", async (_, confirmed, opts, deleted, notice) => {
    const b = backEnd({ delete_template: () => ("fail" in opts ? Promise.reject("Fichier en lecture seule") : null) }, confirmed);
    expect(await removeTemplate(b.deps, t)).toBe(deleted);
    expect(b.sent("delete_template").length).toBe(confirmed ? 1 : 0);
    expect(b.notices.map((n) => [n.kind, n.title])).toEqual(notice ? [notice] : []);
  });
});
