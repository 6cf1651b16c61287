// Two parallel classes in headless Chromium against the browser host, with the real LuaLaTeX: "6e A"
// and "6e B" of level 6eme on Mondays, 6e B reusing 6e A's Monday series. 6e A's series of Monday
// 14/12/2026 is written in the generator; then, as 6e B's teacher: the period compiled from Planning
// (6e A's series compiled once, in 6e A's place), 6e B's reused Monday opened from Planning (the
// generator shows 6e A's series and says so, and keeps 6e B as its class), and "Publier" of Partage
// (the session offered for 6e B by its label, published under 6e B's own file name), and the
// dashboard's recent series; then a series of 6e B's own for that Monday, which wins for 6e B.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { keptPaths, keptValue, programOrSkip, screenshot, tempDir } from "./support/program.mjs";
import { findFiles, firstStartWithLevel, useProgram, waitFor } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");
const LONG = ceiling(180_000);
const STATEMENT = "Serie du lundi ecrite pour la sixieme A.";
const pdfText = (pdf) => execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");

describe("a reused Monday of 6e B from Planning to the generator, the compile and Publier", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-reuse-ws-");
  const publishDir = path.join(tempDir("vz-reuse-drive-"), "Drive");
  let page;
  let root;
  let base;

  const main = () => page.locator("main.content");
  const gen = () => page.locator('main[data-screen="generator"]');
  const sharing = () => page.locator('main[data-screen="sharing"]');
  const dialog = (name) => page.getByRole("dialog", { name });
  const editor = (label) => gen().locator(".latex-field", { has: page.locator(".latex-label", { hasText: label }) }).locator(".cm-content");
  const period = () => main().locator(".plan-period").first();

  async function planningOf(label) {
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: new RegExp(label) }).first().click();
    await main().getByRole("tab", { name: "Sessions" }).click();
  }

  it("a workspace with 6e A and 6e B on Mondays, 6e B reusing 6e A's Monday series", async () => {
    ({ page, root } = s);
    await firstStartWithLevel(page, s.program.url, root, "6eme");
    fs.cpSync(path.join(fixtures, "templates"), path.join(root, "inputs"), { recursive: true });
    base = (await keptPaths(s.program.home)).generatedBasePath;
    assert.ok(base, "the generated base of the workspace");
    const cls = (label, slot) => ({ label, level: "6eme", schedule: [{ day: "lun", slot }], validity: { start: "01_09_2026", end: "30_06_2027" }, color: "#3b82f6" });
    fs.writeFileSync(
      path.join(base, "planning.json"),
      JSON.stringify({
        version: 2,
        classes: { "6a": { ...cls("6e A", 1), progression_id: "prog_6a" }, "6b": cls("6e B", 2) },
        reuse_rules: [{ target_class: "6b", target_day: "lun", target_slot: 2, source_class: "6a", source_day: "lun", source_slot: 1 }],
        progressions: {
          prog_6a: { id: "prog_6a", class_id: "6a", zone: "A", school_year: "2026-2027", periods: [{ label: "Periode 2", start: "14_12_2026", end: "18_12_2026", template_ids: ["6eme/Nombres_entiers/multiplication.sty"], target_sessions: 0, enabled: true }] },
        },
      }),
    );
  });

  it("6e A's Monday series is written in the generator, for 6e A, which the level links by itself", { timeout: ceiling(60_000) }, async () => {
    await page.keyboard.press("Control+2");
    await gen().getByLabel("Classe", { exact: true }).selectOption("6eme");
    // 6e A feeds the level's other class: choosing the level links 6e A without asking which.
    await gen().locator(".gen-link strong", { hasText: "6e A" }).waitFor();
    assert.equal(await gen().getByLabel("Classe du planning").inputValue(), "6a");
    assert.equal(await dialog("Choisir une classe de planning").count(), 0);
    await gen().getByLabel("Date de la série").fill("2026-12-14");
    await gen().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    await gen().getByRole("tab", { name: /^Q1\b/ }).waitFor();
    await editor("Énoncé").click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(STATEMENT);
    await gen().locator("h1").click();
    await gen().getByRole("button", { name: "Sauvegarder", exact: true }).click();
    await gen().locator(".screen-header .mono", { hasText: "ZR_14_12_2026_6a" }).waitFor();
    assert.equal(findFiles(base, /\.pdf$/).length, 0, "nothing compiled yet");
  });

  it("6e B's period compiles 6e A's series once, in 6e A's place, and then reads compiled", { timeout: ceiling(240_000) }, async () => {
    await planningOf("6e B");
    await period().getByText(/^1\/1 gen\. — 0\/1 comp\.$/).waitFor();
    await period().getByRole("button", { name: "Compiler 1 session(s)" }).click();
    const bulk = dialog(/^Compilation batch — /);
    await bulk.getByRole("button", { name: "Lancer la compilation" }).click();
    await bulk.waitFor({ state: "detached", timeout: LONG });
    await period().getByText(/^1\/1 gen\. — 1\/1 comp\.$/).waitFor();
    const pdfs = findFiles(base, /\.pdf$/);
    assert.deepEqual(pdfs.map((p) => path.basename(p)), ["ZR_14_12_2026_6a.pdf"], "6e A's PDF, once");
    assert.match(pdfText(pdfs[0]), /Serie du lundi ecrite pour la sixieme A/);
    await screenshot(page, "reused-1-compiled");

    // Opened again: the counts are read afresh, and a run that compiles nothing says why.
    await period().getByRole("button", { name: "Toutes les sessions sont compilées" }).click();
    await bulk.getByText(/^1 sessions générées sur 1 total.* · 1 déjà compilées — 0 restantes$/).waitFor();
    await bulk.getByRole("button", { name: "Lancer la compilation" }).click();
    const why = bulk.locator(".alert.warning", { hasText: /^Aucune session compilée : / });
    await why.waitFor({ timeout: LONG });
    assert.equal(await bulk.getByText("Tous les fichiers ont été compilés sans erreur.").count(), 0);
    await screenshot(page, "reused-1b-nothing-compiled");
    await bulk.getByRole("button", { name: "Fermer" }).click();
    assert.equal(findFiles(base, /\.pdf$/).length, 1);
  });

  it("6e B's reused Monday opens 6e A's series in the generator, says so, and keeps 6e B", { timeout: ceiling(60_000) }, async () => {
    await period().locator("button.plan-session", { hasText: "14/12" }).click();
    await gen().waitFor();
    await gen().locator(".screen-header p", { hasText: "Série du 14/12/2026" }).waitFor();
    const reused = gen().locator(".gen-reused");
    await reused.getByText("6e A", { exact: true }).waitFor();
    assert.match(await reused.innerText(), /série de 6e A/);
    await reused.getByRole("button", { name: "Écrire une série propre à 6e B" }).waitFor();
    await editor("Énoncé").filter({ hasText: STATEMENT }).waitFor();
    assert.equal(await gen().getByLabel("Classe du planning").inputValue(), "6b");
    await gen().locator(".gen-link strong", { hasText: "6e B" }).waitFor();
    const kept = await keptValue(s.program.home, "vizaravu-generator", (v) => v?.browseClassId === "6b");
    assert.equal(kept?.browseClassId, "6b", "the class is kept by its id, not its level");
    await screenshot(page, "reused-2-generator");
  });

  it("Publier offers 6e B by its label with the reused session, published under 6e B's own name", { timeout: ceiling(120_000) }, async () => {
    fs.mkdirSync(publishDir, { recursive: true });
    await page.getByRole("navigation").getByRole("button", { name: "Partage" }).click();
    const activation = sharing().getByRole("region", { name: "Activer le partage" });
    await activation.getByRole("button", { name: "Choisir le dossier de publication synchronisé" }).click();
    const chooser = page.locator("[data-vizaravu-dialog]");
    await chooser.getByLabel("Chemin").fill(publishDir);
    await chooser.getByRole("button", { name: "OK" }).click();
    await activation.getByText("Accessible.").waitFor();
    await activation.getByRole("button", { name: "Activer le partage" }).click();

    const publish = sharing().getByRole("region", { name: "Publier" });
    const classes = await publish.getByLabel("Classe à publier").locator("option").allInnerTexts();
    assert.deepEqual(classes, ["—", "6e A", "6e B"], "the planning's classes by their labels");
    await publish.getByLabel("Classe à publier").selectOption({ label: "6e B" });
    const session = publish.getByLabel("Série à publier").locator("option", { hasText: "Séance du 14/12/2026" });
    await session.waitFor({ state: "attached" });
    assert.match(await session.innerText(), /série de 6e A/);
    await screenshot(page, "reused-3-publish");
    await publish.getByRole("button", { name: "Publier maintenant" }).click();
    const files = await waitFor(() => {
      const f = findFiles(publishDir, /\.pdf$/);
      return f.length ? f : null;
    }, "the published PDF", 60_000);
    assert.equal(files.length, 1, files.join(", "));
    assert.match(path.basename(files[0]), /_14_12_2026_6b\.pdf$/, files[0]);
    assert.match(pdfText(files[0]), /Serie du lundi ecrite pour la sixieme A/);
  });

  it("the dashboard's recent series show 6e B's reused Monday beside 6e A's", async () => {
    await page.keyboard.press("Control+1");
    const production = main().getByRole("region", { name: "Votre production" });
    await production.getByRole("heading", { name: "Séries récentes" }).waitFor();
    for (const label of ["6e A", "6e B"]) assert.equal((await production.locator(".dash-recent li", { hasText: label }).innerText()).replace(/\s+/g, " "), `${label} 14/12/2026`);
  });

  it("a series of 6e B's own for that Monday, once saved, is 6e B's session and leaves 6e A's as it was", { timeout: ceiling(60_000) }, async () => {
    const OWN = "Serie propre a la sixieme B.";
    await planningOf("6e B");
    await period().locator("button.plan-session", { hasText: "14/12" }).click();
    await gen().locator(".gen-reused").getByRole("button", { name: "Écrire une série propre à 6e B" }).click();
    await gen().locator(".gen-reused").waitFor({ state: "detached" });
    await editor("Énoncé").click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(OWN);
    await gen().locator("h1").click();
    await gen().getByRole("button", { name: "Sauvegarder", exact: true }).click();
    // The generator says first that the new series becomes 6e B's own for that session.
    const told = page.getByRole("dialog", { name: "Une série existe déjà pour cette séance" });
    await told.getByText("deviendra la série propre à 6e B", { exact: false }).waitFor();
    await told.getByRole("button", { name: "Enregistrer quand même" }).click();
    await gen().locator(".screen-header .mono", { hasText: "ZR_14_12_2026_6b" }).waitFor();
    const sets = JSON.parse(fs.readFileSync(path.join(base, "6eme", "database", "database_2026_12.json"), "utf8"));
    assert.equal(sets.ZR_14_12_2026_6a.questions.question1.enonce, STATEMENT);
    assert.equal(sets.ZR_14_12_2026_6b.questions.question1.enonce, OWN);

    await planningOf("6e B");
    await period().locator("button.plan-session", { hasText: "14/12" }).click();
    await gen().locator(".screen-header .mono", { hasText: "ZR_14_12_2026_6b" }).waitFor();
    await editor("Énoncé").filter({ hasText: OWN }).waitFor();
    assert.equal(await gen().locator(".gen-reused").count(), 0);
    await screenshot(page, "reused-4-own-series");
  });
});
