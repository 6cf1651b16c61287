// The evaluation screen as a new teacher uses it, in headless Chromium against the browser host on a
// temporary workspace: a class whose first period is generated through the progression, then a
// class test built from those questions (count, preview, creation), a question moved down, results
// entered, the analysis and a period report shown, and the test sheet compiled with LuaLaTeX.
import { describe, it } from "node:test";
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot } from "./support/program.mjs";
import { findFiles, firstStartWithLevel, useProgram } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");

describe("evaluation screen in the browser host", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-eval-ws-");
  let page;
  let root;
  const main = () => page.locator("main.content");
  const dialog = (name) => page.getByRole("dialog", { name });
  const notice = (text) => page.locator(".notice", { hasText: text }).first();
  const questionTexts = () => main().locator(".eval-q-text").allTextContents();

  it("a class whose first period is generated", { timeout: ceiling(180_000) }, async () => {
    ({ page, root } = s);
    await firstStartWithLevel(page, s.program.url, root, "6eme");
    fs.cpSync(path.join(fixtures, "templates"), path.join(root, "inputs"), { recursive: true });
    fs.cpSync(path.join(fixtures, "ui-generator", "inputs"), path.join(root, "inputs"), { recursive: true });
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: "Ajouter une classe" }).click();
    const form = dialog("Nouvelle classe");
    await form.getByLabel("Identifiant").fill("6eme");
    await form.getByLabel("Libellé").fill("6e A");
    await form.getByLabel("Niveau").selectOption("6eme");
    await form.getByRole("button", { name: "Lun C1" }).click();
    await form.getByRole("button", { name: "Jeu C2" }).click();
    await form.getByRole("button", { name: "Enregistrer" }).click();
    await form.waitFor({ state: "detached" });
    await main().getByRole("button", { name: "Configurer la progression", exact: true }).click();
    await main().getByRole("heading", { name: "Progression", exact: true }).waitFor();
    await main().getByLabel(/^multiplication/).check();
    await main().getByLabel(/^pourcentage/).check();
    await main().getByLabel(/^addition_entiers/).check();
    await main().locator('[aria-label="Simulation"] .prog-diag tbody tr').nth(2).waitFor({ timeout: ceiling(30_000) });
    await main().getByRole("tab", { name: "Génération" }).click();
    await main().getByRole("button", { name: "1 · Générer" }).click();
    await dialog(/^Simulation — /).getByRole("button", { name: "Confirmer et générer" }).click();
    const gen = dialog(/^Génération batch — /);
    await gen.getByRole("button", { name: "Générer", exact: true }).click();
    await notice("Vous pouvez maintenant compiler.").waitFor({ timeout: ceiling(60_000) });
    assert.ok(findFiles(root, /^database_2026_09\.json$/).length > 0, "September's sessions written");
  });

  it("creates a class test: count, preview, then selected in the list", async () => {
    await page.keyboard.press("Control+4");
    await main().getByRole("heading", { name: "Évaluation" }).waitFor();
    await screenshot(page, "evaluation-1-empty");
    await main().getByRole("button", { name: "Créer une évaluation" }).click();
    const d = dialog("Créer une évaluation");
    assert.equal(await d.getByLabel("Nombre de questions").inputValue(), "10");
    await d.getByLabel("Date de début").fill("2026-09-01");
    // Typed digit by digit, the number is kept as typed and brought within bounds on leaving.
    const count = d.getByLabel("Nombre de questions");
    await count.fill("");
    await count.pressSequentially("12");
    assert.equal(await count.inputValue(), "12");
    await count.fill("45");
    await count.press("Tab");
    assert.equal(await count.inputValue(), "30");
    await count.fill("4");
    await count.press("Tab");
    await d.getByText(/Durée totale : 7 min/).waitFor();
    const available = d.getByText(/questions disponibles sur la période/);
    await available.waitFor();
    assert.ok(Number((await available.textContent()).match(/Environ (\d+)/)[1]) > 0);
    // One more than the test keeps: the unticked one stays out.
    await count.fill("5");
    await count.press("Tab");
    await d.getByRole("button", { name: "Prévisualiser les questions" }).click();
    await d.getByText(/^Sources : \d+ récentes, \d+ révisions faibles, \d+ autres$/).waitFor();
    const boxes = d.locator(".eval-preview input[type=checkbox]");
    const drawn = await boxes.count();
    assert.equal(drawn, 5);
    // Statements as the teacher reads them: the drawn values in, no LaTeX definitions or comments.
    const shown = await d.locator(".eval-preview .check-list li").allInnerTexts();
    for (const t of shown) assert.doesNotMatch(t, /\\def|%version/, t);
    // The unticked question stays out of the test.
    await boxes.first().uncheck();
    await screenshot(page, "evaluation-2-create-preview");
    await d.getByRole("button", { name: "Créer l'évaluation" }).click();
    await notice("Évaluation créée avec succès").waitFor();
    await d.waitFor({ state: "detached" });
    const row = main().locator(".eval-list tbody tr.on");
    await row.waitFor();
    // The class reads by its planning label (its id is "6eme").
    assert.match(await row.textContent(), new RegExp(`6e A.*${drawn - 1}.*Brouillon`));
    await main().locator(".eval-q-text").nth(drawn - 2).waitFor();
    const listed = await questionTexts();
    assert.equal(listed.length, drawn - 1);
    for (const t of listed) assert.doesNotMatch(t, /\\def|%version/, t);
    const ticked = shown.slice(1).map((t) => t.replace(/\s+/g, " ").trim());
    for (const t of listed) assert.ok(ticked.some((x) => x.includes(t.replace(/\s+/g, " ").trim().slice(0, 40))), `${t} was ticked`);
    await screenshot(page, "evaluation-3-created");
  });

  it("moves a question down; the new order is stored", async () => {
    const before = await questionTexts();
    const [file] = findFiles(root, /^eval_.*\.json$/i);
    const first = JSON.parse(fs.readFileSync(file, "utf8")).questions[0].enonce;
    await main().getByRole("button", { name: "Descendre la question" }).first().click();
    await page.waitForFunction((first) => document.querySelectorAll(".eval-q-text")[1]?.textContent === first, before[0]);
    const after = await questionTexts();
    assert.deepEqual(after.slice(0, 2), [before[1], before[0]]);
    const stored = JSON.parse(fs.readFileSync(file, "utf8"));
    assert.equal(stored.questions[1].enonce, first);
  });

  it("enters results and sees the rates in the analysis", async () => {
    await main().getByRole("button", { name: "Saisir les résultats" }).click();
    const d = dialog("Saisie des résultats");
    await d.getByLabel("Nombre de participants").fill("20");
    const rows = [[14, 2, 4], [6, 4, 10], [20, 0, 0], [2, 2, 16]];
    for (const [i, [ok, part, ko]] of rows.entries()) {
      await d.getByLabel(`Réussi question ${i + 1}`).fill(String(ok));
      await d.getByLabel(`Partiel question ${i + 1}`).fill(String(part));
      await d.getByLabel(`Échec question ${i + 1}`).fill(String(ko));
    }
    await screenshot(page, "evaluation-4-results");
    await d.getByRole("button", { name: "Enregistrer les résultats" }).click();
    await notice("Résultats sauvegardés").waitFor();
    await main().locator(".eval-list tbody tr.on", { hasText: "Résultats saisis" }).waitFor();
    // The successes over the participants, the analysis's rate: 70 %, 30 %, 100 %, 10 %, each with its colour band.
    // The rates come from the analysis asked for once the saved evaluation is shown: a moment after its row.
    const rate = main().locator(".eval-question .eval-rate");
    await rate.nth(rows.length - 1).waitFor();
    const rates = await rate.allTextContents();
    assert.deepEqual(rates, ["70%", "30%", "100%", "10%"]);
    const good = await main().locator(".eval-rate.good").first().evaluate((e) => getComputedStyle(e).color);
    const poor = await main().locator(".eval-rate.poor").first().evaluate((e) => getComputedStyle(e).color);
    assert.notEqual(good, poor);

    await main().getByRole("button", { name: "Voir l'analyse de cette évaluation" }).click();
    await main().getByText(/Réussite globale/).waitFor();
    await main().getByRole("img", { name: "Réussite par question" }).waitFor();
    await main().getByText("Taux moyen").waitFor();
    // The alerts and their summary come from one list: never "Aucune alerte" beside an alert.
    const none = main().getByText("Aucune alerte pour cette classe");
    await main().locator(".eval-alert").or(none).first().waitFor();
    assert.ok((await main().locator(".eval-alert").count()) === 0 || (await none.count()) === 0);
    // Themes read as names, never as a template's metadata block.
    const themes = await main().getByRole("img", { name: "Réussite par thème" }).textContent();
    assert.ok(!/categorie|theme_court|=/.test(themes), themes);
    await screenshot(page, "evaluation-5-analysis");
  });

  it("generates a period report", async () => {
    await main().getByRole("tab", { name: "Rapport" }).click();
    await main().getByLabel("Période").selectOption("Année complète");
    await main().getByRole("button", { name: "Générer le rapport" }).click();
    await main().getByRole("heading", { name: "Thèmes couverts" }).waitFor();
    assert.ok((await main().locator(".eval-report tbody tr").count()) > 0);
    await main().getByRole("button", { name: "Afficher en HTML" }).click();
    await main().locator("iframe.eval-html").waitFor();
    // The standalone page names the class by its planning label, like the report above it.
    const heading = await main().frameLocator("iframe.eval-html").locator("h1").textContent();
    assert.match(heading, / — 6e A$/);
    assert.equal(await main().locator(".eval-report h3").first().textContent(), heading);
    await screenshot(page, "evaluation-6-report");
  });

  it("compiles the test sheet with LuaLaTeX; the PDF holds its questions", { timeout: ceiling(240_000) }, async () => {
    await main().getByRole("tab", { name: "Liste" }).click();
    const [file] = findFiles(root, /^eval_.*\.json$/i);
    const texts = JSON.parse(fs.readFileSync(file, "utf8")).questions.map((q) => q.enonce);
    await main().getByRole("button", { name: "Sujet de l'évaluation" }).click();
    const d = dialog("Sujet de l'évaluation");
    await d.getByRole("button", { name: "Compiler le sujet" }).click();
    await d.getByText("Compilation du sujet en cours…").waitFor();
    await screenshot(page, "evaluation-7-compiling");
    await d.getByText(/^Compilé en \d+,\d s$/).waitFor({ timeout: ceiling(200_000) });
    await notice("PDF compilé en").waitFor();
    await screenshot(page, "evaluation-8-compiled");
    const pdfs = findFiles(root, /^eval_.*\.pdf$/i);
    assert.equal(pdfs.length, 1);
    const text = execFileSync("pdftotext", [pdfs[0], "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
    // The first plain word of each statement, its comment and definition lines left out.
    const prose = (t) => t.split("\n").filter((l) => !/^\s*(%|\\def)/.test(l)).join(" ");
    const word = (t) => prose(t).replace(/[$\\{}^_]/g, " ").split(/\s+/).filter((w) => /^[A-Za-zÀ-ÿ]{5,}$/.test(w))[0];
    const words = texts.map(word).filter(Boolean);
    assert.ok(words.length > 0);
    for (const w of words) assert.ok(text.includes(w), `"${w}" in the compiled sheet`);
    assert.match(text, /4 questions – 7 min/);
  });
});
