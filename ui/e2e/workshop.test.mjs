// The workshop as a new teacher uses it, in headless Chromium against the browser host with the
// real LuaLaTeX: a layout, a basket of templates, a draw with one item drawn again, the PDF in
// <generated base>/_ressources with its pages shown as images (no LuaLaTeX path set: the one of the
// system path), the state kept across screens, an imported model and its capacity.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot, tempDir } from "./support/program.mjs";
import { startOnWorkspace, useProgram, waitFor } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "..", "..");
const LONG = ceiling(180_000);
const lualatex = execFileSync("sh", ["-c", "command -v lualatex"], { encoding: "utf8" }).trim();

const sty = (statement, theme, vars = "") => `%%\n${vars}\n%%\n%court\n${statement}\n%%\n%help\nCorrection.\n%%\n%qcm\n\n%%\nReponse\n%%\ncategorie = "Nombres"\ntheme_court = "${theme}"\ntheme = "${theme}"\n`;
const pdfText = (pdf) => execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");

describe("the workshop in the browser host", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-workshop-ws-");
  const ws = () => s.page.locator('main[data-screen="workshop"]');
  const items = () => ws().getByRole("list", { name: "Questions tirées" }).locator("li.ws-item");

  it("builds a questionnaire from a basket and compiles it into _ressources", async () => {
    const page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
    const bank = path.join(s.root, "inputs", "6eme", "Nombres");
    fs.mkdirSync(bank, { recursive: true });
    fs.writeFileSync(path.join(bank, "somme.sty"), sty("Calculer la somme $\\a + 7$.", "Somme", "\\def\\a{100<=x<1000 int}"));
    fs.writeFileSync(path.join(bank, "double.sty"), sty("Donner le double de quarante.", "Double"));
    // A template broken from the start, and one that breaks once in the basket.
    fs.writeFileSync(path.join(bank, "casse.sty"), "une seule section");
    fs.writeFileSync(path.join(bank, "fragile.sty"), sty("Donner la moitié de quarante.", "Moitie"));
    fs.mkdirSync(path.join(s.root, "resources", "templates"), { recursive: true });
    fs.copyFileSync(path.join(repo, "resources", "templates", "modele_ZR.tex"), path.join(s.root, "resources", "templates", "modele_ZR.tex"));

    // No LuaLaTeX path in the settings: as they say, the lualatex of the system path is used.
    assert.ok(lualatex !== "", "lualatex is on the PATH");
    await page.keyboard.press("Control+9");
    await page.getByRole("tab", { name: "Compilation" }).click();
    assert.equal(await page.getByLabel("Chemin de LuaLaTeX").inputValue(), "");

    await page.keyboard.press("Control+8");
    await ws().getByRole("heading", { name: "Choisir un type de modèle" }).waitFor();
    await ws().getByRole("button", { name: /Questionnaire A4/ }).click();
    assert.equal(await ws().getByLabel("Nombre de questions").inputValue(), "10");
    await ws().getByLabel("Nombre de questions").fill("3");
    await ws().getByLabel("Nom de la ressource").fill("Calcul mental 6e A");
    await screenshot(page, "workshop-1-model");
    await ws().getByRole("button", { name: "Choisir les questions" }).click();

    await ws().getByRole("button", { name: "Ajouter somme" }).click();
    await ws().getByRole("button", { name: "Ajouter double" }).click();
    await ws().getByText("Pas assez de templates dans le panier").first().waitFor();
    await ws().locator(".ws-fixe").first().waitFor();
    // The broken template is marked with its reason and cannot be added.
    await ws().getByText("Illisible : Format invalide: 1 sections trouvées", { exact: false }).first().waitFor();
    assert.equal(await ws().getByRole("button", { name: "Ajouter casse" }).isDisabled(), true);
    await ws().getByRole("button", { name: "Ajouter fragile" }).click();
    await screenshot(page, "workshop-2-basket");
    fs.writeFileSync(path.join(bank, "fragile.sty"), "cassé depuis");
    await ws().getByRole("button", { name: "Passer au tirage" }).click();

    // The draw leaves the broken template out, says which, and draws the others.
    await ws().getByRole("button", { name: "Tirer les questions" }).click();
    await s.page.locator(".notice", { hasText: "Template illisible laissé de côté : fragile (Format invalide" }).first().waitFor();
    await items().nth(2).waitFor();
    const somme = items().filter({ hasText: "somme.sty" }).first();
    // The preview reads the drawn value, without the LaTeX around it.
    await somme.locator(".statement").filter({ hasText: /^Calculer la somme \d{3} \+ 7\.$/ }).waitFor();
    const before = await somme.locator(".statement").innerText();
    assert.match(before, /^Calculer la somme \d{3} \+ 7\.$/, "the preview shows the drawn value");
    const num = await somme.getAttribute("data-num");
    const redrawn = async () => (await somme.locator(".statement").innerText()) !== before;
    for (let i = 0; i < 8 && !(await redrawn()); i++) {
      await somme.getByRole("button", { name: "Re-tirer cette question" }).click();
      // The new draw replaces the statement; the same value drawn twice (rare) asks for another click.
      await waitFor(redrawn, "a new draw", 2_000).catch(() => {});
    }
    assert.equal(await somme.getAttribute("data-num"), num, "the item keeps its number");
    assert.notEqual(await somme.locator(".statement").innerText(), before, "the statement is drawn again");
    await screenshot(page, "workshop-3-draw");
    await waitFor(async () => (await items().locator(".statement").allInnerTexts()).every((t) => !t.includes("$")), "the statements read without LaTeX");
    const drawn = await items().locator(".statement").allInnerTexts();

    // Leaving and coming back keeps the draw.
    await page.keyboard.press("Control+9");
    await page.locator('main[data-screen="settings"]').waitFor();
    await page.keyboard.press("Control+8");
    assert.deepEqual(await items().locator(".statement").allInnerTexts(), drawn);
    await ws().getByRole("button", { name: "← Retour" }).click();
    await ws().getByRole("region", { name: "Panier" }).getByText("Panier (3)").waitFor();
    // Listed again, the template that broke is marked in the basket.
    await ws().getByLabel("Panier", { exact: true }).getByText("Illisible : Format invalide", { exact: false }).waitFor();
    await ws().getByRole("button", { name: "Passer au tirage" }).click();

    await ws().getByRole("button", { name: "Passer à la compilation" }).click();
    await ws().getByRole("button", { name: "Générer le PDF" }).click();
    await ws().getByText(/PDF généré avec succès en \d+ ms\./).waitFor({ timeout: LONG });
    await ws().getByRole("button", { name: "Ouvrir le PDF" }).waitFor();
    // The compiled pages are shown, drawn as images.
    const pages = ws().getByLabel("Pages du PDF").locator("img");
    await pages.first().waitFor({ timeout: LONG });
    await page.waitForFunction(() => [...document.querySelectorAll(".ws-pages img")].every((i) => i.complete && i.naturalWidth > 0));
    assert.ok((await pages.count()) >= 1);
    await screenshot(page, "workshop-4-compiled");
    const pdf = path.join(s.root, "generated", "_ressources", "calcul-mental-6e-a.pdf");
    assert.ok(fs.existsSync(pdf), `${pdf} written`);
    const text = pdfText(pdf);
    assert.ok(text.includes("Donner le double de quarante."), text);
    assert.match(text, /Calculer la somme \d{3} \+ 7/);
  });

  it("imports a .tex model with the files it names beside it and shows its capacity", async () => {
    const page = s.page;
    const from = tempDir("vz-workshop-model-");
    const model = path.join(from, "fiche_4.tex");
    fs.copyFileSync(path.join(repo, "resources", "images", "Fonctionnelles", "sticker_eclair.png"), path.join(from, "logo.png"));
    fs.writeFileSync(
      model,
      "\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\n\\includegraphics{logo.png}\\input{entete}\n%question1\n%reponse1\n%question2\n%question3\n%question4\n\\end{document}\n",
    );
    for (let i = 0; i < 3; i++) await ws().getByRole("button", { name: "← Retour" }).click();
    await ws().getByText("Où partir d'un modèle .tex existant").click();
    await ws().getByRole("button", { name: "Importer un modèle" }).click();
    await page.getByLabel("Chemin").fill(model);
    await page.getByRole("button", { name: "OK" }).click();
    // Copied into the workspace's models with the logo beside it; the header it lacks is said.
    await ws().getByText('Modèle "fiche-4.tex" importé avec succès. Fichiers non apportés : entete : introuvable à côté du modèle.').waitFor();
    const models = path.join(s.root, "resources", "templates");
    assert.ok(fs.existsSync(path.join(models, "fiche-4.tex")), "the model is copied into the workspace");
    assert.deepEqual(fs.readFileSync(path.join(models, "logo.png")), fs.readFileSync(path.join(from, "logo.png")));
    const inspection = ws().getByLabel("Inspection du modèle");
    await inspection.getByText("Capacité détectée").waitFor();
    assert.match(await inspection.innerText(), /Capacité détectée : 4/);
    assert.equal(await ws().getByLabel("Nombre de questions").inputValue(), "3", "a count set by the user is kept below the capacity");
    await screenshot(page, "workshop-5-import");
  });
});

