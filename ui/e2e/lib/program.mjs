// Starting the program for the end-to-end tests. The program is $VZ_BUILD_DIR/app/vizaravu
// (default ../build/app/vizaravu from ui/). When it is missing the test is skipped, except
// under CI=true where it fails.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { ceiling } from "./patience.mjs";

const uiDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export function programPath() {
  const build = process.env.VZ_BUILD_DIR ? path.resolve(process.env.VZ_BUILD_DIR) : path.resolve(uiDir, "../build");
  return path.join(build, "app", "vizaravu");
}

/** True when the program exists; otherwise skips the test (or throws under CI). */
export function requireProgram(t) {
  const p = programPath();
  if (existsSync(p)) return true;
  const msg = `program not built: ${p} (set VZ_BUILD_DIR)`;
  if (process.env.CI === "true") throw new Error(msg);
  t.skip(msg);
  return false;
}

/**
 * Runs `bin` and resolves once it printed its `VIZARAVU_URL=` line: {child, url, output()}, where
 * output() gives {stdout, stderr} so far. Rejects when the program ends first or after `timeoutMs`
 * (by default ceiling(30 s)).
 */
export async function spawnUntilAddress(bin, { env, cwd, timeoutMs = ceiling(30_000) }) {
  const child = spawn(bin, [], { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stderr.on("data", (d) => (err += d));
  const text = () => `${out}\n${err}`;
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no VIZARAVU_URL within ${timeoutMs} ms\n${text()}`)), timeoutMs);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /^VIZARAVU_URL=(\S+)$/m.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`program exited with ${code} before printing its address\n${text()}`));
    });
  });
  return { child, url, output: () => ({ stdout: out, stderr: err }) };
}

/**
 * Starts the program in the browser host with private XDG folders and workspace root.
 * Resolves once it printed its address: {url, origin, port, secret, home, output(), stop()}.
 */
export async function startBrowserHost({ env = {}, timeoutMs = ceiling(20_000) } = {}) {
  const home = mkdtempSync(path.join(tmpdir(), "vz-e2e-"));
  // A folder with config/ is taken as the workspace root at start-up (not the home folder's own
  // .zrgen, which the program refuses as a root).
  const root = path.join(home, "workspace");
  mkdirSync(path.join(root, "config"), { recursive: true });
  const { child, url, output } = await spawnUntilAddress(programPath(), {
    cwd: home,
    env: {
      ...process.env,
      HOME: home,
      // The same folders as the other launcher's, so that one reader finds what the program keeps.
      XDG_CONFIG_HOME: path.join(home, ".config"),
      XDG_DATA_HOME: path.join(home, ".local", "share"),
      ZRGEN_ROOT: root,
      VIZARAVU_HOST: "browser",
      ...env,
    },
    timeoutMs,
  });
  const u = new URL(url);
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return {
    url,
    origin: u.origin,
    port: Number(u.port),
    secret: u.searchParams.get("s"),
    home,
    root,
    child,
    output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGTERM");
        await Promise.race([exited, new Promise((r) => setTimeout(r, ceiling(3000)))]);
        if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}
