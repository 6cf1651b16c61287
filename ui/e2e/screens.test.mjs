// The screens a teacher goes through with three classes of one level, 6e A ("6a"), 6e B ("6b",
// reusing 6e A's Monday) and 6e C ("6c", on its own): a period whose two first Mondays are past
// and its third to come, in headless Chromium against the browser host, with the real LuaLaTeX.
// The page never scrolls away (a series open from "Historique", the template editor), the compile
// dialog offers what is left to compile, a running batch is stopped from the frame's indicator,
// every text names a class by its label, never by its id (planning, generator history,
// publication queue and history), the generator opens on the level it showed without linking one
// of its classes and reopens on the class the teacher chose, and no notice or strip lies over a
// field or the batch strip.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { keptPaths, keptValue, programOrSkip, screenshot, tempDir } from "./support/program.mjs";
import { findFiles, firstStartWithLevel, useProgram, waitFor } from "./support/workspace.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");
const LONG = 240_000;
// A class id as a word: the id inside a file name ("ZR_07_12_2026_6a") is no class named to a person.
const CLASS_ID = /(^|[^\p{L}\p{N}_])6[abc]([^\p{L}\p{N}_]|$)/u;

describe("the screens of three classes of one level", { skip: found.skip }, () => {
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

  // The page's bridge socket, routed through the test once the generator's test reloads the page:
  // what each socket sent and the answers it got, and the latest socket, to hand the page an event.
  const sockets = [];
  let bridge = null;
  async function routeBridge() {
    await page.routeWebSocket(/\/bridge$/, (ws) => {
      const server = ws.connectToServer();
      const seen = { sent: [], answers: new Map() };
      sockets.push(seen);
      const read = (m) => {
        try {
          return JSON.parse(m);
        } catch {
          return null;
        }
      };
      ws.onMessage((m) => {
        const r = read(m);
        if (r) seen.sent.push(r);
        server.send(m);
      });
      server.onMessage((m) => {
        const r = read(m);
        if (r && typeof r.id === "number") seen.answers.set(r.id, r);
        ws.send(m);
      });
      bridge = ws;
    });
  }
  /** Waits until the page's latest socket has the answer to its first `cmd`, then for two drawn frames. */
  async function answered(cmd) {
    await waitFor(() => {
      const seen = sockets.at(-1);
      const asked = seen?.sent.find((m) => m.cmd === cmd);
      return asked && seen.answers.get(asked.id);
    }, `the answer to ${cmd}`);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
  /** The page started again, as after a restart of the program: what it keeps is read back. */
  async function restartPage() {
    await page.reload();
    await page.locator("nav.sidebar").waitFor();
    await page.keyboard.press("Control+2");
    await gen().getByLabel("Classe", { exact: true }).waitFor();
  }
  const gen = () => page.locator('main[data-screen="generator"]');
  /** The boxes of `what` (CSS selectors) that overlap: none may lie over another. */
  async function overlaps(what) {
    return page.evaluate((sels) => {
      const boxes = sels.flatMap((sel) => [...document.querySelectorAll(sel)].map((e) => ({ sel, r: e.getBoundingClientRect() }))).filter((b) => b.r.width > 0 && b.r.height > 0);
      const out = [];
      for (let i = 0; i < boxes.length; i++)
        for (let j = i + 1; j < boxes.length; j++) {
          const a = boxes[i], b = boxes[j];
          if (a.sel === b.sel) continue;
          if (a.r.left < b.r.right - 0.5 && b.r.left < a.r.right - 0.5 && a.r.top < b.r.bottom - 0.5 && b.r.top < a.r.bottom - 0.5) out.push(`${a.sel} over ${b.sel}`);
        }
      return out;
    }, what);
  }

  it("a workspace with 6e A, 6e B and 6e C, 6e B reusing 6e A's Mondays", async () => {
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
        classes: { "6a": cls("6e A", 1, { progression_id: "prog_6a" }), "6b": cls("6e B", 2), "6c": cls("6e C", 3) },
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
    // 6e B reuses 6e A's Mondays: it follows 6e A's progression, which it is told, not that it has none.
    const head = main().locator(".plan-detail");
    await head.getByRole("button", { name: "Voir la progression" }).waitFor();
    assert.equal(await head.locator(".plan-origin").innerText(), "Cette classe suit la progression de 6e A, dont elle reprend des séances (règle de réutilisation).");
    assert.doesNotMatch(await head.innerText(), /pas encore de progression/);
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

  it("opens the generator on the level it showed, linking none of its classes, and reopens on the class chosen", { timeout: LONG }, async () => {
    await routeBridge();
    await page.keyboard.press("Control+2");
    // A level whose classes the main one does not all feed (6e C) asks which; the teacher links none.
    await gen().getByLabel("Classe", { exact: true }).selectOption("6eme");
    const choice = dialog("Choisir une classe de planning");
    await choice.locator(".gen-candidate").first().waitFor();
    assert.deepEqual(await choice.locator(".gen-candidate strong").allInnerTexts(), ["6e A", "6e B", "6e C"]);
    await choice.getByRole("button", { name: "Ne pas lier" }).click();
    await choice.waitFor({ state: "detached" });
    assert.equal((await keptValue(s.program.home, "vizaravu-generator", (v) => v?.browseClassId === "6eme"))?.browseClassId, "6eme");

    // Started again on that level: neither the question nor a link, whichever class comes first.
    await restartPage();
    await answered("resolve_class_for_level");
    assert.equal(await gen().getByLabel("Classe", { exact: true }).inputValue(), "6eme");
    assert.equal(await dialog("Choisir une classe de planning").count(), 0, "no question for the level shown at opening");
    assert.match(await gen().locator(".gen-link").innerText(), /^Pas de classe de planning liée/);
    assert.equal(await gen().getByLabel("Classe du planning").inputValue(), "");
    await screenshot(page, "screens-1c-generator-opened-on-the-level");

    // The class the teacher picks is the one the generator reopens on.
    await gen().getByLabel("Classe du planning").selectOption({ label: "6e B" });
    await gen().locator(".gen-link strong", { hasText: "6e B" }).waitFor();
    assert.equal((await keptValue(s.program.home, "vizaravu-generator", (v) => v?.browseClassId === "6b"))?.browseClassId, "6b");
    await restartPage();
    await gen().locator(".gen-link strong", { hasText: "6e B" }).waitFor();
    assert.equal(await gen().getByLabel("Classe du planning").inputValue(), "6b");
    assert.equal(await dialog("Choisir une classe de planning").count(), 0);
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
    await period().getByRole("button", { name: /^(Toutes les sessions sont compilées|\d+\/\d+ compilées — \d+ sans série)$/ }).waitFor();
  });

  it("stops a running batch from the frame's indicator, on another screen", { timeout: 2 * LONG }, async () => {
    await period().getByRole("button", { name: /^(Toutes les sessions sont compilées|\d+\/\d+ compilées — \d+ sans série)$/ }).click();
    const comp = dialog(/^Compilation batch — /);
    await comp.getByRole("radio", { name: /^Tout recompiler/ }).check();
    await comp.getByRole("button", { name: "Lancer la compilation" }).click();
    await comp.getByText("En cours", { exact: true }).waitFor();
    await page.keyboard.press("Control+1");
    await page.locator('main[data-screen="dashboard"]').waitFor();
    const indicator = page.locator(".batch-indicator");
    await indicator.getByText(/^Compilation 6e A · \d+\/\d+$/).waitFor();
    // The strip lies under the screen: no field of it is behind the indicator (once the frame has laid
    // the new strip out, which a busy machine does a little later).
    const ends = () =>
      page.evaluate(() => {
        const screen = document.querySelector("main.content")?.getBoundingClientRect();
        const strip = document.querySelector(".batch-indicator")?.getBoundingClientRect();
        return Boolean(screen && strip && screen.bottom <= strip.top + 1);
      });
    await waitFor(ends, "the screen ending where the indicator starts", 10_000);
    await indicator.click();
    const report = dialog(/^Compilation batch — /);
    await report.getByRole("button", { name: "Arrêter" }).click();
    await report.getByText("Arrêtée", { exact: true }).waitFor({ timeout: LONG });
    await screenshot(page, "screens-3-stopped-from-indicator");
    await report.getByRole("button", { name: "Fermer" }).click();
    await indicator.getByText(/^Compilation arrêtée · 6e A$/).waitFor();
    // A chat action (as the remote control reports one) shows its strip beside the batch strip, over
    // neither it nor the screen.
    bridge.send(JSON.stringify({ event: "ws-broadcast", payload: { event: "ai_action_start", data: { action_id: "screens-ai", label: "Génération de question" } } }));
    const ai = page.locator(".ai-bar");
    await ai.getByText("Génération de question").waitFor();
    assert.deepEqual(await overlaps(["main.content", ".batch-indicator", ".ai-bar", ".notice"]), []);
    await screenshot(page, "screens-3b-ai-and-batch-strips");
    bridge.send(JSON.stringify({ event: "ws-broadcast", payload: { event: "ai_action_complete", data: { action_id: "screens-ai" } } }));
    await ai.getByRole("button", { name: "Effacer" }).click();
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

  it("lays no notice over a field, at 1024x700 and at 1920x1080", { timeout: LONG }, async () => {
    const gen = page.locator('main[data-screen="generator"]');
    const prompt = gen.getByLabel("Prompt IA (optionnel)");
    for (const size of [{ width: 1024, height: 700 }, { width: 1920, height: 1080 }]) {
      await page.setViewportSize(size);
      // The last field of the screen, at the bottom of what it shows, saved from within it.
      const toBottom = () => gen.evaluate((e) => e.closest("main").scrollTo(0, 1e6));
      await toBottom();
      await prompt.click();
      await page.keyboard.press("Control+s");
      const saved = page.locator(".notice", { hasText: "Série sauvegardée" });
      await saved.first().waitFor();
      const where = `${size.width}x${size.height}`;
      assert.deepEqual(await overlaps(["main.content", ".batch-indicator", ".ai-bar", ".notice"]), [], where);
      // The field's right end, at the bottom of the screen, is the field's, not a notice's.
      await toBottom();
      const hit = await prompt.evaluate((f) => {
        const r = f.getBoundingClientRect();
        const at = document.elementFromPoint(r.right - 6, r.bottom - 6);
        return f === at || f.contains(at) ? "the field" : at?.outerHTML.slice(0, 120);
      });
      assert.equal(hit, "the field", where);
      await screenshot(page, `screens-4b-notice-beside-the-fields-${where}`);
      await pageStaysTheWindow(`the generator with a notice, ${where}`);
      await saved.first().waitFor({ state: "detached" });
    }
    await page.setViewportSize({ width: 1024, height: 700 });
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
