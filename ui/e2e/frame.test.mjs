// The application as a new user meets it, in headless Chromium against the browser host:
// first-start screen, workspace creation, the frame and its screens, the settings screen.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { keptFile, keptValue, programOrSkip, screenshot, startBrowser, startProgram, tempDir } from "./support/program.mjs";
import { waitFor } from "./support/workspace.mjs";

const found = programOrSkip();

describe("application frame in the browser host", { skip: found.skip }, () => {
  let program;
  let context;
  let page;
  let root;
  const sent = []; // bridge requests the page sent

  before(async () => {
    program = await startProgram(found.bin);
    context = await startBrowser();
    page = await context.newPage();
    page.on("websocket", (ws) =>
      ws.on("framesent", (f) => {
        try {
          sent.push(JSON.parse(f.payload));
        } catch {
          /* not a bridge message */
        }
      }),
    );
    page.on("pageerror", (e) => console.error("page error:", e.message));
    root = path.join(tempDir("vz-ui-ws-"), "Mes donnees", ".zrgen");
  });

  after(async () => {
    await context?.close();
    await program?.stop();
  });

  const main = () => page.locator("main.content");
  const saves = (file) => sent.filter((m) => m.cmd === "save_settings_file" && m.args?.filename === file);

  it("shows the first-start screen and creates the workspace on disk", async () => {
    // The program scaffolds a workspace beside itself, which discovery would pick:
    // the setup fragment brings the first-start screen in any case.
    await page.goto(`${program.url}#setup`);
    await page.getByRole("heading", { name: "Bienvenue dans VIZaravu" }).waitFor();
    await page.getByText("Aucune configuration trouvée. Choisissez où stocker vos données VIZaravu.").waitFor();
    await screenshot(page, "first-start");

    await page.getByText("Personnalisé", { exact: true }).click();
    const start = page.getByRole("button", { name: "Démarrer VIZaravu" });
    assert.equal(await start.isDisabled(), true, "start needs a path");
    await page.getByLabel("Dossier personnalisé").fill(root + "/");
    await start.click();
    await page.getByRole("heading", { name: "Télécharger le catalogue" }).waitFor();

    for (const f of ["config/settings-paths.json", "config/settings-appearance.json", "inputs", "generated/previews", "resources/templates", "images/Fonctionnelles"]) {
      assert.ok(fs.existsSync(path.join(root, f)), `${f} scaffolded`);
    }
    assert.equal(await keptValue(program.home, "vizaravu-zrgen-root", (v) => v === root), root);
  });

  it("skipping the download and reloading land in the application", async () => {
    await page.getByRole("button", { name: "Passer cette étape" }).click();
    await page.locator("nav.sidebar").waitFor();
    await page.goto(program.url.replace(/#.*$/, ""));
    await page.locator("nav.sidebar").waitFor();
    await main().locator("h1").first().waitFor();
    assert.equal(await page.getByText("Bienvenue dans VIZaravu").count(), 0);
    await screenshot(page, "frame");
  });

  it("every sidebar entry opens its screen or panel", async () => {
    const screens = [
      ["dashboard", "Accueil"],
      ["generator", "Générateur"],
      ["templates", "Templates"],
      ["evaluation", "Évaluation"],
      ["planning", "Planning"],
      ["progression", "Progression"],
      ["sharing", "Partage"],
      ["workshop", "Atelier"],
      ["information", "Informations"],
      ["settings", "Paramètres"],
    ];
    for (const [id, title] of screens) {
      await page.locator(`nav button[data-screen="${id}"]`).click();
      await page.locator(`main[data-screen="${id}"] h1`, { hasText: title }).waitFor();
    }
    await page.getByRole("button", { name: "Signaler un bug" }).click();
    await page.getByRole("dialog", { name: "Signaler un bug" }).waitFor();
    await page.getByRole("button", { name: "Annuler" }).click();
    await page.getByRole("button", { name: "Étendre la sidebar" }).click();
    await page.locator("nav .nav-label", { hasText: "Générateur" }).waitFor();
    await page.keyboard.press("Control+2");
    await page.locator('main[data-screen="generator"]').waitFor();
    await page.keyboard.press("Control+9");
    await page.locator('main[data-screen="settings"]').waitFor();
  });

  it("a settings change reaches its document once, after the pause", async () => {
    const file = path.join(root, "config", "settings-appearance.json");
    const before = saves("settings-appearance.json").length;
    await page.getByRole("tab", { name: "Général" }).click();
    await page.getByLabel("Thème").selectOption("light");
    await page.getByLabel("Thème").selectOption("dark-blue");
    await page.getByLabel("Thème").selectOption("light-blue");
    await page.waitForTimeout(300);  // a window in which nothing may be written (not a wait for a state)
    assert.equal(saves("settings-appearance.json").length, before, "nothing written within the pause");
    // The write, once the pause is over: one, and it already holds the last change (a write per
    // change would send "light" first).
    await waitFor(() => saves("settings-appearance.json").length > before, "the settings' write");
    const written = saves("settings-appearance.json").slice(before);
    const data = typeof written[0].args.data === "string" ? JSON.parse(written[0].args.data) : written[0].args.data;
    assert.equal(data?.zr_theme, "light-blue", JSON.stringify(data));
    await waitFor(() => JSON.parse(fs.readFileSync(file, "utf8")).zr_theme === "light-blue", "light-blue in the file");
    assert.equal(saves("settings-appearance.json").length, before + 1, "one write for the three changes");
  });

  it("a path outside any existing folder shows its error", async () => {
    await page.getByRole("tab", { name: "Chemins" }).click();
    const field = page.getByLabel("Dossier du planning", { exact: true });
    const box = page.locator(".path-field", { has: field });
    await field.fill("/nulle-part-vz/sous/dossier");
    await box.locator(".path-mark.err", { hasText: "Le dossier parent n'existe pas" }).waitFor();
    await screenshot(page, "settings-invalid-path");
    await field.fill(path.join(root, "generated"));
    await box.locator(".path-mark.ok", { hasText: "Chemin valide et accessible en écriture" }).waitFor();
  });

  it("each settings tab shows (screenshots)", async () => {
    const tabs = ["Général", "Chemins", "LLM / IA", "Compilation", "Évaluation", "Dashboard", "Catégories"];
    for (const [i, name] of tabs.entries()) {
      await page.getByRole("tab", { name }).click();
      await page.locator('[role="tabpanel"] .card').first().waitFor();
      await page.waitForTimeout(200);  // lets the tab's transition end for the picture; nothing is checked on it
      await screenshot(page, `settings-${i + 1}-${name.replace(/[^A-Za-zÀ-ÿ]+/g, "-").toLowerCase()}`);
    }
    const apiKeys = await page.evaluate(() => JSON.stringify(localStorage));
    assert.doesNotMatch(apiKeys, /apiKey/i);
    assert.doesNotMatch(fs.readFileSync(keptFile(program.home), "utf8"), /apiKey/i);
  });
});
