// What the frame does around the screens, in headless Chromium against the browser host: the
// dashboard's "Créer une question" never writes over a filled question of the open series, and a
// notice does not move an open dialog's buttons under the pointer.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { programOrSkip, screenshot, keptPaths } from "./support/program.mjs";
import { bridgeCommand, ensureClassLevel, startOnWorkspace, useProgram } from "./support/workspace.mjs";

const found = programOrSkip();

describe("the frame around the screens", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-frame-notices-ws-");
  let page;
  const gen = () => page.locator('main[data-screen="generator"]');
  const theme = () => gen().getByLabel("Thème", { exact: true });
  const questionTab = (n) => gen().getByRole("tab", { name: new RegExp(`^Q${n}\\b`) });
  const editor = (label) => gen().locator(".latex-field", { has: page.locator(".latex-label", { hasText: label }) }).locator(".cm-content");
  const box = (locator) => locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
  });

  it("a workspace with a saved series whose themes the dashboard lists", async () => {
    page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
    await ensureClassLevel(page, "6eme");
    const perSession = page.getByLabel("Questions par séance");
    await perSession.fill("2");
    await perSession.press("Tab");
    const base = (await keptPaths(s.program.home)).generatedBasePath;
    const question = (t, n) => ({ theme: t, enonce: `Question ${n}`, reponse: `${n}`, details: "", prompt: "" });
    const reply = await bridgeCommand(page, "save_question_set", { questionSet: { classe: "6eme", date: "07_09_2026", questions: [question("Fractions", 1), question("Aires", 2)] }, basePath: base });
    assert.ok(reply.ok, JSON.stringify(reply));
  });

  it("\"Créer une question\" puts its theme into an empty question, never over a filled one", async () => {
    await page.keyboard.press("Control+2");
    await gen().getByLabel("Classe", { exact: true }).selectOption("6eme");
    await gen().getByLabel("Date de la série").fill("2026-10-05");
    await gen().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    await questionTab(2).waitFor();
    await theme().fill("Calcul");
    await theme().press("Tab");
    await editor("Énoncé").click();
    await page.keyboard.insertText("Calculer la somme de sept et de huit.");
    await gen().locator("h1").click();

    await page.keyboard.press("Control+1");
    const create = page.locator('main[data-screen="dashboard"]').getByRole("button", { name: "Créer une question — Fractions" });
    await create.waitFor();
    await create.click();
    await gen().waitFor();
    await screenshot(page, "frame-1-created-question");
    // The theme went to the empty second question, which is the one open.
    assert.equal(await theme().inputValue(), "Fractions");
    assert.equal(await questionTab(2).getAttribute("aria-selected"), "true");
    await questionTab(1).click();
    assert.equal(await theme().inputValue(), "Calcul", "the filled question keeps its theme");
    await editor("Énoncé").filter({ hasText: "Calculer la somme de sept et de huit." }).waitFor();
  });

  it("a notice does not move an open dialog's buttons", async () => {
    const notice = page.locator(".notice", { hasText: "Série sauvegardée" });
    await notice.waitFor({ state: "detached", timeout: 30_000 }).catch(() => {});
    await page.keyboard.press("Control+s");
    await notice.waitFor();

    // A dialog opened while the notice shows: its buttons stay where they are when the notice goes.
    await editor("Énoncé").click();
    await page.keyboard.insertText(" Puis doubler.");
    await gen().getByLabel("Date de la série").fill("2026-10-06");
    const dialog = page.getByRole("dialog", { name: "Modifications non sauvegardées" });
    await dialog.waitFor();
    const button = dialog.getByRole("button", { name: "Annuler" });
    const withNotice = await notice.isVisible();
    const at = await box(button);
    await screenshot(page, "frame-2-dialog-with-notice");
    await notice.waitFor({ state: "detached", timeout: 30_000 });
    if (withNotice) assert.deepEqual(await box(button), at, "the dialog's button stays under the pointer");
    else console.log("the notice had gone before the dialog opened: its place was not compared");
    await button.click();
    await dialog.waitFor({ state: "detached" });
  });
});
