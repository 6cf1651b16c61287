// Key-to-paint in headless Chromium on the generator's statement field (see key_to_paint.sh).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../ui/e2e/lib/chromium.mjs";
import { startBrowserHost } from "../ui/e2e/lib/program.mjs";
import { firstStartWithLevel } from "../ui/e2e/support/workspace.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const PROBE = fs.readFileSync(path.join(here, "key_to_paint_probe.js"), "utf8");
const KEYS = Number(process.env.VZ_BENCH_KEYS ?? "100");
const SPACING = 30; // ms between keys: 33 characters a second
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

const program = await startBrowserHost({ timeoutMs: 30_000 });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 850 } });
  await firstStartWithLevel(page, program.url, path.join(program.home, "ws"), "6eme");
  await page.keyboard.press("Control+2");
  const main = page.locator('main[data-screen="generator"]');
  await main.getByLabel("Classe", { exact: true }).selectOption("6eme");
  await main.getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
  const field = page.locator(".latex-field", { has: page.locator(".latex-label", { hasText: "Énoncé" }) }).locator(".cm-content");
  await field.first().click();
  await page.evaluate(PROBE);
  const cdp = await page.context().newCDPSession(page);
  const sent = [];
  for (let i = 0; i < KEYS; i++) {
    const ch = "abcdefghij"[i % 10];
    sent.push(Date.now());
    // Not awaited: keys keep coming at the typing pace, whatever the page does meanwhile.
    void cdp.send("Input.dispatchKeyEvent", { type: "keyDown", key: ch, text: ch, code: `Key${ch.toUpperCase()}` });
    void cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: ch, code: `Key${ch.toUpperCase()}` });
    await new Promise((r) => setTimeout(r, SPACING));
  }
  await page.waitForFunction((n) => window.__vzKeys.painted.length >= n, KEYS, { timeout: 60_000 });
  const painted = await page.evaluate(() => window.__vzKeys.painted);
  const lags = painted.map((t, i) => t - sent[i]);
  console.log(`chromium key-to-paint over ${KEYS} keys at ${1000 / SPACING | 0}/s: median ${pct(lags, 0.5).toFixed(1)} ms, p95 ${pct(lags, 0.95).toFixed(1)} ms, last ${lags.at(-1).toFixed(1)} ms (${(lags.at(-1) / SPACING).toFixed(1)} keys behind)`);
} finally {
  await browser.close();
  await program.stop();
}
