// First start and the workspace's place, in headless Chromium against the browser host: the four
// choices all offered (the shell reports its data and home folders), the recommended one made in
// the per-user data folder, a change of workspace that takes the derived paths along, and the
// steps of every module offered (only the catalogue, which this build names no service for, says so).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { keptValue, programOrSkip, screenshot, startBrowser, startProgram, tempDir } from "./support/program.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();

// A new user on a fresh account: the program prepares its folder at start-up, and the page still
// asks where the data go; once chosen, the next load opens the application.
describe("a new user", { skip: found.skip }, () => {
  let program;
  let context;

  before(async () => {
    program = await startProgram(found.bin);
    context = await startBrowser();
  });

  after(async () => {
    await context?.close();
    await program?.stop();
  });

  it("sees the first-start choice, and the dashboard after choosing", async () => {
    const page = await context.newPage();
    await page.goto(program.url);
    await page.getByRole("heading", { name: "Bienvenue dans VIZaravu" }).waitFor();
    assert.equal(await page.locator("nav.sidebar").count(), 0);
    await page.getByRole("button", { name: "Démarrer VIZaravu" }).click();
    await page.getByRole("button", { name: "Passer cette étape" }).click();
    await page.locator("nav.sidebar").waitFor();

    await page.reload();
    await page.locator("nav.sidebar").waitFor();
    assert.equal(await page.getByRole("heading", { name: "Bienvenue dans VIZaravu" }).count(), 0);
    await page.getByRole("region", { name: "Banque officielle" }).waitFor();
    await page.close();
  });

  it("once the choice is made, another browser opens the application too", async () => {
    // The folder prepared at start-up was chosen above: no longer offered as a first start.
    const other = await startBrowser();
    try {
      const page = await other.newPage();
      await page.goto(program.url);
      await page.locator("nav.sidebar").waitFor();
    } finally {
      await other.close();
    }
  });

  it("the settings refuse the home folder's .zrgen with the reason", async () => {
    const page = await context.newPage();
    await page.goto(program.url);
    await page.locator("nav.sidebar").waitFor();
    await page.keyboard.press("Control+9");
    await page.getByRole("tab", { name: "Chemins" }).click();
    await page.locator("section.card").filter({ has: page.getByRole("heading", { name: "Emplacement des données" }) }).getByRole("button", { name: "Parcourir" }).click();
    const chooser = page.locator("[data-vizaravu-dialog]");
    await chooser.getByLabel("Chemin").fill(path.join(program.home, ".zrgen"));
    await chooser.getByRole("button", { name: "OK" }).click();
    const notice = page.locator(".notice", { hasText: "Impossible de changer l'emplacement" });
    await notice.getByText("En version installée, l'emplacement des données est fixé à côté de l'application et ne peut pas être votre dossier personnel.").waitFor();
    // (The remote control keeps its token under the working folder's .zrgen, here the home folder.)
    assert.equal(fs.existsSync(path.join(program.home, ".zrgen", "config")), false, "no workspace made in the refused folder");
    await page.close();
  });
});

