// The dashboard painted on one, three and six school years (see dashboard_paint.sh).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "../ui/e2e/lib/chromium.mjs";
import { startBrowserHost } from "../ui/e2e/lib/program.mjs";
import { startOnWorkspace } from "../ui/e2e/support/workspace.mjs";
import { keptPaths } from "../ui/e2e/support/program.mjs";

const runs = Number(process.env.VZ_BENCH_RUNS ?? "5");
const trace = process.env.VZ_BENCH_TRACE === "1";
const yearsToRun = (process.env.VZ_BENCH_YEARS ?? "1,3,6").split(",").map(Number);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// In the page: when the frame's main element and the filled dashboard first show, in ms from the
// load event (the next animation frame after the element is in the document: it is painted then).
const MARKS = () => {
  const seen = {};
  window.__vzMarks = seen;
  const look = () => {
    for (const [name, sel] of [["frame", 'main[data-screen="dashboard"]'], ["figures", 'section[aria-label="Votre production"] .dash-counts dd']])
      if (!(name in seen) && document.querySelector(sel)) {
        seen[name] = null;
        requestAnimationFrame(() => (seen[name] = performance.now()));
      }
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true });
  // The bridge's calls: when each left and when its answer came (VZ_BENCH_TRACE prints them).
  const calls = (window.__vzCalls = []);
  const byId = new Map();
  const Socket = window.WebSocket;
  window.WebSocket = class extends Socket {
    constructor(...a) {
      super(...a);
      this.addEventListener("message", (e) => {
        try {
          const m = JSON.parse(e.data);
          const c = byId.get(m.id);
          if (c && c.answered === undefined) c.answered = performance.now();
        } catch {}
      });
    }
    send(text) {
      try {
        const m = JSON.parse(text);
        const c = { cmd: m.cmd, sent: performance.now() };
        calls.push(c);
        byId.set(m.id, c);
      } catch {}
      return super.send(text);
    }
  };
};

function redate(base) {
  // Every month file changed (older by one more second, as a sync tool would leave it).
  const t = (Date.now() - 86_400_000 - Math.floor(Math.random() * 1e6)) / 1000;
  for (const level of fs.readdirSync(base)) {
    const db = path.join(base, level, "database");
    if (!fs.existsSync(db)) continue;
    for (const f of fs.readdirSync(db)) fs.utimesSync(path.join(db, f), t, t);
  }
}

async function load(context, url) {
  const page = await context.newPage();
  await page.addInitScript(MARKS);
  await page.goto(url);
  await page.waitForFunction(() => typeof window.__vzMarks?.figures === "number", null, { timeout: 60_000 });
  const r = await page.evaluate(() => {
    const nav = performance.getEntriesByType("navigation")[0];
    const scripts = performance
      .getEntriesByType("resource")
      .filter((e) => e.initiatorType === "script" || e.name.endsWith(".js"))
      .map((e) => ({ name: e.name.replace(/^.*\//, ""), start: e.startTime, end: e.responseEnd }));
    return { load: nav.loadEventStart, frame: window.__vzMarks.frame, figures: window.__vzMarks.figures, calls: window.__vzCalls, scripts };
  });
  await page.close();
  if (trace) {
    const ms = (t) => (t === undefined ? "   -" : (t - r.load).toFixed(0).padStart(4));
    console.log(`  load event at ${r.load.toFixed(0)} ms; frame ${ms(r.frame)}, figures ${ms(r.figures)} (ms from load)`);
    for (const s of r.scripts) console.log(`  module ${ms(s.start)} → ${ms(s.end)}  ${s.name}`);
    for (const c of r.calls) console.log(`  call   ${ms(c.sent)} → ${ms(c.answered)}  ${c.cmd}`);
  }
  return { frame: r.frame - r.load, figures: r.figures - r.load, fromStart: r.figures };
}

const program = await startBrowserHost({ timeoutMs: 30_000 });
const browser = await launchChromium();
try {
  const root = path.join(program.home, "ws");
  const page = await browser.newPage();
  await startOnWorkspace(page, program.url, root);
  await page.keyboard.press("Control+1");
  await page.locator('main[data-screen="dashboard"]').waitFor();
  const base = (await keptPaths(program.home)).generatedBasePath;
  await page.close();
  if (!base) throw new Error("no generated base folder after the first start");
  for (const years of yearsToRun) {
    const made = execFileSync(process.env.VZ_FIXTURE, [base, "--years", String(years)], { encoding: "utf8" }).trim();
    const first = [], again = [];
    for (let k = 0; k < runs; ++k) {
      redate(base);
      first.push(await load(browser.context, program.url));
      again.push(await load(browser.context, program.url));
    }
    const f = (xs, key) => median(xs.map((x) => x[key])).toFixed(0);
    console.log(
      `dashboard painted, ${years} school year${years > 1 ? "s" : ""} (${made}; median of ${runs}): ` +
        `figures ${f(first, "figures")} ms after load (first load, files changed), ${f(again, "figures")} ms (again); ` +
        `anchor: empty frame ${f(first, "frame")} / ${f(again, "frame")} ms; from navigation start ${f(first, "fromStart")} / ${f(again, "fromStart")} ms ` +
        `(target < 300 ms); machine load ${os.loadavg()[0].toFixed(1)}`,
    );
  }
} finally {
  await browser.close();
  await program.stop();
}
