// The "Partage" screen as a new teacher uses it, in headless Chromium against the browser host with
// the real LuaLaTeX: a series compiled through the generator, a publish folder chosen and checked,
// the session published now (the PDF and its text in the folder), its history entry withdrawn, a
// period queued and cancelled, and a due item that the screen never publishes by itself while
// confirmation is asked for (until the teacher turns confirmation off).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot, tempDir } from "./support/program.mjs";
import { findFiles, firstStartWithLevel, useProgram, waitFor } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "..", "..");
const fixtures = path.join(repo, "tests", "fixtures");
const layoutModels = path.join(repo, "resources", "templates");
const LONG = ceiling(180_000);

const STATEMENT = "Calculer la somme de sept et de huit.";
// A Tuesday already past, so a queued item of that session is due at once.
const SESSION = { iso: "2026-12-01", text: "01/12/2026", key: "01_12_2026" };

const pdfText = (pdf) => execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");

describe("the Partage screen in the browser host", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-share-ws-");
  let page;
  let root;
  const publishDir = path.join(tempDir("vz-share-drive-"), "Drive");

  const main = () => page.locator('main[data-screen="sharing"]');
  const gen = () => page.locator('main[data-screen="generator"]');
  const notice = (text) => page.locator(".notice", { hasText: text }).first();
  const published = () => findFiles(publishDir, /\.pdf$/);
  const card = (name) => main().getByRole("region", { name });
  const queueFile = () => findFiles(root, /^publish_queue\.json$/)[0];
  const pendingOnDisk = () => {
    const f = queueFile();
    return f ? JSON.parse(fs.readFileSync(f, "utf8")).filter((i) => i.status === "pending") : [];
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  /** The sidebar's "Partage" item under its accessible name (its badge's count included). */
  const badge = (name) => page.getByRole("navigation").getByRole("button", { name, exact: true });


  /** The frame's reminder of due publications, put off when it shows. */
  async function putOffReminder() {
    const reminder = page.getByRole("dialog", { name: "Publications arrivées à échéance" });
    if (await reminder.isVisible()) {
      await reminder.getByRole("button", { name: "Plus tard" }).click();
      await reminder.waitFor({ state: "detached" });
    }
  }

  /** The browser host's folder chooser: types the path and confirms. */
  async function chooseFolder(where, folder) {
    await where.getByRole("button", { name: "Choisir le dossier de publication synchronisé" }).click();
    const chooser = page.locator("[data-vizaravu-dialog]");
    await chooser.getByLabel("Chemin").fill(folder);
    await chooser.getByRole("button", { name: "OK" }).click();
  }

  async function openSharing() {
    await page.getByRole("navigation").getByRole("button", { name: "Partage" }).click();
    await main().getByRole("heading", { name: "Partage & Publication" }).waitFor().catch(async (e) => {
      await screenshot(page, "sharing-0-not-opened");
      throw e;
    });
  }

  it("a workspace with a class whose session is compiled through the generator", async () => {
    ({ page, root } = s);
    await firstStartWithLevel(page, s.program.url, root, "6eme");
    fs.cpSync(path.join(fixtures, "ui-generator", "inputs"), path.join(root, "inputs"), { recursive: true });
    fs.mkdirSync(path.join(root, "resources", "templates"), { recursive: true });
    for (const f of fs.readdirSync(layoutModels)) if (f.endsWith(".tex")) fs.copyFileSync(path.join(layoutModels, f), path.join(root, "resources", "templates", f));
    const perSession = page.getByLabel("Questions par séance");
    await perSession.fill("1");
    await perSession.press("Tab");

    await page.keyboard.press("Control+2");
    await gen().getByLabel("Classe", { exact: true }).selectOption("6eme");
    await gen().getByLabel("Date de la série").fill(SESSION.iso);
    await gen().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    const field = (label) => gen().locator(".latex-field", { has: page.locator(".latex-label", { hasText: label }) }).locator(".cm-content");
    for (const [label, text] of [["Énoncé", STATEMENT], ["Réponse", "$15$"]]) {
      await field(label).click();
      await page.keyboard.press("Control+a");
      await page.keyboard.insertText(text);
      await gen().locator("h1").click();
    }
    await gen().getByRole("button", { name: "Compiler en PDF" }).click();
    const done = gen().locator(".gen-result").filter({ hasText: /Compilation réussie|Compilé avec des erreurs LaTeX|Échec de la compilation/ });
    await done.waitFor({ timeout: LONG });
    assert.match(await done.innerText(), /Compilation réussie/);

    // The planning: the class on Tuesdays, with one period around the session.
    const generated = path.join(root, "generated");
    fs.writeFileSync(
      path.join(generated, "planning.json"),
      JSON.stringify({
        version: 2,
        classes: { "6eme": { label: "6e A", level: "6eme", schedule: [{ day: "mar", slot: 1 }], validity: { start: "01_09_2026", end: "30_06_2027" }, color: "#3b82f6", progression_id: "prog_6eme" } },
        reuse_rules: [],
        progressions: { prog_6eme: { id: "prog_6eme", class_id: "6eme", zone: "A", school_year: "2026-2027", periods: [{ label: "Période 1", start: "01_09_2026", end: "18_12_2026", template_ids: [], target_sessions: 10, enabled: true }] } },
      }),
    );
  });

  it("activates sharing only with a folder that exists and can be written", async () => {
    await openSharing();
    const activation = main().getByRole("region", { name: "Activer le partage" });
    await activation.waitFor();
    await activation.getByText("pas le dossier interne de l'application").waitFor();
    await chooseFolder(activation, publishDir);
    await activation.getByText("Dossier de publication introuvable — la synchronisation est-elle active ?").waitFor();
    await activation.getByRole("button", { name: "Activer le partage" }).click();
    await notice("Échec de l'activation").waitFor();
    await screenshot(page, "sharing-1-folder-missing");

    fs.mkdirSync(publishDir, { recursive: true });
    await chooseFolder(activation, publishDir);
    await activation.getByText("Accessible.").waitFor();
    assert.equal(await activation.getByLabel("Me demander avant d'envoyer").isChecked(), true);
    await activation.getByLabel("Quand publier ?").selectOption("on_date");
    await activation.getByRole("button", { name: "Activer le partage" }).click();
    await notice("Partage activé").waitFor();
    await card("Réglages du partage").waitFor();
    const saved = JSON.parse(fs.readFileSync(path.join(root, "config", "settings-sharing.json"), "utf8"));
    assert.equal(saved.zr_sharing_enabled, true);
    assert.equal(saved.zr_sharing_publish_dir, publishDir);
    assert.equal(saved.zr_sharing_mode, "on_date");
    assert.equal(saved.zr_sharing_confirm_before_send, true);
    await screenshot(page, "sharing-2-enabled");
  });

  it("publishes the session now: its PDF in the folder, then withdrawn from the history", async () => {
    const publish = card("Publier");
    await publish.getByLabel("Classe à publier").selectOption("6eme");
    await publish.getByLabel("Série à publier").locator("option", { hasText: `Séance du ${SESSION.text}` }).waitFor({ state: "attached" });
    await publish.getByRole("button", { name: "Publier maintenant" }).click();
    await notice("Publication réussie").waitFor({ timeout: ceiling(60_000) });
    const [pdf] = await waitFor(() => published().length > 0 && published(), "the published PDF");
    assert.ok(pdf.includes(path.join("6eme", "2026", "12")), pdf);
    assert.ok(pdfText(pdf).includes(STATEMENT), "the published PDF holds the statement");

    const history = card("Historique");
    const entry = history.locator("li", { hasText: `Séance du ${SESSION.text}` }).first();
    await entry.locator(".share-state", { hasText: "Publié" }).waitFor();
    await card("Statistiques").locator(".share-figure", { hasText: "Publiés" }).locator("strong", { hasText: "1" }).waitFor();
    await screenshot(page, "sharing-3-published");

    await entry.getByRole("button", { name: "Retirer du dossier de publication" }).click();
    await notice("Publication retirée du dossier").waitFor();
    await entry.locator(".share-state", { hasText: "Retiré" }).waitFor();
    assert.equal(fs.existsSync(pdf), false, "the PDF left the folder");
    await screenshot(page, "sharing-4-withdrawn");
  });

  it("queues a period and cancels its session, one by one and for the whole class", async () => {
    // The period's session is past: its item waits under "À publier" (manual publication).
    const queue = card("À publier");
    for (const how of ["one", "all"]) {
      await putOffReminder();
      await card("Publier").getByRole("button", { name: "Mettre en file une période…" }).click();
      const dialog = page.getByRole("dialog", { name: "Mettre en file une période" });
      await dialog.getByText("Croise les séances de la période").waitFor();
      await dialog.getByLabel("Période", { exact: true }).selectOption({ label: "Période 1" });
      await dialog.getByRole("button", { name: "Mettre en file" }).click();
      await notice("Période traitée").waitFor();
      const item = queue.locator("li", { hasText: `Séance du ${SESSION.text}` });
      await item.locator(".share-state", { hasText: "En attente" }).waitFor();
      await waitFor(() => pendingOnDisk().length === 1, "one pending item on disk");
      // The sidebar's badge follows the queue's change, not its minute's poll.
      await badge("Partage (1 en attente)").waitFor({ timeout: 20_000 });
      if (how === "one") await screenshot(page, "sharing-5-queued");
      await putOffReminder();
      if (how === "one") {
        await item.getByRole("button", { name: "Annuler la publication" }).click();
        const confirm = page.locator("[data-vizaravu-dialog]");
        await confirm.getByText("Voulez-vous vraiment retirer cette publication de la file d'attente ?").waitFor();
        // The answers say what they do: cancel the publication, or keep it.
        await confirm.getByRole("button", { name: "Garder" }).waitFor();
        await confirm.getByRole("button", { name: "Annuler la publication" }).click();
        await notice("Publication annulée").waitFor();
      } else {
        await queue.getByRole("button", { name: "Tout annuler" }).click();
        await notice(/^1 publication annulée pour /).waitFor();
      }
      await queue.waitFor({ state: "detached" });
      await waitFor(() => pendingOnDisk().length === 0, "an empty queue on disk");
      await badge("Partage").waitFor({ timeout: 20_000 });
    }
    assert.deepEqual(published(), [], "nothing published by the queueing");
  });

  it("never publishes a due item by itself while confirmation is on, and does once it is off", async () => {
    await putOffReminder();
    await card("Publier").getByRole("button", { name: "Mettre en file une période…" }).click();
    const dialog = page.getByRole("dialog", { name: "Mettre en file une période" });
    await dialog.getByRole("button", { name: "Mettre en file" }).click();
    await notice("Période traitée").waitFor();
    // Opening the screen again with a due item.
    await page.keyboard.press("Control+1");
    await page.locator('main[data-screen="dashboard"]').waitFor();
    await openSharing();
    await card("À publier").locator(".share-state", { hasText: "En attente" }).waitFor();
    await sleep(3000);  // a window in which nothing may be published (not a wait for a state)
    assert.deepEqual(published(), [], "nothing published while confirmation is on");
    assert.equal(pendingOnDisk().length, 1, "the item still pending");
    await putOffReminder();
    await screenshot(page, "sharing-6-due-not-sent");

    await card("Réglages du partage").getByLabel("Me demander avant d'envoyer").uncheck();
    const [pdf] = await waitFor(() => published().length > 0 && published(), "the due PDF published by the screen", 30_000);
    assert.ok(pdfText(pdf).includes(STATEMENT));
    await card("À publier").waitFor({ state: "detached" });
    await card("Historique").locator(".share-state", { hasText: "Publié" }).first().waitFor();
    await screenshot(page, "sharing-7-sent-without-confirmation");
  });
});
