// The teacher's main road through the generator, in headless Chromium against the browser host
// with the real LuaLaTeX: the series being typed survives a trip to other screens, an automatic
// save shows in the history and the previous/next arrows without a reload, and a 5-question
// series compiles in every layout the program ships (page counts and page text checked).
//
// The layout models are those of the repository's resources/templates (VZ_LAYOUT_MODELS names
// another folder), copied into the workspace's models folder as scaffolding does.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { keptValue, programOrSkip, screenshot, startBrowser, startProgram, tempDir } from "./support/program.mjs";
import { ensureClassLevel, startOnWorkspace } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "..", "..");
const fixtures = path.join(repo, "tests", "fixtures");
const layoutModels = process.env.VZ_LAYOUT_MODELS ? path.resolve(process.env.VZ_LAYOUT_MODELS) : path.join(repo, "resources", "templates");
const LONG = ceiling(180_000);
// The program's layout rows, as the page receives them.
const ROWS = JSON.parse(fs.readFileSync(path.join(repo, "ui", "src", "generated", "tables.json"), "utf8")).layouts;

const STATEMENTS = [
  "Calculer la somme de sept et de huit.",
  "Donner le double de vingt-trois.",
  "Ecrire trois quarts sous forme decimale.",
  "Calculer le produit de six par neuf.",
  "Donner la moitie de quatre-vingt-dix.",
];
const ANSWERS = ["$15$", "$46$", "$0{,}75$", "$54$", "$45$"];

const pageCount = (pdf) => Number(/^Pages:\s+(\d+)/m.exec(execFileSync("pdfinfo", [pdf], { encoding: "utf8" }))[1]);
const pdfText = (pdf) => execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");