describe("a workshop document whose statement holds a LaTeX error", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-workshop-err-");
  const ws = () => s.page.locator('main[data-screen="workshop"]');

  it("shows the errors with the macro and never calls the PDF a success", async () => {
    const page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
    const bank = path.join(s.root, "inputs", "6eme", "Erreurs");
    fs.mkdirSync(bank, { recursive: true });
    fs.writeFileSync(path.join(bank, "fautif.sty"), sty("Calculer $\\fracc{1}{2}$.", "Fautif"));
    fs.mkdirSync(path.join(s.root, "resources", "templates"), { recursive: true });
    fs.copyFileSync(path.join(repo, "resources", "templates", "modele_ZR.tex"), path.join(s.root, "resources", "templates", "modele_ZR.tex"));
    await page.keyboard.press("Control+8");
    await ws().getByRole("heading", { name: "Choisir un type de modèle" }).waitFor();
    await ws().getByRole("button", { name: /Questionnaire A4/ }).click();
    await ws().getByLabel("Nombre de questions").fill("1");
    await ws().getByLabel("Nom de la ressource").fill("Fautif");
    await ws().getByRole("button", { name: "Choisir les questions" }).click();
    await ws().getByRole("button", { name: "Ajouter fautif" }).click();
    await ws().getByRole("button", { name: "Passer au tirage" }).click();
    await ws().getByRole("button", { name: "Tirer les questions" }).click();
    await ws().getByRole("list", { name: "Questions tirées" }).locator("li.ws-item").first().waitFor();
    await ws().getByRole("button", { name: "Passer à la compilation" }).click();
    await ws().getByRole("button", { name: "Générer le PDF" }).click();
    const result = ws().getByRole("alert", { name: "Résultat de la compilation" });
    await result.getByText(/PDF généré avec \d+ erreurs? LaTeX/).waitFor({ timeout: LONG });
    const text = await result.innerText();
    assert.match(text, /Undefined control sequence\. — commande \\fracc/);
    assert.doesNotMatch(text, /succès/);
    await screenshot(page, "workshop-6-latex-errors");
  });
});

