// The screens speak French, in headless Chromium against the browser host: no "Reset", "Tips" or
// "Badbox" on any screen (its texts, tooltips and accessible names), "Questionnaire numéroté" with
// its accent, and the dashboard's tooltip "Tableau de bord".
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot } from "./support/program.mjs";
import { startOnWorkspace, useProgram } from "./support/workspace.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures", "templates");
const ENGLISH = /\b(Reset|Tips|Badbox)\b|numérote\b/;

describe("the screens speak French", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-french-ws-");
  let page;

  it("the dashboard's tooltip", async () => {
    page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
    fs.cpSync(fixtures, path.join(s.root, "inputs"), { recursive: true });
    const dashboard = page.getByRole("navigation").locator('[data-screen="dashboard"]');
    assert.equal(await dashboard.getAttribute("title"), "Tableau de bord (Ctrl+1)");
  });

  for (const key of [1, 2, 3, 4, 5, 6, 7, 8, 9]) {
    it(`no English word on the screen of Ctrl+${key}`, async () => {
      await page.keyboard.press(`Control+${key}`);
      const main = page.locator("main.content");
      await main.waitFor();
      // The screen drawn (its lazy part loaded and its first answers in).
      await page.waitForFunction(() => !document.querySelector("main.content")?.textContent?.includes("Chargement…"), null, { timeout: 20_000 }).catch(() => {});
      if (key === 3) await main.getByLabel("Rechercher un template").waitFor();
      const words = await main.evaluate((m) => [m.innerText, ...[...m.querySelectorAll("[title],[aria-label],[placeholder]")].flatMap((e) => [e.getAttribute("title"), e.getAttribute("aria-label"), e.getAttribute("placeholder")])].filter(Boolean).join("\n"));
      const english = words.split("\n").filter((l) => ENGLISH.test(l));
      if (english.length > 0) await screenshot(page, `french-words-${key}`);
      assert.deepEqual(english, [], `Ctrl+${key}`);
    });
  }
});
