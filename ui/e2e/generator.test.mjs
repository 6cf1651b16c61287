// The generator as a new teacher uses it, in headless Chromium against the browser host, on a
// temporary workspace holding fixture templates, with the real LuaLaTeX: create a series for a
// class and a date, fill questions by hand and from templates, save with Ctrl+S, compile, look at
// the pages, reopen the series from the history after a reload, read an error's line.
//
// Steps that rest on the template, model-listing and page-image modules check first that their
// commands answer, so a build without one of them fails at once with the command's name, without
// leaving the page half-way for the later steps.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot, startBrowser, startProgram, tempDir } from "./support/program.mjs";
import { ensureClassLevel, findFiles, startOnWorkspace } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");
const mine = path.join(fixtures, "ui-generator");
const LONG = ceiling(150_000);
const pageCount = (pdf) => Number(/^Pages:\s+(\d+)/m.exec(execFileSync("pdfinfo", [pdf], { encoding: "utf8" }))[1]);

describe("generator screen in the browser host", { skip: found.skip }, () => {
  let program;
  let context;
  let page;
  let root;

  before(async () => {
    program = await startProgram(found.bin);
    context = await startBrowser();
    page = await context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
    root = path.join(tempDir("vz-gen-ws-"), ".zrgen");
  });

  after(async () => {
    await context?.close();
    await program?.stop();
  });

  const main = () => page.locator('main[data-screen="generator"]');
  const notice = (text) => page.locator(".notice", { hasText: text }).first();
  const editor = (label) => main().locator(".latex-field", { has: page.locator(".latex-label", { hasText: label }) }).locator(".cm-content");
  const questionTab = (n) => main().getByRole("tab", { name: new RegExp(`^Q${n}\\b`) });

  /** Throws when the back end does not know one of the commands (they come with later modules). */
  async function requireCommands(...cmds) {
    const missing = await page.evaluate(async (names) => {
      const ws = new WebSocket(`${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/bridge`);
      await new Promise((resolve, reject) => ((ws.onopen = resolve), (ws.onerror = reject)));
      const out = [];
      let id = 9_000_000;
      for (const cmd of names) {
        const me = ++id;
        const reply = await new Promise((resolve) => {
          ws.addEventListener("message", function on(e) {
            const m = JSON.parse(e.data);
            if (m.id === me) (ws.removeEventListener("message", on), resolve(m));
          });
          ws.send(JSON.stringify({ id: me, cmd, args: {} }));
        });
        if (!reply.ok && /^Command .* not found$/.test(String(reply.error))) out.push(cmd);
      }
      ws.close();
      return out;
    }, cmds);
    assert.deepEqual(missing, [], `commands missing from this build: ${missing.join(", ")}`);
  }

  /** Replaces the text of a LaTeX field and commits it by leaving the field. */
  async function setLatex(label, text) {
    const ed = editor(label);
    await ed.click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(text);
    await main().locator("h1").click();
  }

  it("a new workspace with a class level and the fixture templates", async () => {
    await startOnWorkspace(page, program.url, root);

    // The question banks and the LaTeX models a teacher would have.
    const shared = path.join(fixtures, "templates");
    fs.cpSync(fs.existsSync(shared) ? shared : path.join(mine, "inputs"), path.join(root, "inputs"), { recursive: true });
    fs.cpSync(path.join(mine, "inputs"), path.join(root, "inputs"), { recursive: true });
    fs.cpSync(path.join(mine, "models"), path.join(root, "resources", "templates"), { recursive: true });

    await ensureClassLevel(page, "6eme");
    await page.keyboard.press("Control+2");
    await main().getByRole("heading", { name: "Aucune série chargée" }).waitFor();
    await screenshot(page, "generator-1-empty");
  });

  it("creates a series for a class and a date", async () => {
    await main().getByLabel("Classe", { exact: true }).selectOption("6eme");
    await main().getByLabel("Date de la série").fill("2026-09-15");
    await main().getByRole("heading", { name: "Aucune série chargée" }).waitFor();
    await main().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    await notice("Nouvelle série créée").waitFor();
    for (const n of [1, 2, 3]) await questionTab(n).waitFor();
    assert.match(await main().locator(".screen-header p").innerText(), /Série du 15\/09\/2026 · 6eme/);
    await screenshot(page, "generator-2-new-series");
  });

  it("fills one question by hand", async () => {
    await questionTab(1).click();
    await main().getByLabel("Thème", { exact: true }).fill("Fractions");
    await setLatex("Énoncé", "Combien font $\\dfrac{1}{2} + \\dfrac{1}{4}$ ?");
    await setLatex("Réponse", "$\\dfrac{3}{4}$");
    await questionTab(1).locator("small", { hasText: "avec énoncé" }).waitFor();
    await main().locator(".gen-modified").waitFor();
    await screenshot(page, "generator-3-by-hand");
  });

  it("fills two questions from templates and changes a chip's value", async () => {
    await requireCommands("list_templates_multi", "generate_from_template");
    for (const [n, name] of [
      [2, "addition_entiers"],
      [3, "produit_entiers"],
    ]) {
      await questionTab(n).click();
      await main().getByRole("button", { name: `Template Q${n}` }).click();
      const dialog = page.getByRole("dialog", { name: `Template Q${n}` });
      await dialog.getByRole("option", { name: new RegExp(name) }).click();
      await screenshot(page, `generator-4-template-q${n}`);
      await dialog.getByRole("button", { name: "Utiliser ce template" }).click();
      await questionTab(n).locator("small", { hasText: "avec énoncé" }).waitFor();
    }
    await questionTab(2).click();
    const chip = main().getByLabel("Variable a");
    await chip.fill("12");
    await chip.press("Enter");
    await editor("Énoncé").filter({ hasText: "\\def\\a{12}" }).waitFor();
    await screenshot(page, "generator-4-chip");
  });

  it("saves with Ctrl+S into the class's monthly database", async () => {
    await main().locator("h1").click();
    await page.keyboard.press("Control+s");
    await notice("Série sauvegardée").waitFor();
    await main().locator(".gen-modified").waitFor({ state: "detached" });
    const [db] = findFiles(path.join(root, "generated"), /^database_2026_09\.json$/);
    assert.ok(db, "monthly database written");
    const stored = JSON.parse(fs.readFileSync(db, "utf8"));
    const series = stored["ZR_15_09_2026_6eme"];
    assert.ok(series, "stored under the first-series identifier");
    assert.match(JSON.stringify(series), /Combien font/);
    await main().getByRole("button", { name: /15\/09\/2026/ }).first().waitFor();
    await screenshot(page, "generator-5-saved");
  });

  it("compiles with the default layout", async () => {
    await main().getByRole("button", { name: "Compiler en PDF" }).click();
    await main().getByRole("tab", { name: "Aperçu", selected: true }).waitFor();
    await main().locator(".gen-result", { hasText: "Compilation réussie" }).waitFor({ timeout: LONG });
    assert.ok(findFiles(path.join(root, "generated"), /^ZR_15_09_2026_6eme\.pdf$/).length > 0, "PDF written");
    await screenshot(page, "generator-6-compiled");
  });

  it("compiles in a second layout chosen for this series", async () => {
    await requireCommands("list_latex_templates");
    const pick = main().getByLabel("Modèle de cette série");
    await pick.locator("option", { hasText: "Questionnaire" }).first().waitFor({ state: "attached" });
    await pick.selectOption("questionnaire");
    const before = findFiles(path.join(root, "generated"), /\.pdf$/).map((f) => [f, fs.statSync(f).mtimeMs]);
    await main().getByRole("button", { name: "Compiler en PDF" }).click();
    await main().locator(".gen-result", { hasText: "Compilation réussie" }).waitFor({ timeout: LONG });
    const tex = findFiles(path.join(root, "generated"), /^ZR_15_09_2026_6eme\.tex$/)[0];
    assert.match(fs.readFileSync(tex, "utf8"), /\\section\*\{Questionnaire\}/);
    const after = findFiles(path.join(root, "generated"), /\.pdf$/).map((f) => [f, fs.statSync(f).mtimeMs]);
    assert.notDeepEqual(after, before, "a new PDF");
    await pick.selectOption("");
    await screenshot(page, "generator-7-second-layout");
  });

  it("shows the page images in the preview", async () => {
    await requireCommands("convert_pdf_to_png");
    await main().getByRole("tab", { name: "Aperçu" }).click();
    const first = main().locator("img.gen-page").first();
    await first.waitFor({ timeout: ceiling(60_000) });
    await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await first.elementHandle());
    await screenshot(page, "generator-8-pages");
  });

  it("shows page 1 of a multi-page series as soon as it is drawn, then the other pages", async () => {
    const pick = main().getByLabel("Modèle de cette série");
    await pick.selectOption("questionnaire");
    // Every number of page images the preview shows, in the order the screen shows them.
    await page.evaluate(() => {
      const counts = (window.shownPageCounts = []);
      const look = () => {
        const n = document.querySelectorAll('main[data-screen="generator"] img.gen-page').length;
        if (counts.at(-1) !== n) counts.push(n);
      };
      new MutationObserver(look).observe(document.body, { childList: true, subtree: true });
    });
    await main().getByRole("button", { name: "Compiler en PDF" }).click();
    await main().locator(".gen-result", { hasText: "Compilation réussie" }).waitFor({ timeout: LONG });
    const first = main().getByRole("img", { name: "Page 1", exact: true });
    await first.waitFor({ timeout: ceiling(60_000) });
    await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await first.elementHandle());
    const pdf = findFiles(path.join(root, "generated"), /^ZR_15_09_2026_6eme\.pdf$/)[0];
    const n = pageCount(pdf);
    assert.ok(n >= 2, `a multi-page PDF: ${n} pages`);
    // The other pages follow, each drawn, and the note about them goes.
    const last = main().getByRole("img", { name: `Page ${n}`, exact: true });
    await last.waitFor({ timeout: ceiling(60_000) });
    await page.waitForFunction(() => [...document.querySelectorAll('main[data-screen="generator"] img.gen-page')].every((i) => i.complete && i.naturalWidth > 0));
    await main().getByText(/en préparation…/).waitFor({ state: "detached" });
    assert.equal(await main().locator("img.gen-page").count(), n);
    const counts = await page.evaluate(() => window.shownPageCounts);
    const alone = counts.lastIndexOf(1);
    assert.ok(alone >= 0 && counts.indexOf(n, alone) > alone, `page 1 shown alone before the ${n} pages: ${counts.join(" → ")}`);
    await screenshot(page, "generator-8b-first-page");
    await pick.selectOption("");
  });

  it("reopens the series from the history after a reload", async () => {
    await page.reload();
    await main().getByRole("heading", { name: "Aucune série chargée" }).waitFor();
    // The kept class shows once the planning is read again (no level before): waited for, then checked.
    const classe = main().getByLabel("Classe", { exact: true });
    await page.waitForFunction((el) => el.value === "6eme", await classe.elementHandle(), { timeout: ceiling(15_000) }).catch(() => {});
    assert.equal(await classe.inputValue(), "6eme", "the class browsed survives the reload");
    await main().getByRole("button", { name: /15\/09\/2026/ }).first().click();
    await main().locator(".screen-header p", { hasText: "ZR_15_09_2026_6eme" }).waitFor();
    await main().getByRole("tab", { name: "Édition" }).click();
    await editor("Énoncé").filter({ hasText: "Combien font" }).waitFor();
    await screenshot(page, "generator-9-reopened");
  });

  it("asks before leaving a modified series for another one", async () => {
    await main().getByLabel("Thème", { exact: true }).fill("Fractions simples");
    await main().locator("h1").click();
    await main().getByRole("button", { name: /15\/09\/2026/ }).first().click();
    const dialog = page.getByRole("dialog", { name: "Modifications non sauvegardées" });
    await dialog.getByText("La série en cours a des modifications non sauvegardées.").waitFor();
    await screenshot(page, "generator-10-unsaved");
    await dialog.getByRole("button", { name: "Annuler" }).click();
    assert.equal(await main().getByLabel("Thème", { exact: true }).inputValue(), "Fractions simples", "still on the edited series");
  });

  it("shows an error's line in the diagnostics after breaking a statement", async () => {
    // A file that does not exist stops LuaLaTeX: no PDF, and the log names the statement's line.
    await setLatex("Énoncé", "Combien font $\\dfrac{1}{2}$ ? \\input{figure-absente}");
    await main().getByRole("button", { name: "Compiler en PDF" }).click();
    const result = main().locator(".gen-result", { hasText: "Échec de la compilation" });
    await result.waitFor({ timeout: LONG });
    await result.getByRole("tab", { name: /^Erreurs \([1-9]/, selected: true }).waitFor();
    const withLine = result.locator(".gen-diag.error", { has: page.locator(".gen-diag-line") }).first();
    await withLine.waitFor();
    assert.match(await withLine.locator(".gen-diag-line").innerText(), /^Ligne \d+$/);
    assert.match(await withLine.locator(".gen-diag-context").innerText(), /figure-absente/);
    // The first error names the missing file in French, where it was looked for.
    assert.match(await result.locator(".gen-diag.error").first().innerText(), /Fichier introuvable : figure-absente\.tex, cherché à côté/);
    await screenshot(page, "generator-11-diagnostics");
  });
});
