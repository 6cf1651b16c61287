// Starts the program's browser host on a fresh temporary HOME and a headless Chromium.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { DEFAULT_WAIT, WAIT_SCALE_SCRIPT, ceiling } from "../lib/patience.mjs";
import { spawnUntilAddress } from "../lib/program.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiDir = path.resolve(here, "..", "..");
const repo = path.resolve(uiDir, "..");
export const artefacts = path.join(uiDir, "test-results");

/** The program to test, or null. */
export function findProgram() {
  const candidates = [];
  if (process.env.VIZARAVU_BIN) candidates.push(process.env.VIZARAVU_BIN);
  if (process.env.VZ_BUILD_DIR) candidates.push(path.join(process.env.VZ_BUILD_DIR, "app", "vizaravu"));
  else candidates.push(path.join(repo, "build-ui", "app", "vizaravu"), path.join(repo, "build", "app", "vizaravu"));
  return candidates.find((c) => fs.existsSync(c)) ?? null;
}

/** Skip reason when the program is missing locally; in CI a missing program is a failure. */
export function programOrSkip() {
  const bin = findProgram();
  if (bin) return { bin };
  if (process.env.CI === "true") throw new Error("the program (VZ_BUILD_DIR/app/vizaravu) is missing: build it before the browser tests");
  return { skip: "program not built (set VZ_BUILD_DIR or build build-ui/app/vizaravu)" };
}

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

/** `home`: the HOME of an earlier run (a restart); `env`: more variables for the program. */
export async function startProgram(bin, { home = tempDir("vz-ui-home-"), env: extra = {} } = {}) {
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, ".config"), XDG_DATA_HOME: path.join(home, ".local", "share"), VIZARAVU_HOST: "browser" };
  delete env.ZRGEN_ROOT;
  delete env.DISPLAY;
  Object.assign(env, extra);
  const { child, url, output: streams } = await spawnUntilAddress(bin, { env, cwd: home });
  const output = () => streams().stdout + streams().stderr;
  return {
    url,
    home,
    output,
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => {
          const t = setTimeout(() => (child.kill("SIGKILL"), r()), ceiling(5000));
          child.on("exit", () => (clearTimeout(t), r()));
        });
      }
    },
  };
}

/** Its waits (waitFor, clicks, navigations) give up after DEFAULT_WAIT unless they name their own ceiling. */
export async function startBrowser() {
  const context = await chromium.launchPersistentContext(tempDir("vz-ui-chromium-"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1400, height: 850 },
    locale: "fr-FR",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  context.setDefaultTimeout(DEFAULT_WAIT);
  context.setDefaultNavigationTimeout(DEFAULT_WAIT);
  await context.addInitScript(WAIT_SCALE_SCRIPT);
  return context;
}

export async function screenshot(page, name) {
  fs.mkdirSync(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, `${name}.png`) });
}

/** The file in which the program keeps what the page keeps between starts, under the test's HOME. */
export function keptFile(home) {
  return path.join(home, ".local", "share", "vi-zaravu", "page-storage.json");
}

/** The kept value of `key` (parsed), or null. */
export function readKept(home, key) {
  try {
    const all = JSON.parse(fs.readFileSync(keptFile(home), "utf8"));
    return typeof all[key] === "string" ? JSON.parse(all[key]) : null;
  } catch {
    return null;
  }
}

/** Waits (the page sends its changes to the program at once, but not synchronously) until the kept
 *  value of `key` satisfies `until` or ceiling(ms) passed, and answers the last value read. */
export async function keptValue(home, key, until = (v) => v !== null, ms = 10_000) {
  const end = Date.now() + ceiling(ms);
  let v = readKept(home, key);
  while (!until(v) && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 100));
    v = readKept(home, key);
  }
  return v;
}

/** The workspace folders the first start kept ({generatedBasePath, templatesBasePath, ...}), once
 *  the page has sent them to the program; {} when they did not come within ceiling(ms). */
export async function keptPaths(home, ms = 20_000) {
  return (await keptValue(home, "vizaravu-paths", (v) => Boolean(v?.generatedBasePath), ms)) ?? {};
}