describe("first start and the workspace's place", { skip: found.skip }, () => {
  let program;
  let context;
  let page;

  before(async () => {
    program = await startProgram(found.bin);
    context = await startBrowser();
    page = await context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
  });

  after(async () => {
    await context?.close();
    await program?.stop();
  });

  const local = () => path.join(program.home, ".local", "share", "vi-zaravu", ".zrgen");

  it("offers all four choices and makes the recommended one in the per-user data folder", async () => {
    await page.goto(`${program.url}#setup`);
    await page.getByRole("heading", { name: "Bienvenue dans VIZaravu" }).waitFor();
    const radios = page.getByRole("radiogroup", { name: "Emplacement des données" }).getByRole("radio");
    await page.getByText(local(), { exact: true }).waitFor();
    await page.getByText(path.join(program.home, "VIZaravu"), { exact: true }).waitFor();
    assert.equal(await radios.count(), 4);
    for (let i = 0; i < 4; i++) assert.equal(await radios.nth(i).isDisabled(), false, `choice ${i + 1} offered`);
    assert.equal(await radios.first().isChecked(), true, "the recommended choice is selected");
    await screenshot(page, "first-start-choices");

    // The program already made this workspace at start-up: the same folder, not a second one.
    await page.getByRole("button", { name: "Démarrer VIZaravu" }).click();
    await page.getByRole("heading", { name: "Télécharger le catalogue" }).waitFor();
    assert.ok(fs.existsSync(path.join(local(), "config", "settings-paths.json")));
    assert.equal(await keptValue(program.home, "vizaravu-zrgen-root", (v) => v === local()), local());

    const download = page.getByRole("button", { name: "Télécharger le contenu officiel" });
    // This build names no catalogue service: one plain sentence, nothing to retry.
    const unavailable = "Le catalogue officiel n'est pas disponible dans cette version.";
    await page.getByText(unavailable).waitFor();
    assert.equal(await download.isDisabled(), true, "no download that cannot succeed");
    await screenshot(page, "first-start-download");
    const text = await page.locator("body").innerText();
    assert.doesNotMatch(text, /VIZARAVU_|Réessayer|hors ligne/i);
    await page.getByRole("button", { name: "Passer cette étape" }).click();
    await page.locator("nav.sidebar").waitFor();

    // The dashboard's strip says the same, with the reason on its disabled button.
    await page.locator('nav.sidebar button.nav-item[data-screen="dashboard"]').click();
    const strip = page.getByRole("region", { name: "Banque officielle" });
    await strip.getByText(unavailable).waitFor({ timeout: ceiling(20_000) });
    assert.doesNotMatch(await strip.innerText(), /hors ligne/i);
    const button = strip.getByRole("button");
    assert.equal(await button.isDisabled(), true);
    assert.equal(await button.getAttribute("title"), unavailable);
  });

  it("the user's folder works too", async () => {
    await page.goto(`${program.url}#setup`);
    await page.getByText("Dossier utilisateur", { exact: true }).click();
    await page.getByRole("button", { name: "Démarrer VIZaravu" }).click();
    await page.getByRole("heading", { name: "Télécharger le catalogue" }).waitFor();
    assert.ok(fs.existsSync(path.join(program.home, "VIZaravu", "config", "settings-paths.json")));
    await page.getByRole("button", { name: "Passer cette étape" }).click();
    await page.locator("nav.sidebar").waitFor();
  });

  it("a new workspace takes the paths derived from the old one along", async () => {
    const before = (await keptValue(program.home, "vizaravu-paths", (v) => Boolean(v?.templatesFolders?.length))) ?? {};
    const oldRoot = path.join(program.home, "VIZaravu");
    assert.equal(before.templatesFolders?.[0]?.path, `${oldRoot}/inputs`, "the default bank of the old workspace");
    const next = path.join(tempDir("vz-fs-next-"), ".zrgen");
    await page.goto(`${program.url}#setup`);
    await page.getByText("Personnalisé", { exact: true }).click();
    await page.getByLabel("Dossier personnalisé").fill(next);
    await page.getByRole("button", { name: "Démarrer VIZaravu" }).click();
    await page.getByRole("button", { name: "Passer cette étape" }).click();
    await page.locator("nav.sidebar").waitFor();
    const after = (await keptValue(program.home, "vizaravu-paths", (v) => v?.templatesFolders?.[0]?.path === `${next}/inputs`)) ?? {};
    assert.deepEqual(
      after.templatesFolders.map((b) => b.path),
      [`${next}/inputs`],
    );
    const compilation = (await keptValue(program.home, "vizaravu-compilation", (v) => v?.latexTemplatesPath === `${next}/resources/templates`)) ?? {};
    assert.equal(compilation.latexTemplatesPath, `${next}/resources/templates`);
  });

  it("a workspace chosen later in the settings is made as the first start makes one", async () => {
    const later = path.join(tempDir("vz-fs-later-"), ".zrgen");
    await page.keyboard.press("Control+9");
    await page.getByRole("tab", { name: "Chemins" }).click();
    await page.locator("section.card").filter({ has: page.getByRole("heading", { name: "Emplacement des données" }) }).getByRole("button", { name: "Parcourir" }).click();
    const chooser = page.locator("[data-vizaravu-dialog]");
    await chooser.getByLabel("Chemin").fill(later);
    await chooser.getByRole("button", { name: "OK" }).click();
    assert.equal(await keptValue(program.home, "vizaravu-zrgen-root", (v) => v === later, 20_000), later);
    await page.locator("nav.sidebar").waitFor();
    for (const sub of ["config", "resources", "images"]) assert.ok(fs.existsSync(path.join(later, sub)), `${sub} in the new workspace`);
    assert.ok(fs.existsSync(path.join(later, "config", "settings-paths.json")));

    // "Utiliser ZRgen local" is kept with the paths.
    await page.keyboard.press("Control+9");
    await page.getByRole("tab", { name: "Chemins" }).click();
    await page.getByLabel("Utiliser ZRgen local").check();
    assert.equal((await keptValue(program.home, "vizaravu-paths", (v) => v?.useLocalZrgen === true))?.useLocalZrgen, true);
  });

  it("sending a report and the chat model's actions are offered", async () => {
    await page.getByRole("button", { name: "Signaler un bug" }).click();
    const dialog = page.getByRole("dialog", { name: "Signaler un bug" });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Envoyer" }).isDisabled(), false);
    assert.doesNotMatch(await dialog.innerText(), /pas encore disponible/);
    await dialog.getByRole("button", { name: "Annuler" }).click();

    await page.keyboard.press("Control+9");
    await page.getByRole("tab", { name: "LLM / IA" }).click();
    assert.equal(await page.getByRole("button", { name: "Lister les modèles disponibles" }).isDisabled(), false);
    assert.doesNotMatch(await page.locator("body").innerText(), /pas encore disponible/);
    await screenshot(page, "settings-llm");
  });

  it("the update check says updates are not configured in this build", async () => {
    await page.getByRole("tab", { name: "Général" }).click();
    await page.getByRole("button", { name: "Rechercher une mise à jour" }).click();
    await page.locator(".notice", { hasText: "Les mises à jour ne sont pas configurées dans cette version." }).waitFor();
    assert.equal(await page.locator(".notice", { hasText: "Vous avez déjà la dernière version." }).count(), 0);
  });

  it("decimals are shown with a comma", async () => {
    await page.getByRole("tab", { name: "Évaluation" }).click();
    // One meaning and one label with the creation dialog: minutes per question.
    const field = page.getByLabel("Temps par question (min)");
    assert.equal(await field.inputValue(), "1,66");
    await field.fill("0,5");
    await field.press("Enter");
    await field.blur();
    const stored = (await keptValue(program.home, "vizaravu-evaluation", (v) => v?.evalDefaultTime === 0.5)) ?? {};
    assert.equal(stored.evalDefaultTime, 0.5);
    assert.equal(await field.inputValue(), "0,5");
  });
});
