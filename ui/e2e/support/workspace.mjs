// What the browser tests of a teacher's workspace share: the program and a page on a fresh
// workspace folder, files looked up on disk, and the first start with a class level.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { ceiling } from "../lib/patience.mjs";
import { startBrowser, startProgram, tempDir } from "./program.mjs";

/** Every file under `dir` whose name matches. */
export function findFiles(dir, re) {
  const out = [];
  if (!fs.existsSync(dir)) return out;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...findFiles(p, re));
    else if (re.test(e.name)) out.push(p);
  }
  return out;
}

/** Starts the program and a page for the enclosing describe; the fields are set once `before` ran. */
export function useProgram(bin, prefix) {
  const s = { program: null, context: null, page: null, root: "" };
  before(async () => {
    s.program = await startProgram(bin);
    s.context = await startBrowser();
    s.page = await s.context.newPage();
    s.page.on("pageerror", (e) => console.error("page error:", e.message));
    s.root = path.join(tempDir(prefix), ".zrgen");
  });
  after(async () => {
    await s.context?.close();
    await s.program?.stop();
  });
  return s;
}

/** Starts the program on a custom workspace root from the setup screen, skipping the import step. */
export async function startOnWorkspace(page, programUrl, root) {
  await page.goto(`${programUrl}#setup`);
  await page.getByText("Personnalisé", { exact: true }).click();
  await page.getByLabel("Dossier personnalisé").fill(root);
  await page.getByRole("button", { name: "Démarrer VIZaravu" }).click();
  await page.getByRole("button", { name: "Passer cette étape" }).click();
  await page.locator("nav.sidebar").waitFor();
}

/** In the settings' general tab, makes sure the class level exists (the back end may know it already). */
export async function ensureClassLevel(page, level) {
  await page.keyboard.press("Control+9");
  await page.getByRole("tab", { name: "Général" }).click();
  await page.getByLabel("Nouveau niveau").waitFor();
  if ((await page.locator(".chip", { hasText: new RegExp(`^${level}`) }).count()) === 0) {
    await page.getByLabel("Nouveau niveau").fill(level);
    await page.locator(".row", { has: page.getByLabel("Nouveau niveau") }).getByRole("button", { name: "Ajouter", exact: true }).click();
  }
  await page.locator(".chip", { hasText: level }).first().waitFor();
}

/** The first start on a custom folder, then `level` among the class levels of the settings. */
export async function firstStartWithLevel(page, url, root, level) {
  await startOnWorkspace(page, url, root);
  await ensureClassLevel(page, level);
}

/** Waits until a field shows `expected` (a select's options can arrive after its screen), at most ceiling(ms). */
export async function waitForValue(field, expected, ms = 20_000) {
  const end = Date.now() + ceiling(ms);
  let v;
  while ((v = await field.inputValue()) !== expected && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  assert.equal(v, expected);
}

/** Polls `check` (on disk, in the test, sync or async) until it answers something truthy, and answers
 *  that; fails naming `what` after ceiling(ms). */
export async function waitFor(check, what, ms = 20_000) {
  const end = Date.now() + ceiling(ms);
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

let bridgeId = 9_000_100;
/** One command over the host's bridge socket, as the page sends them; answers the reply ({ id, ok, value | error }). */
export function bridgeCommand(page, cmd, args = {}) {
  const id = ++bridgeId;
  return page.evaluate(
    ([id, cmd, args]) =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/bridge`);
        ws.onerror = () => reject(new Error("bridge socket failed"));
        ws.onopen = () => ws.send(JSON.stringify({ id, cmd, args }));
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          if (m.id === id) (ws.close(), resolve(m));
        };
      }),
    [id, cmd, args],
  );
}
