// A new teacher on the templates screen, in headless Chromium against the browser host with the
// real LuaLaTeX: browsing and searching the fixture banks, the sections of one template, a page
// preview, a batch of previews with its progress bar, an edit whose save keeps every section of the
// file, a template created then deleted, new templates filed by level, and the list by keyboard.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot } from "./support/program.mjs";
import { ensureClassLevel, startOnWorkspace, useProgram, waitFor } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures", "templates");
const LONG = ceiling(240_000);

/** The sections of a .sty file, split on its "%%" lines, each with its blank edges removed. */
const sections = (text) => text.split(/^[ \t]*%%[ \t]*$/m).map((s) => s.trim());

describe("the templates screen in the browser host", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-templates-ws-");
  const page = () => s.page;
  const main = () => s.page.locator('main[data-screen="templates"]');
  const list = () => main().getByRole("listbox", { name: "Templates" });
  const option = (name) => list().getByRole("option", { name: new RegExp(name) });
  const notice = (text) => s.page.locator(".notice", { hasText: text }).first();
  const section = (label) => main().getByRole("region", { name: label, exact: true });
  const inputs = () => path.join(s.root, "inputs");
  let saved = { before: [], after: [] };
  const developpement = () => path.join(inputs(), "4eme", "Calcul_litteral", "developpement.sty");

  it("lists the fixture banks and searches them", async () => {
    await startOnWorkspace(page(), s.program.url, s.root);
    fs.cpSync(fixtures, inputs(), { recursive: true });
    // A template whose statement uses an unknown macro and leaves a list open.
    fs.mkdirSync(path.join(inputs(), "6eme", "Erreurs"), { recursive: true });
    fs.writeFileSync(
      path.join(inputs(), "6eme", "Erreurs", "fautif.sty"),
      `%%\n\n%%\n%court\nCalculer $\\fracc{1}{2}$. \\begin{itemize}\\item a\n%%\n%help\nCorrection.\n%%\n%qcm\n\n%%\nReponse\n%%\nErreurs\n`,
    );
    await page().keyboard.press("Control+3");
    await option("multiplication").waitFor();
    for (const name of ["addition", "developpement", "pourcentage", "decomposition"]) await option(name).waitFor();
    await screenshot(page(), "templates-1-list");

    await main().getByLabel("Rechercher un template").fill("calcul litt");
    await option("developpement").waitFor();
    assert.equal(await list().getByRole("option").count(), 1);
    await main().getByRole("button", { name: "Réinitialiser" }).click();
    await option("multiplication").waitFor();
    assert.equal(await main().getByLabel("Rechercher un template").inputValue(), "");
  });

  it("shows the sections of the chosen template", async () => {
    await option("developpement").click();
    await section("Énoncé").getByText("Developper $\\k(\\v + \\m)$.").waitFor();
    assert.match(await section("Solution").innerText(), /On distribue/);
    assert.match(await section("Réponse courte").innerText(), /\\fpeval\{\\k\*\\m\}/);
    assert.match(await section("Header LaTeX").innerText(), /\\usepackage\{xfp\}/);
    await main().getByRole("heading", { name: "Aperçu de la page" }).waitFor();
    await screenshot(page(), "templates-2-sections");
  });

  it("compiles a page preview and shows its image", async () => {
    await main().getByRole("button", { name: "Générer un aperçu PDF" }).click();
    // The compilation shows itself, with the time it has taken, until the page comes.
    const running = main().getByRole("status", { name: "Compilation de l'aperçu" });
    await running.waitFor();
    // The elapsed time is drawn into a canvas, named as drawn: some of its pixels are painted.
    const elapsed = await running.locator("canvas.compile-elapsed").evaluate((c) => {
      const { data } = c.getContext("2d").getImageData(0, 0, c.width, c.height);
      return { name: c.getAttribute("aria-label"), painted: data.some((v, i) => i % 4 === 3 && v > 0) };
    });
    assert.match(`${await running.innerText()}${elapsed.name}`, /^Compilation de l'aperçu… \d+,\d s$/);
    assert.ok(elapsed.painted, "the elapsed time is drawn");
    await screenshot(page(), "templates-3-preview-compiling");
    const img = main().locator("img.tpl-page");
    await img.waitFor({ timeout: LONG });
    await page().waitForFunction(() => {
      const i = document.querySelector("img.tpl-page");
      return i && i.complete && i.naturalWidth > 0;
    });
    assert.ok(fs.existsSync(path.join(s.root, "generated", "previews")));
    await screenshot(page(), "templates-3-preview");
  });

  it("shows the LaTeX errors of a preview, naming the macro, and never calls it a success", async () => {
    // The notice of the previous preview goes first: the one asked for below must not be it.
    await notice("Aperçu PDF généré").waitFor({ state: "detached", timeout: LONG });
    await option("fautif").click();
    await main().getByRole("button", { name: "Générer un aperçu PDF" }).click();
    const errors = main().getByRole("alert", { name: "Erreurs LaTeX de l'aperçu" });
    await errors.waitFor({ timeout: LONG });
    const text = await errors.innerText();
    assert.match(text, /Compilé avec des erreurs LaTeX/);
    assert.match(text, /Undefined control sequence\. — commande \\fracc — l\.\d+ \}/);
    assert.match(text, /ended by \\end\{document\}/);  // the list left open
    await notice("Aperçu compilé avec des erreurs LaTeX").waitFor();
    assert.equal(await s.page.locator(".notice", { hasText: "Aperçu PDF généré" }).count(), 0);
    await screenshot(page(), "templates-3b-preview-errors");
  });

  it("compiles a batch of ticked templates with its progress bar", async () => {
    for (const name of ["addition", "multiplication", "pourcentage"]) await main().getByLabel(`Cocher ${name}`).check();
    await main().getByRole("button", { name: /Compiler les aperçus PDF par lot \(3\)/ }).click();
    await notice("Compilation batch lancée").waitFor();
    const bar = main().getByRole("progressbar", { name: "Progression du lot" });
    await bar.waitFor();
    await screenshot(page(), "templates-4-batch-running");
    const end = notice("Batch compile terminé");
    await end.waitFor({ timeout: LONG });
    assert.match(await end.innerText(), /3 PDF compilés, 3 PNG générés/);
    assert.equal(await bar.getAttribute("aria-valuenow"), "100");
    assert.match(await main().locator(".tpl-batch-progress").innerText(), /Conversion PNG : 3\/3/);
    await list().locator(".tpl-thumb img").first().waitFor();
    await screenshot(page(), "templates-5-batch-done");
  });

  it("edits a template, adds a variable and keeps every section on save", async () => {
    const before = sections(fs.readFileSync(developpement(), "utf8"));
    await option("developpement").click();
    await section("Énoncé").waitFor();
    await main().getByRole("button", { name: "Éditer le template" }).click();
    const form = main().getByRole("form", { name: "Édition du template" });
    await form.getByRole("heading", { name: "Édition : developpement" }).waitFor();
    await form.getByText("Header LaTeX (optionnel)").first().waitFor();

    await form.getByRole("button", { name: "Variable", exact: true }).click();
    const dialog = page().getByRole("dialog", { name: "Ajouter une variable" });
    await dialog.getByLabel(/Nom/).fill("p");
    await dialog.getByLabel(/Minimum/).fill("1");
    await dialog.getByLabel(/Maximum/).fill("4");
    await dialog.getByText("\\def\\p{1<=x<=4 int}").waitFor();
    await screenshot(page(), "templates-6-variable-dialog");
    await dialog.getByRole("button", { name: "Ajouter", exact: true }).click();
    await form.locator(".latex-field", { hasText: "\\def\\p{1<=x<=4 int}" }).first().waitFor();
    await screenshot(page(), "templates-7-edit-form");

    await form.getByRole("button", { name: "Sauvegarder" }).click();
    await notice("Template sauvegardé").waitFor();
    const after = sections(fs.readFileSync(developpement(), "utf8"));
    assert.equal(after.length, before.length);
    // The variable block keeps each definition (the file writer orders them its own way).
    const defs = (block) => block.split("\n").map((l) => l.trim()).filter(Boolean).sort();
    assert.deepEqual(defs(after[1]), defs(`${before[1]}\n\\def\\p{1<=x<=4 int}`), "variables");
    for (let i = 0; i < before.length; i++) {
      if (i === 1 || i === 6) continue;
      assert.equal(after[i].replace(/\n\s+/g, "\n"), before[i].replace(/\n\s+/g, "\n"), `section ${i}`);
    }
    await screenshot(page(), "templates-8-saved");
    saved = { before, after };
  });

  // What the editor says about the drawing, and a typed line the file could not keep: the save is
  // refused with the line, the file stays as it was; a tip goes on a line of its own.
  it("warns about what the drawing does and never drops a typed line", async () => {
    const form = main().getByRole("form", { name: "Édition du template" });
    const field = (label) => form.locator(".latex-field", { has: page().locator(".latex-label", { hasText: label }) }).locator(".cm-content");
    const append = async (label, text) => {
      await field(label).click();
      await page().keyboard.press("Control+End");
      await page().keyboard.insertText(text);
      await form.getByRole("heading", { name: /Édition/ }).click();
    };
    const file = fs.readFileSync(developpement(), "utf8");
    await main().getByRole("button", { name: "Éditer le template" }).click();
    await form.waitFor();
    await append("Variables", "\n\\def\\L{5<=x<20 int}\n\\def\\l{1<=x<\\L int}\nx = 3");
    await append("Énoncé", " Il y a \\L cahiers.");
    const warnings = form.getByRole("list", { name: "Avertissements des variables" });
    await warnings.getByText("« 1<=x<\\L » est ignoré en entier", { exact: false }).waitFor();
    await warnings.getByText("format invalide", { exact: false }).waitFor();
    await form.getByRole("list", { name: "Avertissements de l'énoncé" }).getByText("écrivez \\L{} cahiers", { exact: false }).waitFor();
    await screenshot(page(), "templates-8b-editor-checks");

    await form.getByRole("button", { name: "Sauvegarder" }).click();
    const refused = form.getByRole("alert");
    await refused.waitFor();
    // The program names the declaration it would read otherwise than written, with its line.
    assert.match(await refused.innerText(), /Sauvegarde refusée/);
    assert.match(await refused.innerText(), /Ligne \d+ : \\def\\l\{1<=x<\\L int\} — « 1<=x<\\L »/);
    assert.equal(fs.readFileSync(developpement(), "utf8"), file, "nothing written");
    await screenshot(page(), "templates-8c-save-refused");
    await form.getByRole("button", { name: "Annuler" }).click();

    // A line that is no declaration is saved as typed, with the notice that it looks suspect.
    await main().getByRole("button", { name: "Éditer le template" }).click();
    await append("Variables", "\nx = 3");
    await form.getByRole("button", { name: "Sauvegarder" }).click();
    await notice("Variables : format suspect").waitFor();
    await waitFor(() => sections(fs.readFileSync(developpement(), "utf8"))[1].split("\n").map((l) => l.trim()).includes("x = 3"), "the typed line kept");

    // A tip goes on a line of its own, and saves.
    await main().getByRole("button", { name: "Éditer le template" }).click();
    await form.getByRole("button", { name: "Astuces" }).click();
    await main().getByRole("button", { name: /\\def\\n\{2<=x<=19 int\}/ }).click();
    await form.getByRole("button", { name: "Sauvegarder" }).click();
    // An earlier save's notice may still be shown: the file itself says when this save landed.
    const lines = () => sections(fs.readFileSync(developpement(), "utf8"))[1].split("\n").map((l) => l.trim());
    await waitFor(() => lines().includes("\\def\\n{2<=x<=19 int}"), "the tip's line saved on a line of its own");
  });

  // The editor knows the theme by its shown name only: the save keeps the file's whole metadata
  // block (categorie, programme, niveau).
  it("keeps the theme metadata block on save", () => {
    assert.equal(saved.after[6], saved.before[6]);
  });

  // Typed in any field then saved with one press: nothing under the pointer moves between the
  // press and its release, and the file holds what was typed.
  it("saves what was just typed in each field with one press of Sauvegarder", async () => {
    const form = main().getByRole("form", { name: "Édition du template" });
    const field = (label) => form.locator(".latex-field", { has: page().locator(".latex-label", { hasText: label }) }).locator(".cm-content");
    const fields = [
      ["Variables", "\\def\\q{1<=x<=3 int}"],
      ["Énoncé", " marque-enonce"],
      ["Solution", " marque-solution"],
      ["Réponse courte", " marque-courte"],
      ["Header LaTeX (optionnel)", " % marque-header"],
    ];
    for (const [label, text] of fields) {
      await option("developpement").click();
      await main().getByRole("button", { name: "Éditer le template" }).click();
      await form.waitFor();
      if (label.startsWith("Header")) await form.getByText("Header LaTeX (optionnel)").first().click();
      await field(label).click();
      await page().keyboard.press("Control+End");
      await page().keyboard.type(text.startsWith("\\") ? `\n${text}` : text);
      const button = form.getByRole("button", { name: "Sauvegarder" });
      // The notice of the previous save sits over the foot of the form until it goes.
      await page().locator(".notice").first().waitFor({ state: "detached", timeout: ceiling(20_000) });
      await button.scrollIntoViewIfNeeded();
      const at = await button.boundingBox();
      await page().mouse.move(at.x + at.width / 2, at.y + at.height / 2);
      const under = await page().evaluate(([x, y]) => document.elementFromPoint(x, y)?.outerHTML.slice(0, 80), [at.x + at.width / 2, at.y + at.height / 2]);
      await page().mouse.down();
      assert.deepEqual(await button.boundingBox(), at, `${label}: the button stays under the press`);
      await page().mouse.up();
      await waitFor(() => fs.readFileSync(developpement(), "utf8").includes(text.trim()), `${label}: saved with one press`).catch(async (e) => {
        const said = (await form.count()) ? await form.innerText() : "(form closed)";
        throw new Error(`${e.message}\nunder the press: ${under}\n${said}\n---\n${fs.readFileSync(developpement(), "utf8")}`);
      });
      await form.waitFor({ state: "detached" });
    }
  });

  it("asks before leaving a changed template, for another template or another screen", async () => {
    const form = main().getByRole("form", { name: "Édition du template" });
    const question = page().getByRole("dialog", { name: "Modifications non sauvegardées" });
    const file = fs.readFileSync(developpement(), "utf8");
    await option("developpement").click();
    await main().getByRole("button", { name: "Éditer le template" }).click();
    await form.locator(".cm-content").nth(1).click();
    await page().keyboard.type(" non-sauvegarde");

    await option("addition").click();
    await question.waitFor();
    assert.match(await question.innerText(), /developpement/);
    await question.getByRole("button", { name: "Annuler" }).click();
    assert.match(await form.innerText(), /non-sauvegarde/, "staying keeps the typed text");

    await s.page.locator('nav button[data-screen="generator"]').click();
    await question.waitFor();
    await question.getByRole("button", { name: "Annuler" }).click();
    await main().waitFor();

    await option("addition").click();
    await question.getByRole("button", { name: "Abandonner" }).click();
    await main().getByRole("option", { name: /addition/, selected: true }).waitFor();
    assert.equal(fs.readFileSync(developpement(), "utf8"), file, "nothing written when discarded");
  });

  it("creates addition_entiers, then deletes it", async () => {
    await main().getByRole("button", { name: "Créer un nouveau template" }).click();
    const dialog = page().getByRole("dialog", { name: "Créer un nouveau template" });
    await dialog.getByLabel("Nom du template").fill("addition_entiers");
    await dialog.getByLabel("Thème du template").fill("Addition");
    await screenshot(page(), "templates-9-create");
    await dialog.getByRole("button", { name: "Créer", exact: true }).click();
    await notice("Template créé avec succès").waitFor();
    const file = path.join(inputs(), "addition_entiers.sty");
    assert.ok(fs.existsSync(file));

    await option("addition_entiers").click();
    await section("Énoncé").waitFor();
    await main().getByRole("button", { name: "Supprimer ce template" }).click();
    const confirm = page().getByRole("dialog").filter({ hasText: "Supprimer le template ?" });
    await confirm.getByRole("button", { name: "OK" }).click();
    await notice("Template supprimé").waitFor();
    assert.equal(fs.existsSync(file), false);
    await option("addition_entiers").waitFor({ state: "detached" });
    await screenshot(page(), "templates-10-deleted");
  });

  it("files a new template under its level and theme folders, made when missing", async () => {
    const create = async (fill) => {
      await main().getByRole("button", { name: "Créer un nouveau template" }).click();
      const dialog = page().getByRole("dialog", { name: "Créer un nouveau template" });
      await fill(dialog);
      await dialog.getByLabel("Thème du template").fill("Calcul");
      await dialog.getByRole("button", { name: "Créer", exact: true }).click();
      return dialog;
    };
    await ensureClassLevel(page(), "6eme");
    await page().keyboard.press("Control+3");
    await option("multiplication").waitFor();
    let dialog = await create(async (d) => {
      await d.getByLabel("Niveau du template").selectOption("6eme");
      await d.getByLabel("Dossier de thème").fill("calcul_neuf");
      await d.getByLabel("Nom du template").fill("somme_neuve");
    });
    await dialog.waitFor({ state: "detached" });
    assert.ok(fs.existsSync(path.join(inputs(), "6eme", "calcul_neuf", "somme_neuve.sty")), "the file in 6eme/calcul_neuf");
    await option("somme_neuve").waitFor();

    // A name typed with its folders, into another folder that does not hold them yet.
    const other = path.join(s.root, "autre-banque");
    fs.mkdirSync(other, { recursive: true });
    dialog = await create(async (d) => {
      await d.getByLabel("Dossier", { exact: true }).selectOption({ label: "Autre dossier…" });
      await d.getByLabel("Dossier choisi").fill(other);
      await d.getByLabel("Nom du template").fill("5eme/fractions/quotient");
    });
    await dialog.waitFor({ state: "detached" });
    assert.ok(fs.existsSync(path.join(other, "5eme", "fractions", "quotient.sty")));

    // Climbing out of the bank is refused in French, nothing written.
    dialog = await create(async (d) => {
      await d.getByLabel("Dossier de thème").fill("../dehors");
      await d.getByLabel("Nom du template").fill("fuite");
    });
    const alert = dialog.getByRole("alert");
    await alert.waitFor();
    assert.doesNotMatch(await alert.innerText(), /No such|directory|file/i);
    assert.equal(fs.existsSync(path.join(s.root, "dehors")), false);
    await dialog.getByRole("button", { name: "Annuler" }).click();
  });

  it("reaches the template list with Tab and opens an item with Enter", async () => {
    // From the search field, Tab goes through the item's own tick box to the item itself.
    const search = main().getByLabel("Rechercher un template");
    await search.fill("somme_neuve");
    const item = option("somme_neuve");
    await item.waitFor();
    await search.focus();
    for (let i = 0; i < 12 && !(await item.evaluate((e) => e === document.activeElement)); i++) await page().keyboard.press("Tab");
    assert.equal(await item.evaluate((e) => e === document.activeElement), true, "the item is reached with Tab");
    await page().keyboard.press("Enter");
    await main().getByRole("option", { name: /somme_neuve/, selected: true }).waitFor();
    await section("Énoncé").waitFor();
  });
});
