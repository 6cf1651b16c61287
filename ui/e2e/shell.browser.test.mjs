// The browser host driven by headless Chromium: embedded page, bridge, events, refusals.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./lib/chromium.mjs";
import { installBridge } from "./lib/bridge-script.mjs";
import { requireProgram, startBrowserHost } from "./lib/program.mjs";
import { ceiling } from "./lib/patience.mjs";

const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../dist");

// One raw HTTP request (no cookie jar): {status, headers, body}; upgrades report 101.
function rawRequest(port, { path: p = "/", headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, path: p, headers, setHost: !("Host" in headers) });
    req.on("response", (res) => {
      let body = "";
      res.on("data", (d) => (body += d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers, body: "" });
    });
    req.on("error", reject);
    req.end();
  });
}

const wsHeaders = (extra) => ({
  Connection: "Upgrade",
  Upgrade: "websocket",
  "Sec-WebSocket-Version": "13",
  "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
  ...extra,
});

describe("browser host", () => {
  let host, browser, page;
  const skip = { skip: false };

  before(async (t) => {
    if (!requireProgram(t)) {
      skip.skip = true;
      return;
    }
    host = await startBrowserHost();
    browser = await launchChromium();
    page = await browser.newPage();
  });
  after(async () => {
    await browser?.close();
    await host?.stop();
  });

  it("serves the embedded front end with its type and security policy", async (t) => {
    if (skip.skip) return t.skip("program not built");
    const responses = [];
    page.on("response", (r) => responses.push(r));
    const violations = [];
    page.on("console", (m) => /Content Security Policy/i.test(m.text()) && violations.push(m.text()));
    const main = await page.goto(host.url, { waitUntil: "load" });
    assert.equal(main.status(), 200);
    const headers = main.headers();
    assert.match(headers["content-type"], /^text\/html/);
    const csp = headers["content-security-policy"];
    const directive = (name) => csp.split(";").map((d) => d.trim()).find((d) => d.startsWith(name + " "));
    assert.equal(directive("script-src"), `script-src 'self' ${host.origin}`);
    assert.equal(directive("connect-src"), `connect-src 'self' ${host.origin} ws://127.0.0.1:${host.port}`);
    const cookies = await browser.context.cookies(host.origin);
    assert.deepEqual(
      cookies.map((c) => [c.name, c.value === host.secret, c.httpOnly, c.sameSite]),
      [["vizaravu_s", true, true, "Strict"]],
    );
    if (existsSync(path.join(dist, "index.html"))) {
      assert.equal(await main.text(), readFileSync(path.join(dist, "index.html"), "utf8"));
      // Every file the page asked for came from the embedded files.
      for (const r of responses) {
        const rel = new URL(r.url()).pathname;
        assert.equal(r.status(), 200, rel);
        if (rel !== "/") assert.equal(await r.text(), readFileSync(path.join(dist, rel), "utf8"), rel);
      }
    }
    assert.deepEqual(violations, []);
  });

  it("calls the echo facility and shows the answer; unknown commands reject", async (t) => {
    if (skip.skip) return t.skip("program not built");
    await page.goto(host.url);
    await installBridge(page);
    await page.evaluate(async () => {
      const b = window.__vzBridge;
      const out = document.createElement("output");
      out.id = "echo";
      document.body.appendChild(out);
      const value = await b.invoke("plugin:app|echo", { text: "Bonjour é", n: [1, 2] });
      out.textContent = JSON.stringify(value);
    });
    assert.equal(await page.locator("#echo").textContent(), JSON.stringify({ n: [1, 2], text: "Bonjour é" }));
    const r = await page.evaluate(async () => {
      const b = window.__vzBridge;
      const rejected = await b.invoke("no_such_command", {}).then(() => "resolved", (e) => e);
      return {
        rejected,
        version: await b.invoke("plugin:app|version"),
        kind: b.hostKind(),
        hostKind: await b.invoke("plugin:host|kind"),
        dialog: await b.invoke("plugin:dialog|open", {}).then(() => "resolved", (e) => e),
      };
    });
    assert.deepEqual(r, {
      rejected: "Command no_such_command not found",
      version: "0.1.5",
      kind: "browser",
      hostKind: "browser",
      dialog: "Dialogues natifs indisponibles dans ce mode d'affichage",
    });
  });

  it("delivers an event emitted from a worker thread to every open page", async (t) => {
    if (skip.skip) return t.skip("program not built");
    const pages = [page, await browser.newPage()];
    for (const p of pages) {
      await p.goto(host.url);
      await installBridge(p);
      // A command answered: the page's socket is open, so the host knows the page when it emits.
      await p.evaluate(async () => {
        window.__events = [];
        window.__vzBridge.listen("shell-e2e", (payload) => window.__events.push(payload));
        await window.__vzBridge.invoke("plugin:app|version");
      });
    }
    // The emitting page waits for its own copy; the other page must get one too.
    await pages[0].evaluate(() => window.__vzBridge.invoke("plugin:event|emit", { event: "shell-e2e", payload: { n: 1 } }));
    for (const p of pages) {
      await p.waitForFunction(() => window.__events.length > 0, null, { timeout: ceiling(10000) });
      assert.deepEqual(await p.evaluate(() => window.__events), [{ n: 1 }]);
    }
    await pages[1].close();
  });

  it("blocks inline scripts and connections to other origins", async (t) => {
    if (skip.skip) return t.skip("program not built");
    await page.goto(host.url);
    const r = await page.evaluate(async (ms) => {
      const seen = [];
      document.addEventListener("securitypolicyviolation", (e) => seen.push(e.effectiveDirective));
      const s = document.createElement("script");
      s.textContent = "window.__inline = true";
      document.head.appendChild(s);
      const fetched = await fetch("http://127.0.0.2:9/x").then(() => "fetched", () => "refused");
      // The reports are events of their own: wait for both (or the ceiling) before answering.
      const until = Date.now() + ms;
      const both = () => seen.some((d) => d.startsWith("script-src")) && seen.includes("connect-src");
      while (!both() && Date.now() < until) await new Promise((res) => setTimeout(res, 20));
      return { inline: window.__inline === true, fetched, seen };
    }, ceiling(5000));
    assert.equal(r.inline, false);
    assert.equal(r.fetched, "refused");
    assert.ok(r.seen.includes("script-src-elem") || r.seen.includes("script-src"), r.seen.join());
    assert.ok(r.seen.includes("connect-src"), r.seen.join());
  });

  it("refuses requests without the secret, with a foreign Host, and sockets from a foreign Origin", async (t) => {
    if (skip.skip) return t.skip("program not built");
    const s = host.secret;
    const cookie = `vizaravu_s=${s}`;
    const cases = [
      [{ path: "/" }, 403],
      [{ path: "/?s=wrong" }, 403],
      [{ path: "/", headers: { Cookie: "vizaravu_s=wrong" } }, 403],
      [{ path: `/?s=${s}`, headers: { Host: "evil.example" } }, 403],
      [{ path: `/?s=${s}`, headers: { Host: `evil.example:${host.port}` } }, 403],
      [{ path: "/", headers: { Host: `localhost:${host.port}`, Cookie: cookie } }, 200],
      [{ path: `/?s=${s}` }, 200],
      [{ path: "/bridge", headers: wsHeaders({}) }, 403],
      [{ path: "/bridge", headers: wsHeaders({ Cookie: cookie, Origin: "http://evil.example" }) }, 403],
      [{ path: "/bridge", headers: wsHeaders({ Cookie: cookie, Origin: `http://127.0.0.1:${host.port + 1}` }) }, 403],
      [{ path: "/bridge", headers: wsHeaders({ Cookie: cookie, Origin: host.origin }) }, 101],
      [{ path: `/bridge?s=${s}`, headers: wsHeaders({}) }, 101],
    ];
    for (const [req, status] of cases) {
      const r = await rawRequest(host.port, req);
      assert.equal(r.status, status, JSON.stringify(req));
    }
    // A page of another origin cannot open the bridge either, even knowing the address.
    const other = http.createServer((_, res) => res.end("<!doctype html><title>x</title>"));
    await new Promise((r) => other.listen(0, "127.0.0.1", r));
    const p = await browser.newPage();
    await p.goto(`http://127.0.0.1:${other.address().port}/`);
    const outcome = await p.evaluate(
      (u) =>
        new Promise((resolve) => {
          const ws = new WebSocket(u);
          ws.onopen = () => resolve("open");
          ws.onerror = () => resolve("refused");
        }),
      `ws://127.0.0.1:${host.port}/bridge?s=${s}`,
    );
    assert.equal(outcome, "refused");
    await p.close();
    other.close();
  });

  it("serves preview files of the workspace and nothing outside it", async (t) => {
    if (skip.skip) return t.skip("program not built");
    await page.goto(host.url);
    const file = path.join(host.root, "apercu.png");
    writeFileSync(file, "PNGDATA");
    const r = await page.evaluate(async (paths) => {
      const out = [];
      for (const p of paths) {
        const res = await fetch("/asset?path=" + encodeURIComponent(p));
        out.push([res.status, res.headers.get("content-type"), res.status === 200 ? await res.text() : ""]);
      }
      return out;
    }, [file, "/etc/passwd", path.join(host.root, "..", "config", "x")]);
    assert.deepEqual(r[0], [200, "image/png", "PNGDATA"]);
    assert.equal(r[1][0], 403);
    assert.equal(r[2][0], 403);
  });
});
