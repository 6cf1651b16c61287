// The dashboard as a new teacher sees it, in headless Chromium against the browser host: series
// saved over a few dates in two levels give the counts and the theme charts (pie and bars, both
// sorts), and the official bank strip installs the catalogue from a local stand-in of the maker's
// service, then says it is up to date, and offline once the service is gone.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { programOrSkip, screenshot, tempDir, keptPaths } from "./support/program.mjs";
import { bridgeCommand, ensureClassLevel, startOnWorkspace, useProgram } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const TOKEN = "abcdefghijklmnopqrstuvwx";
const REVISION = 7;

// The maker's service: the manifest of the official bank and its zip archive.
const content = tempDir("vz-dash-bank-");
fs.mkdirSync(path.join(content, "6eme", "calcul"), { recursive: true });
fs.writeFileSync(path.join(content, "6eme", "calcul", "addition.sty"), "% addition\n");
fs.writeFileSync(path.join(content, "6eme", "calcul", "soustraction.sty"), "% soustraction\n");
const archive = path.join(tempDir("vz-dash-zip-"), "inputs.zip");
execFileSync("zip", ["-qr", archive, "6eme"], { cwd: content });
const archiveBytes = fs.readFileSync(archive);
const server = http.createServer((req, res) => {
  const { port } = server.address();
  if (req.url === `/${TOKEN}/vizaravu/inputs-manifest.json`) {
    res.setHeader("content-type", "application/json");
    res.end(JSON.stringify({ revision: REVISION, archive_url: `http://127.0.0.1:${port}/inputs.zip`, archive_sha256: createHash("sha256").update(archiveBytes).digest("hex"), files_count: 2 }));
  } else if (req.url === "/inputs.zip") res.end(archiveBytes);
  else res.writeHead(404).end();
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
process.env.VIZARAVU_MAKER_URL = `http://127.0.0.1:${server.address().port}`;
process.env.VIZARAVU_MAKER_TOKEN = TOKEN;

const question = (theme, n) => ({ theme, enonce: `Question ${n}`, reponse: `${n}`, details: "", prompt: "" });
// Ten themes in 6eme (two of them gathered under "Autres"), two in 5eme.
const SERIES = [
  ["6eme", "07_09_2026", ["Calcul", "Calcul", "Calcul", "Fractions", "Fractions", "Aires"]],
  ["6eme", "14_09_2026", ["Calcul", "Angles", "Durées", "Symétrie", "Proportions", "Nombres", "Zéro", "Unités"]],
  ["6eme", "05_10_2026", ["Calcul", "Fractions", "Aires", "Angles", "Durées"]],
  ["5eme", "08_09_2026", ["Équations", "Équations", "Priorités"]],
];

describe("the dashboard in the browser host", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-dash-ws-");
  let page;
  const main = () => page.locator('main[data-screen="dashboard"]');
  const command = (cmd, args) => bridgeCommand(page, cmd, args);
  const strip = () => main().getByRole("region", { name: "Banque officielle" });

  it("shows the counts and the themes of series saved in two levels", async () => {
    page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
    await ensureClassLevel(page, "6eme");
    await ensureClassLevel(page, "5eme");
    const base = (await keptPaths(s.program.home)).generatedBasePath;
    assert.ok(base, "a generated base folder");
    for (const [classe, date, themes] of SERIES) {
      const reply = await command("save_question_set", { questionSet: { classe, date, questions: themes.map(question) }, basePath: base });
      assert.ok(reply.ok, JSON.stringify(reply));
    }
    await page.keyboard.press("Control+1");
    const production = main().getByRole("region", { name: "Votre production" });
    await production.locator(".dash-counts").waitFor();
    const count = async (label) => (await production.locator(".dash-counts > div", { hasText: label }).locator("dd").innerText()).trim();
    assert.equal(await count("Séries"), "4");
    assert.equal(await count("Questions"), "22");
    assert.equal(await count("Niveaux"), "2");
    assert.equal(await count("Classes"), "0", "no class in the planning yet, whatever the level folders");

    const sixth = production.locator(".dash-level", { hasText: "6eme" });
    const legend = () => sixth.locator(".chart-legend li").allInnerTexts();
    assert.equal(await sixth.locator("svg path.slice").count(), 9, "8 themes and Autres");
    let items = (await legend()).map((t) => t.replace(/\s+/g, " ").trim());
    assert.equal(items[0], "Calcul 5");
    assert.equal(items[8], "Autres 2");
    // Every theme of one chart in its own colour.
    const fills = await sixth.locator("svg path.slice").evaluateAll((ps) => ps.map((p) => p.getAttribute("fill")));
    assert.equal(new Set(fills).size, fills.length, fills.join(" "));
    await screenshot(page, "dashboard-1-pie");

    await production.getByRole("button", { name: "Barres" }).click();
    await sixth.locator("svg rect.bar").nth(8).waitFor();
    assert.equal(await sixth.locator("svg path.slice").count(), 0);
    await production.getByRole("button", { name: "Alphabétique" }).click();
    items = (await legend()).map((t) => t.replace(/\s+/g, " ").trim().split(" ")[0]);
    assert.deepEqual(items.slice(0, 3), ["Aires", "Angles", "Calcul"]);
    assert.equal(items[8], "Autres");
    await production.getByRole("heading", { name: "Activité mensuelle" }).waitFor();
    // Months by their French names.
    const months = (await production.getByRole("img", { name: "Activité mensuelle" }).locator("rect.bar title").allTextContents()).map((t) => t.split(" : ")[0]);
    assert.deepEqual(months, ["septembre 2026", "octobre 2026"]);
    await screenshot(page, "dashboard-2-bars-alpha");
  });

  it("counts the classes of the planning", async () => {
    const base = (await keptPaths(s.program.home)).generatedBasePath;
    for (const [id, level] of [["6A", "6eme"], ["6B", "6eme"], ["5A", "5eme"]]) {
      const classConfig = { label: `Classe ${id}`, level, schedule: [{ day: "lun", slot: 1 }], validity: { start: "01_09_2026", end: "03_07_2027" } };
      const reply = await command("upsert_planning_class", { generatedBase: base, classId: id, classConfig });
      assert.ok(reply.ok, JSON.stringify(reply));
    }
    await page.reload();
    await page.keyboard.press("Control+1");
    const production = main().getByRole("region", { name: "Votre production" });
    await production.locator(".dash-counts").waitFor();
    assert.equal((await production.locator(".dash-counts > div", { hasText: "Classes" }).locator("dd").innerText()).trim(), "3");
    // The recent series of each class, under its label, newest first.
    await production.getByRole("heading", { name: "Séries récentes" }).waitFor();
    const recent = production.locator(".dash-recent li", { hasText: "Classe 5A" });
    assert.match((await recent.innerText()).replace(/\s+/g, " "), /^Classe 5A 08\/09\/2026$/);
    assert.match((await production.locator(".dash-recent li", { hasText: "Classe 6A" }).innerText()).replace(/\s+/g, " "), /^Classe 6A 05\/10\/2026 · 14\/09\/2026 · 07\/09\/2026$/);
    await screenshot(page, "dashboard-2b-recent");
  });

  it("downloads the official bank, then says it is up to date", async () => {
    await strip().getByText("Aucun contenu officiel installé").waitFor({ timeout: ceiling(20_000) });
    await strip().getByRole("button", { name: "Télécharger" }).click();
    await page.locator(".notice", { hasText: `Catalogue mis à jour — révision ${REVISION}, 2 fichiers installés.` }).waitFor({ timeout: ceiling(60_000) });
    await strip().getByText("À jour").waitFor({ timeout: ceiling(20_000) });
    await strip().getByText(`catalogue rév. ${REVISION}`).waitFor();
    assert.ok(fs.existsSync(path.join(s.root, "inputs", "6eme", "calcul", "addition.sty")), "the bank's files on disk");
    await screenshot(page, "dashboard-3-installed");
  });

  it("says offline when the maker's service is gone", async () => {
    await new Promise((r) => server.close(r));
    await page.reload();
    await page.keyboard.press("Control+1");
    await strip().getByText("Hors ligne", { exact: true }).waitFor({ timeout: ceiling(30_000) });
    assert.equal(await strip().getByRole("button", { name: "Vérifier" }).isEnabled(), true);
    await screenshot(page, "dashboard-4-offline");
  });

  it("says that the folder of the generated series is missing, with its path and where to change it", async () => {
    const missing = path.join(tempDir("vz-dash-gone-"), "generated-moved");
    await page.keyboard.press("Control+9");
    await page.getByRole("tab", { name: "Chemins" }).click();
    const field = page.getByLabel("Dossier des séries générées");
    const before = await field.inputValue();
    await field.fill(missing);
    await field.press("Tab");
    await page.keyboard.press("Control+1");
    const production = main().getByRole("region", { name: "Votre production" });
    await production.getByText("Le dossier des séries générées est introuvable").waitFor();
    await production.getByText(missing).waitFor();
    await production.getByText("Paramètres › Chemins").waitFor();
    assert.equal(await production.getByText("Aucune série générée pour le moment.").count(), 0);
    await screenshot(page, "dashboard-5-missing-folder");
    await production.getByRole("button", { name: "Ouvrir les paramètres" }).click();
    await page.locator('main[data-screen="settings"]').waitFor();
    await page.getByRole("tab", { name: "Chemins" }).click();
    await page.getByLabel("Dossier des séries générées").fill(before);
    await page.getByLabel("Dossier des séries générées").press("Tab");
  });
});
