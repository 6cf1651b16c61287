// What the teacher set survives a restart of the program in the browser host, whose address (port
// and secret, so the page's origin and its browser storage) changes at every start: questions per
// session, the default layout, the generator's class and the workspace folder are all as set after
// the program was stopped and started again, in a fresh browser. And a workspace that ZRGEN_ROOT
// names, even the profile's own .zrgen, opens at every start without the first-start screen.
import { after, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { keptValue, programOrSkip, screenshot, startBrowser, startProgram, tempDir } from "./support/program.mjs";
import { ensureClassLevel, startOnWorkspace, waitForValue } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();

describe("what the teacher set, across a restart", { skip: found.skip }, () => {
  // Browsers and programs still open when a step failed.
  const running = [];
  after(async () => {
    for (const r of running.reverse()) {
      try {
        await (r.stop ? r.stop() : r.close());
      } catch {
        /* already gone */
      }
    }
  });

  async function open(program) {
    const context = await startBrowser();
    running.push(context);
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
    await page.goto(program.url);
    return { context, page };
  }

  it("questions per session, layout, generator class and workspace are kept by the program", { timeout: ceiling(180_000) }, async () => {
    const root = path.join(tempDir("vz-kept-ws-"), ".zrgen");
    const first = await startProgram(found.bin);
    running.push(first);
    const { context, page } = await open(first);
    await startOnWorkspace(page, first.url, root);
    await ensureClassLevel(page, "6eme");
    await ensureClassLevel(page, "5eme");
    const perSession = page.getByLabel("Questions par séance");
    await perSession.fill("5");
    await perSession.press("Tab");
    await page.getByRole("tab", { name: "Compilation" }).click();
    await page.getByRole("radiogroup", { name: "Modèle de compilation" }).getByRole("radio", { name: /^Diaporama(?:\s|$)/ }).first().click();
    await page.keyboard.press("Control+2");
    const cls = page.locator("main").getByLabel("Classe", { exact: true });
    await cls.selectOption("5eme");
    // Written by the program (not the browser) before it stops.
    await keptValue(first.home, "vizaravu-generator", (v) => v?.browseClassId === "5eme");
    await keptValue(first.home, "vizaravu-dashboard", (v) => v?.questionsPerSession === 5);
    await context.close();
    await first.stop();

    const again = await startProgram(found.bin, { home: first.home });
    running.push(again);
    assert.notEqual(new URL(again.url).port, new URL(first.url).port, "a new address: nothing kept in the browser serves");
    const next = await open(again);
    await next.page.locator("nav.sidebar").waitFor();
    assert.equal(await next.page.getByText("Bienvenue dans VIZaravu").count(), 0, "no first-start screen");
    await next.page.keyboard.press("Control+2");
    await waitForValue(next.page.locator("main").getByLabel("Classe", { exact: true }), "5eme");
    await next.page.keyboard.press("Control+9");
    await next.page.getByRole("tab", { name: "Général" }).click();
    await waitForValue(next.page.getByLabel("Questions par séance"), "5");
    await next.page.getByRole("tab", { name: "Compilation" }).click();
    const chosen = next.page.getByRole("radiogroup", { name: "Modèle de compilation" }).getByRole("radio", { checked: true });
    await chosen.waitFor();
    assert.match(await chosen.innerText(), /^Diaporama(?:\s|$)/);
    await next.page.getByRole("tab", { name: "Chemins" }).click();
    await screenshot(next.page, "kept-1-after-restart");
    assert.match(await next.page.locator("main").innerText(), new RegExp(root.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")), "the workspace chosen at the first start");
    await next.context.close();
    await again.stop();
  });

  it("a workspace ZRGEN_ROOT names opens at every start, the profile's .zrgen included", { timeout: ceiling(120_000) }, async () => {
    const home = tempDir("vz-kept-env-");
    const root = path.join(home, ".zrgen");
    fs.mkdirSync(path.join(root, "config"), { recursive: true });
    for (let n = 0; n < 2; n++) {
      const program = await startProgram(found.bin, { home, env: { ZRGEN_ROOT: root } });
      running.push(program);
      const { context, page } = await open(program);
      await page.locator("nav.sidebar, .first-start").first().waitFor();
      assert.equal(await page.getByText("Bienvenue dans VIZaravu").count(), 0, `start ${n + 1}: no first-start screen`);
      assert.ok(fs.existsSync(path.join(root, "config", "settings-paths.json")), "the settings of that workspace");
      await context.close();
      await program.stop();
    }
  });
});
