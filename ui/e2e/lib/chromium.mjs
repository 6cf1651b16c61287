// Headless Chromium (Debian's) driven by playwright-core, with a fresh profile each time and
// the flags that keep it from reaching outside hosts.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { DEFAULT_WAIT, WAIT_SCALE_SCRIPT } from "./patience.mjs";

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** {context, newPage(), close()} on a fresh --user-data-dir; waits that name no ceiling give up after DEFAULT_WAIT. */
export async function launchChromium(options = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), "vz-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.VZ_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    ...options,
  });
  context.setDefaultTimeout(DEFAULT_WAIT);
  context.setDefaultNavigationTimeout(DEFAULT_WAIT);
  await context.addInitScript(WAIT_SCALE_SCRIPT);
  return {
    context,
    newPage: () => context.newPage(),
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
