// The dialogs with the keyboard only, in headless Chromium against the browser host: each one opened
// from its button with Enter takes the focus on its first field, keeps Tab and Shift+Tab inside,
// closes on Escape and gives the focus back to its button; with typed values Escape asks first
// ("Modifications non sauvegardées"), where "Annuler" keeps the typed text and "Abandonner" closes.
// A number field cleared and typed again shows what was typed ("24", never "024").
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot } from "./support/program.mjs";
import { startOnWorkspace, useProgram } from "./support/workspace.mjs";

const found = programOrSkip();
const templates = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "fixtures", "templates");

describe("dialogs with the keyboard in the browser host", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-dialogs-ws-");
  let page;
  const main = () => page.locator("main.content");
  const dialog = (name) => page.getByRole("dialog", { name, exact: true });
  const question = () => dialog("Modifications non sauvegardées");
  /** The name of the dialog holding the focus, or null. */
  const focusDialog = () => page.evaluate(() => document.activeElement?.closest("[role=dialog]")?.getAttribute("aria-label") ?? null);

  // Focus moves a moment after a dialog opens or closes (once the key that did it is over): these
  // wait up to 5 s for it.
  const focused = (locator) =>
    locator.evaluate((el) => new Promise((done) => {
      const until = Date.now() + 5000;
      const look = () => (el === document.activeElement || Date.now() > until ? done(el === document.activeElement) : setTimeout(look, 20));
      look();
    }));
  const focusDialogSoon = (name) =>
    page.evaluate((name) => new Promise((done) => {
      const until = Date.now() + 5000;
      const inside = () => document.activeElement?.closest("[role=dialog]")?.getAttribute("aria-label") ?? null;
      const look = () => (inside() === name || Date.now() > until ? done(inside()) : setTimeout(look, 20));
      look();
    }), name);

  async function open(opener, name) {
    await opener.focus();
    await page.keyboard.press("Enter");
    await dialog(name).waitFor();
  }

  /**
   * Walks the dialog `name` opened by `opener`: focus on `first`, Tab kept inside, Escape with
   * nothing typed, then `type` (keyboard only) and Escape with typed values.
   */
  async function walk(name, opener, first, type, typed) {
    await open(opener, name);
    assert.ok(await focused(first()), `${name}: the focus is on the first field`);
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press("Tab");
      assert.equal(await focusDialog(), name, `${name}: Tab ${i + 1} stays in the dialog`);
    }
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focusDialog(), name, `${name}: Shift+Tab ${i + 1} stays in the dialog`);
    }
    await page.keyboard.press("Escape");
    await dialog(name).waitFor({ state: "detached" });
    assert.ok(await focused(opener), `${name}: the focus is back on its button`);

    await open(opener, name);
    await type();
    await page.keyboard.press("Escape");
    await question().waitFor();
    await question().getByText("a des modifications non sauvegardées. Que souhaitez-vous faire avant de fermer ?").waitFor();
    assert.ok(await focused(question().getByRole("button", { name: "Annuler" })), `${name}: the question's focus is on Annuler`);
    await screenshot(page, `dialogs-${name.replace(/\W+/g, "-")}-question`);
    await page.keyboard.press("Enter");
    await question().waitFor({ state: "detached" });
    assert.equal(await focusDialogSoon(name), name, `${name}: back in the dialog`);
    const kept = await typed().inputValue();
    assert.notEqual(kept, "", `${name}: the typed text is kept`);
    await page.keyboard.press("Escape");
    await question().waitFor();
    await page.keyboard.press("Tab");
    assert.ok(await focused(question().getByRole("button", { name: "Abandonner" })));
    await page.keyboard.press("Enter");
    await dialog(name).waitFor({ state: "detached" });
    assert.equal(await question().count(), 0);
    assert.ok(await focused(opener), `${name}: the focus is back on its button after discarding`);
  }

  it("starts on a new workspace", async () => {
    page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
  });

  it("Signaler un bug: focus, Tab, Escape, and an empty message says what is missing", async () => {
    const opener = page.getByRole("button", { name: "Signaler un bug" });
    const d = () => dialog("Signaler un bug");
    const message = () => d().getByLabel("Message *");
    await walk("Signaler un bug", opener, message, () => page.keyboard.type("Le bouton ne répond pas"), message);
    await open(opener, "Signaler un bug");
    const send = d().getByRole("button", { name: "Envoyer" });
    if (await send.isEnabled()) {
      await send.focus();
      await page.keyboard.press("Enter");
      await d().getByRole("alert").getByText("Décrivez le problème rencontré avant d'envoyer.").waitFor();
      assert.ok(await focused(message()), "the focus goes to the message");
    }
    await page.keyboard.press("Escape");
    await d().waitFor({ state: "detached" });
  });

  it("Nouvelle classe", async () => {
    await page.keyboard.press("Control+5");
    const opener = main().getByRole("button", { name: "Ajouter une classe" });
    await opener.waitFor();
    const id = () => dialog("Nouvelle classe").getByLabel("Identifiant");
    await walk("Nouvelle classe", opener, id, () => page.keyboard.type("6e-a"), id);
  });

  it("Créer une évaluation, with its number field typed again", async () => {
    await page.keyboard.press("Control+4");
    const opener = main().getByRole("button", { name: "Créer une évaluation" });
    await opener.waitFor();
    const d = () => dialog("Créer une évaluation");
    const count = () => d().getByLabel("Nombre de questions");
    const first = () => d().getByLabel("Classe");
    await walk("Créer une évaluation", opener, first, async () => {
      await count().focus();
      await page.keyboard.press("Control+A");
      await page.keyboard.press("Backspace");
      assert.equal(await count().inputValue(), "", "an emptied field stays empty");
      await page.keyboard.type("24");
      assert.equal(await count().inputValue(), "24");
      await page.keyboard.press("Tab");
      assert.equal(await count().inputValue(), "24", "24 stays 24 when the field is left");
      await count().focus();
      await page.keyboard.press("Control+A");
      await page.keyboard.type("2");
      await page.keyboard.press("Shift+Tab");
      assert.equal(await count().inputValue(), "3", "brought to the minimum when left");
    }, count);
  });

  it("Créer un nouveau template", async () => {
    fs.cpSync(templates, path.join(s.root, "inputs"), { recursive: true });
    await page.keyboard.press("Control+3");
    const opener = main().getByRole("button", { name: "Créer un nouveau template" });
    await opener.waitFor();
    const name = () => dialog("Créer un nouveau template").getByLabel("Nom du template");
    await walk("Créer un nouveau template", opener, name, () => page.keyboard.type("addition_entiers"), name);
  });

  it("Ajouter une variable, in the template editor", async () => {
    const tpl = page.locator('main[data-screen="templates"]');
    await tpl.getByRole("listbox", { name: "Templates" }).getByRole("option", { name: /developpement/ }).click();
    await tpl.getByRole("button", { name: "Éditer le template" }).click();
    const form = tpl.getByRole("form", { name: "Edition du template" });
    const opener = form.getByRole("button", { name: "Variable", exact: true });
    await opener.waitFor();
    const name = () => dialog("Ajouter une variable").getByLabel(/Nom/);
    await walk("Ajouter une variable", opener, name, () => page.keyboard.type("p"), name);
  });
});
