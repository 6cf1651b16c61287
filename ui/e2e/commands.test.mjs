// Front-end commands through the browser host, driven by headless Chromium: the page calls the
// workspace commands on a temporary workspace, shows each answer, and a bad argument shows its
// error text.
//
// The program is found by support/program.mjs ($VIZARAVU_BIN, $VZ_BUILD_DIR/app/vizaravu, ...):
// skipped locally when it is not built, a failure in CI.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { programOrSkip } from "./support/program.mjs";
import { DEFAULT_WAIT, WAIT_SCALE_SCRIPT, ceiling } from "./lib/patience.mjs";
import { spawnUntilAddress } from "./lib/program.mjs";

const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];


// Page side: calls one command over the host's bridge ({id, cmd, args} -> {id, ok, value | error})
// and writes the answer into the page's answer list.
async function installCaller(page) {
  await page.evaluate(() => {
    const list = document.createElement("pre");
    list.id = "command-answers";
    list.style.cssText = "position:fixed;inset:0;z-index:99999;margin:0;padding:12px;background:#fff;color:#000;" +
      "font:13px monospace;white-space:pre-wrap;overflow:auto";
    document.body.appendChild(list);
    const socket = new WebSocket(`${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/bridge`);
    const pending = new Map();
    let next = 1_000_000;
    socket.addEventListener("message", (e) => {
      let m;
      try { m = JSON.parse(e.data); } catch { return; }
      const p = m && pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      p(m);
    });
    const opened = new Promise((resolve, reject) => {
      socket.addEventListener("open", resolve, { once: true });
      socket.addEventListener("error", () => reject(new Error("bridge socket failed")), { once: true });
    });
    window.__commandTest = async (cmd, args) => {
      await opened;
      const id = next++;
      const reply = await new Promise((resolve) => {
        pending.set(id, resolve);
        socket.send(JSON.stringify({ id, cmd, args }));
      });
      const shown = reply.ok ? `ok ${JSON.stringify(reply.value)}` : `error ${JSON.stringify(reply.error)}`;
      list.textContent += `${cmd} ${JSON.stringify(args)} -> ${shown}\n`;
      return reply;
    };
  });
}

let tmp;
let program;
let browser;
let skipReason;

before(async () => {
  const found = programOrSkip();
  if (found.skip) {
    skipReason = found.skip;
    return;
  }
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), "vz-commands-e2e-"));
  for (const d of ["home", "xdg-config", "xdg-data", "xdg-cache", "ws/config"]) {
    fs.mkdirSync(path.join(tmp, d), { recursive: true });
  }
  const env = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    LANG: "C.UTF-8",
    HOME: path.join(tmp, "home"),
    XDG_CONFIG_HOME: path.join(tmp, "xdg-config"),
    XDG_DATA_HOME: path.join(tmp, "xdg-data"),
    XDG_CACHE_HOME: path.join(tmp, "xdg-cache"),
    ZRGEN_ROOT: path.join(tmp, "ws"),
    VIZARAVU_HOST: "browser",
  };
  // The working folder is the temporary one too (the remote-control token lives under it).
  program = await spawnUntilAddress(found.bin, { env, cwd: tmp });
  const url = program.url;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
  const page = await browser.newPage();
  page.setDefaultTimeout(DEFAULT_WAIT);
  page.setDefaultNavigationTimeout(DEFAULT_WAIT);
  await page.addInitScript(WAIT_SCALE_SCRIPT);
  await page.goto(url);
  await installCaller(page);
  program.page = page;
});

after(async () => {
  await browser?.close();
  if (program) {
    program.child.kill("SIGTERM");
    const ended = await Promise.race([
      new Promise((r) => program.child.once("exit", () => r(true))),
      new Promise((r) => setTimeout(() => r(false), ceiling(5000))),
    ]);
    if (!ended) program.child.kill("SIGKILL");
  }
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

const call = (cmd, args) => program.page.evaluate(([c, a]) => window.__commandTest(c, a), [cmd, args]);

test("workspace commands answer through the page, bad arguments show their error", async (t) => {
  if (skipReason) return t.skip(skipReason);
  const ws = path.join(tmp, "ws");
  const config = path.join(ws, "config");

  const ok = async (cmd, args) => {
    const r = await call(cmd, args);
    assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r.error)}`);
    return r.value;
  };
  const error = async (cmd, args) => {
    const r = await call(cmd, args);
    assert.equal(r.ok, false, `${cmd} answered ${JSON.stringify(r.value)}`);
    return r.error;
  };

  assert.equal(await ok("get_zrgen_root", {}), ws);
  assert.deepEqual(await ok("validate_path", { path: ws }), { exists: true, writable: true, canCreate: false, error: null });
  assert.deepEqual(await ok("validate_path", { path: path.join(ws, "missing", "x") }),
    { exists: false, writable: false, canCreate: false, error: "Le dossier parent n'existe pas" });

  const doc = { zr_theme: "sombre", tailles: [1, 2.5], actif: true, rien: null };
  assert.equal(await ok("save_settings_file", { configRoot: config, filename: "settings-appearance.json", data: doc }), null);
  assert.deepEqual(await ok("load_settings_file", { configRoot: config, filename: "settings-appearance.json" }), doc);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(config, "settings-appearance.json"), "utf8")), doc);

  assert.equal(await ok("cache_set", { key: "derniere_classe", value: "5e B" }), null);
  assert.equal(await ok("cache_get", { key: "derniere_classe" }), "5e B");
  assert.equal(await ok("cache_get", { key: "absente" }), null);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(tmp, "xdg-config", "vi-zaravu", "cache.json"), "utf8")),
    { derniere_classe: "5e B" });

  assert.equal(await error("validate_path", { path: 5 }),
    "invalid args `path` for command `validate_path`: invalid type: integer `5`, expected a string");
  assert.equal(await error("cache_get", {}),
    "invalid args `key` for command `cache_get`: command cache_get missing required key key");
  assert.equal(await error("save_settings_file", { configRoot: config, filename: "../settings-x.json", data: 1 }),
    "Nom de fichier invalide : caractères interdits");
  assert.equal(await error("Cache_get", { key: "derniere_classe" }), "Command Cache_get not found");

  // What the page shows: one line per call, the error texts included.
  const shown = await program.page.locator("#command-answers").textContent();
  for (const line of [
    `get_zrgen_root {} -> ok ${JSON.stringify(ws)}`,
    'cache_get {"key":"derniere_classe"} -> ok "5e B"',
    'validate_path {"path":5} -> error "invalid args `path` for command `validate_path`: invalid type: integer `5`, expected a string"',
    'Cache_get {"key":"derniere_classe"} -> error "Command Cache_get not found"',
  ]) {
    assert.ok(shown.includes(line), `page does not show: ${line}\n--- page:\n${shown}`);
  }
  if (process.env.VZ_E2E_SCREENSHOT) await program.page.screenshot({ path: process.env.VZ_E2E_SCREENSHOT });
});

// Records are answered in their declared key order; generic values with sorted keys.
test("records keep their declared key order in the page", async (t) => {
  if (skipReason) return t.skip(skipReason);
  const r = await call("validate_path", { path: path.join(tmp, "ws") });
  assert.deepEqual(Object.keys(r.value), ["exists", "writable", "canCreate", "error"]);
});
