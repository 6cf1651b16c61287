// The screens a teacher goes through with two classes of one level, 6e A ("6a") and 6e B ("6b",
// reusing 6e A's Monday): a period whose two first Mondays are past and its third to come, in
// headless Chromium against the browser host, with the real LuaLaTeX. The page never scrolls away
// (a series open from "Historique", the template editor), the compile dialog offers what is left
// to compile, a running batch is stopped from the frame's indicator, and every text names a class
// by its label, never by its id (planning, generator history, publication queue and history).
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { keptPaths, programOrSkip, screenshot, tempDir } from "./support/program.mjs";
import { findFiles, firstStartWithLevel, useProgram, waitFor } from "./support/workspace.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");
const LONG = 240_000;
// A class id as a word: the id inside a file name ("ZR_07_12_2026_6a") is no class named to a person.
const CLASS_ID = /(^|[^\p{L}\p{N}_])6[ab]([^\p{L}\p{N}_]|$)/u;

describe("the screens of two classes of one level", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-screens-ws-");
  const publishDir = path.join(tempDir("vz-screens-drive-"), "Drive");
  let page;
  let root;
  let base;

  const main = () => page.locator("main.content");
  const dialog = (name) => page.getByRole("dialog", { name });
  const period = () => main().locator(".plan-period").first();
  const pdfs = () => findFiles(base, /\.pdf$/);
  /** The page is the window, whatever was scrolled: nothing outside a screen's own area grew it. */
  async function pageStaysTheWindow(what) {
    const m = await page.evaluate(() => ({ height: document.scrollingElement.scrollHeight, window: innerHeight, top: document.scrollingElement.scrollTop }));
    assert.deepEqual(m, { height: m.window, window: m.window, top: 0 }, what);
  }
  async function scrollEverywhere(over) {
    const box = await over.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + Math.min(box.height / 2, 200));
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, 1500);
    // End outside a field.
    await page.locator("main.content h1").first().click();
    await page.keyboard.press("End");
    await page.waitForTimeout(300);
  }
  async function planningOf(label) {
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: new RegExp(label) }).first().click();
  }
  async function noClassId(what) {
    const text = await main().innerText();
    assert.doesNotMatch(text, CLASS_ID, `${what}: ${text.slice(0, 2000)}`);
  }

  it("a workspace with 6e A and 6e B, 6e B reusing 6e A's Mondays", async () => {
    ({ page, root } = s);
    await page.setViewportSize({ width: 1024, height: 700 });
    await firstStartWithLevel(page, s.program.url, root, "6eme");
    fs.cpSync(path.join(fixtures, "templates"), path.join(root, "inputs"), { recursive: true });
    base = (await keptPaths(s.program.home)).generatedBasePath;
    assert.ok(base);
    const cls = (label, slot, extra = {}) => ({ label, level: "6eme", schedule: [{ day: "lun", slot }], validity: { start: "01_09_2026", end: "30_06_2027" }, color: "#3b82f6", ...extra });
    fs.writeFileSync(
      path.join(base, "planning.json"),
      JSON.stringify({
        version: 2,
        classes: { "6a": cls("6e A", 1, { progression_id: "prog_6a" }), "6b": cls("6e B", 2) },
        reuse_rules: [{ target_class: "6b", target_day: "lun", target_slot: 2, source_class: "6a", source_day: "lun", source_slot: 1 }],
        progressions: {
          prog_6a: { id: "prog_6a", class_id: "6a", zone: "A", school_year: "2026-2027", periods: [{ label: "Periode 2", start: "07_12_2026", end: "08_01_2027", template_ids: ["6eme/Nombres_entiers/multiplication.sty"], target_sessions: 0, enabled: true }] },
        },
      }),
    );
  });

  it("names the classes by their labels in the planning", async () => {
    for (const label of ["6e A", "6e B"]) {
      await planningOf(label);
      await main().locator(".plan-rules").waitFor();
      await main().getByText(label === "6e A" ? "Fournit à" : "Reçoit de").waitFor();
      await noClassId(`the planning of ${label}`);
    }
    await screenshot(page, "screens-1-planning-labels");
    // The class dialog at 1024x700: the whole slot grid can be reached, its last row included.
    await main().getByRole("button", { name: "Modifier", exact: true }).click();
    const form = dialog("Modifier la classe 6e B");
    await form.getByRole("button", { name: "Sam C4" }).scrollIntoViewIfNeeded();
    const cell = await form.getByRole("button", { name: "Sam C4" }).boundingBox();
    const actions = await form.locator(".actions").last().boundingBox();
    assert.ok(cell.y + cell.height <= actions.y + 1, "the grid's last row is not under the dialog's buttons");
    await screenshot(page, "screens-1b-class-dialog");
    await page.keyboard.press("Escape");
    await form.waitFor({ state: "detached" });
  });

  it("compiles by default the sessions left to compile, past ones included", { timeout: 2 * LONG }, async () => {
    await planningOf("6e A");
    await main().getByRole("tab", { name: "Sessions" }).click();
    await period().getByRole("button", { name: /^Générer \d+ session/ }).click();
    const gen = dialog(/^Génération batch — /);
    await gen.getByRole("button", { name: "Générer", exact: true }).click();
    await gen.waitFor({ state: "detached", timeout: LONG });
    // The session to come is compiled first, alone.
    await period().getByRole("button", { name: /^Compiler \d+ session/ }).click();
    const comp = dialog(/^Compilation batch — /);
    await comp.getByRole("radio", { name: /^Plage de dates/ }).check();
    await comp.getByLabel("Du", { exact: true }).selectOption("04_01_2027");
    await comp.getByLabel("Au", { exact: true }).selectOption("04_01_2027");
    await comp.getByRole("button", { name: "Lancer la compilation" }).click();
    await comp.waitFor({ state: "detached", timeout: LONG });
    assert.equal(pdfs().length, 1);

    // Two past sessions wait: the dialog offers them, and compiles them.
    await period().getByRole("button", { name: /^Compiler \d+ session/ }).click();
    await screenshot(page, "screens-2a-compile-dialog");
    await comp.getByText(/ · 1 déjà compilées — [1-9]\d* restantes$/).waitFor();
    assert.equal(await comp.getByRole("radio", { name: /^Continuer/ }).isChecked(), true, "the dialog opens on what is left to compile");
    await screenshot(page, "screens-2-compile-default");
    await comp.getByRole("button", { name: "Lancer la compilation" }).click();
    await comp.waitFor({ state: "detached", timeout: LONG });
    await waitFor(() => pdfs().length > 1, "the PDFs of the past sessions", 20_000);
    await period().getByRole("button", { name: "Toutes les sessions sont compilées" }).waitFor();
  });

  it("stops a running batch from the frame's indicator, on another screen", { timeout: 2 * LONG }, async () => {
    await period().getByRole("button", { name: "Toutes les sessions sont compilées" }).click();
    const comp = dialog(/^Compilation batch — /);
    await comp.getByRole("radio", { name: /^Tout recompiler/ }).check();
    await comp.getByRole("button", { name: "Lancer la compilation" }).click();
    await comp.getByText("En cours", { exact: true }).waitFor();
    await page.keyboard.press("Control+1");
    await page.locator('main[data-screen="dashboard"]').waitFor();
    const indicator = page.locator(".batch-indicator");
    await indicator.getByText(/^Compilation 6e A · \d+\/\d+$/).waitFor();
    // The strip lies under the screen: no field of it is behind the indicator.
    const strip = await indicator.boundingBox();
    const screenBox = await main().boundingBox();
    assert.ok(screenBox.y + screenBox.height <= strip.y + 1, "the screen ends where the indicator starts");
    await indicator.click();
    const report = dialog(/^Compilation batch — /);
    await report.getByRole("button", { name: "Arrêter" }).click();
    await report.getByText("Arrêtée", { exact: true }).waitFor({ timeout: LONG });
    await screenshot(page, "screens-3-stopped-from-indicator");
    await report.getByRole("button", { name: "Fermer" }).click();
    await indicator.getByText(/^Compilation arrêtée · 6e A$/).waitFor();
    await indicator.click();
    await report.getByRole("button", { name: "Effacer le rapport" }).click();
    await indicator.waitFor({ state: "detached" });
  });

  it("keeps the page the window's height with a series open from the history, and names its class", { timeout: LONG }, async () => {
    // The planning shows again the compile dialog left open there: put away first.
    await page.keyboard.press("Control+5");
    await main().locator(".plan-class").first().waitFor();
    const left = dialog(/^Compilation batch — /);
    await left.waitFor({ timeout: 3000 }).catch(() => undefined);
    if (await left.isVisible()) await left.getByRole("button", { name: "Fermer" }).click();
    await planningOf("6e A");
    await main().getByRole("tab", { name: "Sessions" }).click();
    await period().locator("button.plan-session", { hasText: "07/12" }).click();
    const gen = page.locator('main[data-screen="generator"]');
    await gen.locator(".gen-history h2", { hasText: "Historique — 6e A" }).waitFor();
    await gen.locator(".gen-history-entry", { hasText: "14/12" }).click();
    await gen.locator(".screen-header p", { hasText: "Série du 14/12/2026" }).waitFor();
    await gen.locator(".cm-content").first().waitFor();
    await noClassId("the generator and its history");
    await scrollEverywhere(page.locator("nav.sidebar"));
    await pageStaysTheWindow("the generator, the wheel over the sidebar and End");
    await scrollEverywhere(gen);
    await pageStaysTheWindow("the generator, the wheel over the screen");
    await screenshot(page, "screens-4-generator-after-wheel");
  });

  it("keeps the page the window's height in the template editor", { timeout: LONG }, async () => {
    await page.keyboard.press("Control+3");
    await main().getByRole("listbox", { name: "Templates" }).getByRole("option", { name: /multiplication/ }).click();
    await main().getByRole("region", { name: "Énoncé", exact: true }).waitFor();
    await main().getByRole("button", { name: "Éditer le template" }).click();
    await main().locator(".cm-content").first().waitFor();
    await scrollEverywhere(main());
    await pageStaysTheWindow("the template editor");
    await screenshot(page, "screens-5-template-editor-after-wheel");
  });

  it("names the classes by their labels in the publication queue and history; past dates are due, not to come", { timeout: LONG }, async () => {
    fs.mkdirSync(publishDir, { recursive: true });
    fs.writeFileSync(
      path.join(root, "config", "settings-sharing.json"),
      JSON.stringify({ zr_sharing_enabled: true, zr_sharing_publish_dir: publishDir, zr_sharing_mode: "manual", zr_sharing_publish_time: "06:00", zr_sharing_confirm_before_send: false, zr_sharing_share_links: {}, zr_sharing_compress: false }),
    );
    await page.keyboard.press("Control+7");
    const sharing = page.locator('main[data-screen="sharing"]');
    await sharing.getByRole("button", { name: "Mettre en file une période…" }).waitFor();
    await sharing.getByRole("button", { name: "Mettre en file une période…" }).click();
    const queue = dialog("Mettre en file une période");
    await queue.getByLabel("Classe de la période").selectOption({ label: "6e A" });
    await queue.getByRole("button", { name: "Mettre en file", exact: true }).click();
    await queue.waitFor({ state: "detached" });
    const due = sharing.locator("section.share-due");
    await due.getByRole("heading", { name: "À publier (2)" }).waitFor();
    await sharing.locator("section.share-queue").getByRole("heading", { name: /^À venir \(\d+\)$/ }).waitFor();
    await due.getByText("6e A", { exact: true }).waitFor();
    // One published now, for the history.
    await sharing.getByLabel("Classe à publier").selectOption({ label: "6e A" });
    await sharing.getByLabel("Série à publier").locator("option", { hasText: "07/12" }).waitFor({ state: "attached" });
    await sharing.getByRole("button", { name: "Publier maintenant" }).click();
    await sharing.locator("section.share-history").getByText("6e A", { exact: true }).waitFor({ timeout: 60_000 });
    await noClassId("the publication screen");
    await screenshot(page, "screens-6-sharing-labels");
  });
});