describe("the generator's main road in the browser host", { skip: found.skip }, () => {
  let program;
  let context;
  let page;
  let root;
  let builtinPdf = null;

  before(async () => {
    program = await startProgram(found.bin);
    context = await startBrowser();
    page = await context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
    root = path.join(tempDir("vz-road-ws-"), ".zrgen");
  });

  after(async () => {
    await context?.close();
    await program?.stop();
  });

  const main = () => page.locator("main.content");
  const gen = () => page.locator('main[data-screen="generator"]');
  const editor = (label) => gen().locator(".latex-field", { has: page.locator(".latex-label", { hasText: label }) }).locator(".cm-content");
  const questionTab = (n) => gen().getByRole("tab", { name: new RegExp(`^Q${n}\\b`) });
  const history = () => gen().getByRole("complementary", { name: "Historique" });
  const result = () => gen().locator(".gen-result");

  /** Types into a LaTeX field without leaving it. */
  async function typeLatex(label, text) {
    await editor(label).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(text);
  }

  /** Replaces the text of a LaTeX field and commits it by leaving the field. */
  async function setLatex(label, text) {
    await typeLatex(label, text);
    await gen().locator("h1").click();
  }

  /** Compiles and waits for a successful result; answers the PDF's path. */
  async function compileOk(name) {
    await gen().getByRole("button", { name: "Compiler en PDF" }).click();
    const done = result().filter({ hasText: /Compilation réussie|Compilé avec des erreurs LaTeX|Échec de la compilation/ });
    await done.waitFor({ timeout: LONG });
    const text = await done.innerText();
    await screenshot(page, `road-${name}`);
    assert.match(text, /Compilation réussie/, `${name}: ${text}`);
    const pdf = (await done.locator("p.mono").first().innerText()).trim();
    assert.ok(fs.existsSync(pdf), `${name}: ${pdf} written`);
    return pdf;
  }

  it("a new workspace with a class level, 5 questions per series and the shipped layouts", async () => {
    await startOnWorkspace(page, program.url, root);

    fs.cpSync(path.join(fixtures, "ui-generator", "inputs"), path.join(root, "inputs"), { recursive: true });
    fs.mkdirSync(path.join(root, "resources", "templates"), { recursive: true });
    for (const f of fs.readdirSync(layoutModels)) if (f.endsWith(".tex")) fs.copyFileSync(path.join(layoutModels, f), path.join(root, "resources", "templates", f));

    await ensureClassLevel(page, "6eme");
    const perSession = page.getByLabel("Questions par séance");
    await perSession.fill("5");
    await perSession.press("Tab");
    await page.keyboard.press("Control+2");
    await gen().getByRole("heading", { name: "Aucune série chargée" }).waitFor();
  });

  it("keeps the series being typed across screen changes", async () => {
    await gen().getByLabel("Classe", { exact: true }).selectOption("6eme");
    await gen().getByLabel("Date de la série").fill("2026-10-05");
    await gen().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    for (const n of [1, 2, 3, 4, 5]) await questionTab(n).waitFor();
    await gen().getByLabel("Thème", { exact: true }).fill("Calcul mental");
    await gen().getByLabel("Thème", { exact: true }).press("Tab");
    // Still in the field when the teacher leaves with Ctrl+9.
    await typeLatex("Énoncé", STATEMENTS[0]);
    await page.keyboard.press("Control+9");
    await page.locator('main[data-screen="settings"]').waitFor();
    await page.getByRole("navigation").getByRole("button", { name: "Générateur" }).click();
    await editor("Énoncé").filter({ hasText: STATEMENTS[0] }).waitFor();
    assert.equal(await gen().getByLabel("Thème", { exact: true }).inputValue(), "Calcul mental");
    assert.match(await gen().locator(".screen-header p").innerText(), /Série du 05\/10\/2026 · 6eme/);
    await gen().locator(".gen-modified").waitFor();

    // Through the sidebar to another screen and back with Ctrl+2.
    await page.getByRole("navigation").getByRole("button", { name: "Dashboard" }).click();
    await page.locator('main[data-screen="dashboard"]').waitFor();
    await page.locator("body").click({ position: { x: 700, y: 5 } });
    await page.keyboard.press("Control+2");
    await editor("Énoncé").filter({ hasText: STATEMENTS[0] }).waitFor();
    await questionTab(1).locator("small", { hasText: "avec énoncé" }).waitFor();
    await screenshot(page, "road-1-kept");

    // Another date with unsaved changes asks first; "Annuler" stays on the series.
    await gen().getByLabel("Date de la série").fill("2026-10-06");
    const dialog = page.getByRole("dialog", { name: "Modifications non sauvegardées" });
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Annuler" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await gen().getByLabel("Date de la série").inputValue(), "2026-10-05");
    await editor("Énoncé").filter({ hasText: STATEMENTS[0] }).waitFor();
  });

  it("shows a series saved automatically in the history and the arrows, without a reload", async () => {
    await setLatex("Réponse", ANSWERS[0]);
    for (let i = 1; i < 5; i++) {
      await questionTab(i + 1).click();
      await setLatex("Énoncé", STATEMENTS[i]);
      await setLatex("Réponse", ANSWERS[i]);
    }
    await history().getByText("Aucune série enregistrée pour cette classe.").waitFor();

    // The compilation saves the series first.
    builtinPdf = await compileOk("2-builtin");
    await history().getByRole("button", { name: /05\/10\/2026/ }).waitFor();

    // A second series, saved by the "previous" arrow, is then reached by the "next" one.
    await gen().getByLabel("Date de la série").fill("2026-10-12");
    await gen().getByRole("tab", { name: "Édition" }).click();
    await gen().getByRole("heading", { name: "Aucune série chargée" }).waitFor();
    await gen().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    await questionTab(1).waitFor();
    await setLatex("Énoncé", "Une seconde série.");
    await gen().getByRole("button", { name: "Série précédente" }).click();
    await gen().locator(".screen-header p", { hasText: "Série du 05/10/2026" }).waitFor();
    await history().getByRole("button", { name: /12\/10\/2026/ }).waitFor();
    // With the keyboard: the arrow and the class list keep the focus while the series loads.
    const isFocused = (l) => l.evaluate((el) => el === document.activeElement);
    const next = gen().getByRole("button", { name: "Série suivante" });
    await next.focus();
    await page.keyboard.press("Enter");
    await gen().locator(".screen-header p", { hasText: "Série du 12/10/2026" }).waitFor();
    await editor("Énoncé").filter({ hasText: "Une seconde série." }).waitFor();
    await gen().locator('[aria-label="Série suivante"]:not([aria-disabled])').waitFor();
    assert.ok(await isFocused(next), "the next-series arrow keeps the focus");
    const classes = gen().getByLabel("Classe", { exact: true });
    await classes.focus();
    await page.keyboard.press("ArrowUp");
    await gen().getByRole("heading", { name: "Aucune série chargée" }).waitFor();
    await page.keyboard.press("ArrowDown");
    await gen().locator(".screen-header p", { hasText: "Série du 12/10/2026 · 6eme" }).waitFor();
    assert.ok(await isFocused(classes), "the class list keeps the focus");
    await screenshot(page, "road-3-history");
    await gen().getByRole("button", { name: "Série précédente" }).click();
    await gen().locator(".screen-header p", { hasText: "Série du 05/10/2026" }).waitFor();
  });

  it("compiled all five questions into the built-in document", () => {
    assert.ok(builtinPdf, "compiled");
    const text = pdfText(builtinPdf);
    for (const s of STATEMENTS) assert.ok(text.includes(s), `built-in document holds "${s}"`);
  });

  // Every generated layout of the program's rows (a new row is compiled here too). Pages of the known
  // ones for 5 short questions without details: revelation shows the grid once empty and once per
  // revealed answer; the shared slides one card per question and the answers; no page of details,
  // since no question has any; flash cards one front and one back.
  const PAGES = {
    questionnaire: (n) => n >= 2 && n <= 6,
    questionnaire_enum: (n) => n >= 2 && n <= 6,
    revelation: (n) => n === 6,
    diaporama: (n) => n >= 11,
    partage: (n) => n === 6,
    flashcards: (n) => n === 2,
  };
  // A layout the series generator does not offer by name is chosen by its model file.
  const LAYOUTS = ROWS.filter((l) => l.generated).map((l) => ({ name: l.id, pick: l.seriesLabel ? l.id : null, pages: PAGES[l.id] ?? ((n) => n >= 1) }));

  for (const layout of LAYOUTS) {
    it(`compiles the 5-question series as ${layout.name}`, async () => {
      const select = gen().getByLabel("Modèle de cette série");
      let value = layout.pick;
      if (value === null) {
        // Its model file: the smallest one that holds 5 questions.
        value = await select.evaluate((el, name) => {
          const file = new RegExp(`modele_${name}_\\d+\\.tex$`);
          const fits = [...el.options]
            .map((o) => ({ v: o.value, m: file.test(o.value) && !o.disabled ? /\((\d+) q\.\)/.exec(o.textContent ?? "") : null }))
            .filter((o) => o.m && Number(o.m[1]) >= 5)
            .sort((a, b) => Number(a.m[1]) - Number(b.m[1]));
          return fits.length ? fits[0].v : null;
        }, layout.name);
        assert.ok(value, `a ${layout.name} model for 5 questions is offered`);
      } else {
        const option = select.locator(`option[value="${value}"]`);
        await option.waitFor({ state: "attached" });
        assert.equal(await option.isDisabled(), false, `${layout.name} is available for 5 questions: ${await option.innerText()}`);
      }
      await select.selectOption(value);
      const pdf = await compileOk(`4-${layout.name}`);
      const pages = pageCount(pdf);
      assert.ok(layout.pages(pages), `${layout.name}: ${pages} pages`);
      const text = pdfText(pdf);
      for (const s of STATEMENTS) assert.ok(text.includes(s), `${layout.name} holds "${s}"`);
      await gen().getByRole("button", { name: "Fermer" }).first().click();
    });
  }
  // The layout chosen in Paramètres is the one "Modèle par défaut" compiles, after a reload of
  // the program's page too (the settings documents are read again at start-up).
  const DEFAULT_PAGES = { ...PAGES, diaporama: (n) => n === 101 };
  // The series layouts, the classic one (refused for 5 questions) last.
  const DEFAULTS = [...ROWS.filter((l) => l.seriesLabel && l.generated), ...ROWS.filter((l) => l.seriesLabel && !l.generated)].map((l) =>
    l.generated ? { card: l.seriesLabel, stored: l.id, pages: DEFAULT_PAGES[l.id] ?? ((n) => n >= 1) } : { card: l.seriesLabel, stored: l.id, refused: "Disponible uniquement pour 3 question(s)." },
  );
  const latexSettings = () => JSON.parse(fs.readFileSync(path.join(root, "config", "settings-latex.json"), "utf8"));

  for (const d of DEFAULTS) {
    it(`compiles with the default layout ${d.card} chosen in the settings, after a reload`, { timeout: ceiling(300_000) }, async () => {
      await page.keyboard.press("Control+9");
      await page.getByRole("tab", { name: "Compilation" }).click();
      const picker = page.getByRole("radiogroup", { name: "Modèle de compilation" });
      await picker.getByRole("radio", { name: new RegExp(`^${d.card}(?:\\s|$)`) }).first().click();
      const end = Date.now() + ceiling(10_000);
      while (latexSettings().zr_latex_template !== d.stored) {
        if (Date.now() > end) assert.fail(`settings-latex.json holds ${JSON.stringify(latexSettings().zr_latex_template)}`);
        await new Promise((r) => setTimeout(r, 200));
      }
      await page.reload();
      await page.locator("nav.sidebar").waitFor();
      await page.keyboard.press("Control+9");
      await page.getByRole("tab", { name: "Compilation" }).click();
      const chosen = picker.getByRole("radio", { checked: true });
      await chosen.waitFor();
      assert.match(await chosen.innerText(), new RegExp(`^${d.card}(?:\\s|$)`), "the chosen card is still selected");
      const stored = (await keptValue(program.home, "vizaravu-compilation", (v) => v?.latexTemplate === d.stored))?.latexTemplate;
      assert.equal(stored, d.stored, "read back as a layout name, not a path");
      await screenshot(page, `road-5-settings-${d.stored}`);

      await page.keyboard.press("Control+2");
      await gen().getByLabel("Classe", { exact: true }).selectOption("6eme");
      await gen().getByLabel("Date de la série").fill("2026-10-05");
      await gen().locator(".screen-header p", { hasText: "Série du 05/10/2026" }).waitFor();
      await gen().getByLabel("Modèle de cette série").selectOption("");
      if (d.refused) {
        await gen().getByRole("button", { name: "Compiler en PDF" }).click();
        await gen().getByText(`Version « ${d.card} » indisponible : ${d.refused}`).waitFor({ timeout: LONG });
        await screenshot(page, `road-5-default-${d.stored}`);
        return;
      }
      const pdf = await compileOk(`5-default-${d.stored}`);
      const pages = pageCount(pdf);
      assert.ok(d.pages(pages), `${d.card}: ${pages} pages`);
      const text = pdfText(pdf);
      for (const s of STATEMENTS) assert.ok(text.includes(s), `${d.card} holds "${s}"`);
      await gen().getByRole("button", { name: "Fermer" }).first().click();
    });
  }
});
