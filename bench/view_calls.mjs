// The page's views at one, three and six school years (see view_calls.sh).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "../ui/e2e/lib/chromium.mjs";
import { startBrowserHost } from "../ui/e2e/lib/program.mjs";
import { startOnWorkspace } from "../ui/e2e/support/workspace.mjs";
import { keptPaths } from "../ui/e2e/support/program.mjs";

const runs = Number(process.env.VZ_BENCH_RUNS ?? "7");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Every month file's bytes changed (a line end added after its object: the same series), and the
// file dated back as a sync tool leaves it: every view must read and parse them all again.
function rewrite(base) {
  const t = (Date.now() - 86_400_000 - Math.floor(Math.random() * 1e6)) / 1000;
  for (const level of fs.readdirSync(base)) {
    const db = path.join(base, level, "database");
    if (!fs.existsSync(db)) continue;
    for (const f of fs.readdirSync(db)) {
      const file = path.join(db, f);
      fs.appendFileSync(file, "\n");
      fs.utimesSync(file, t, t);
    }
  }
}

function redate(base) {
  // Every month file changed, as a sync tool would leave it: the heavy reads read them again.
  const t = (Date.now() - 86_400_000 - Math.floor(Math.random() * 1e6)) / 1000;
  for (const level of fs.readdirSync(base)) {
    const db = path.join(base, level, "database");
    if (!fs.existsSync(db)) continue;
    for (const f of fs.readdirSync(db)) fs.utimesSync(path.join(db, f), t, t);
  }
}

// In the page: the class's history as one call, or month by month as the page once asked it; ms.
async function history(page, base, classe, oneCall) {
  return page.evaluate(
    ([base, classe, oneCall]) =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`ws://${location.host}/bridge`);
        let id = 8_100_000;
        const waiting = new Map();
        const ask = (cmd, args) =>
          new Promise((res, rej) => {
            waiting.set(++id, [res, rej]);
            ws.send(JSON.stringify({ id, cmd, args }));
          });
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          const w = waiting.get(m.id);
          if (!w) return;
          waiting.delete(m.id);
          m.ok ? w[0](m.value) : w[1](new Error(JSON.stringify(m.error)));
        };
        ws.onerror = () => reject(new Error("bridge socket failed"));
        ws.onopen = async () => {
          try {
            const t0 = performance.now();
            let count = 0;
            let answer;
            if (oneCall) {
              answer = await ask("list_class_history", { generatedBase: base, classe });
              count = answer.items.length;
            }
            else {
              const args = { generatedBase: base, classe };
              for (const y of (await ask("list_available_dates", args)).items)
                for (const m of (await ask("list_available_dates", { ...args, year: y.year })).items)
                  count += (await ask("list_available_dates", { ...args, year: y.year, month: m.month })).items.length;
            }
            const ms = performance.now() - t0;
            ws.close();
            resolve({ ms, count, answer });
          } catch (e) {
            reject(e);
          }
        };
      }),
    [base, classe, oneCall],
  );
}

// In the page: one bridge socket; sends `calls` together and answers each one's wait in ms.
async function send(page, calls) {
  return page.evaluate(
    (calls) =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`ws://${location.host}/bridge`);
        const sent = new Map(), waits = {};
        ws.onerror = () => reject(new Error("bridge socket failed"));
        ws.onopen = () => {
          calls.forEach(([cmd, args], k) => {
            const id = 8_000_000 + k;
            sent.set(id, [cmd, performance.now()]);
            ws.send(JSON.stringify({ id, cmd, args }));
          });
        };
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          const s = sent.get(m.id);
          if (!s) return;
          if (!m.ok) return reject(new Error(`${s[0]}: ${JSON.stringify(m.error)}`));
          waits[s[0]] = performance.now() - s[1];
          if (Object.keys(waits).length === calls.length) (ws.close(), resolve(waits));
        };
      }),
    calls,
  );
}

// In the page: one call alone; its wait in ms and its answer.
async function callAlone(page, cmd, args) {
  return page.evaluate(
    ([cmd, args]) =>
      new Promise((resolve, reject) => {
        const ws = new WebSocket(`ws://${location.host}/bridge`);
        ws.onerror = () => reject(new Error("bridge socket failed"));
        let t0;
        ws.onopen = () => {
          t0 = performance.now();
          ws.send(JSON.stringify({ id: 8_200_000, cmd, args }));
        };
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          if (m.id !== 8_200_000) return;
          const ms = performance.now() - t0;
          ws.close();
          m.ok ? resolve({ ms, value: m.value }) : reject(new Error(`${cmd}: ${JSON.stringify(m.error)}`));
        };
      }),
    [cmd, args],
  );
}

const program = await startBrowserHost({ timeoutMs: 30_000 });
const browser = await launchChromium();
try {
  const root = path.join(program.home, "ws");
  const page = await browser.newPage();
  await startOnWorkspace(page, program.url, root);
  const base = (await keptPaths(program.home)).generatedBasePath;
  if (!base) throw new Error("no generated base folder after the first start");
  const heavy = [
    ["get_dashboard_stats", { generatedBase: base }],
    ["get_recent_series", { generatedBase: base, count: 5, classIds: [] }],
  ];
  const trivial = [
    ["get_publish_queue", {}],
    ["get_default_paths", {}],
  ];
  console.log(`load ${os.loadavg()[0].toFixed(1)}`);
  for (const years of [1, 3, 6]) {
    const made = execFileSync(process.env.VZ_FIXTURE, [base, "--years", String(years)], { encoding: "utf8" }).trim();
    // Each view alone, warm, with its month files re-dated (same bytes), and with their bytes changed;
    // the anchor, a trivial command alone, in the same run. Their answers must not depend on it.
    const views = ["get_dashboard_stats", "get_planning_status"];
    const timed = Object.fromEntries(views.map((v) => [v, { warm: [], redated: [], changed: [] }]));
    const anchor = [];
    const answers = {};
    for (let k = 0; k < runs; ++k)
      for (const v of views) {
        const args = { generatedBase: base };
        for (const [how, before] of [["changed", rewrite], ["redated", redate], ["warm", null]]) {
          if (before) before(base);
          const { ms, value } = await callAlone(page, v, args);
          timed[v][how].push(ms);
          const text = JSON.stringify(value);
          if ((answers[v] ??= text) !== text) throw new Error(`${v}: the ${how} answer differs from the first`);
        }
        anchor.push(Math.max(...Object.values(await send(page, trivial))));
      }
    if (process.env.VZ_BENCH_ANSWERS)
      for (const v of views) fs.writeFileSync(path.join(process.env.VZ_BENCH_ANSWERS, `${v}-${years}.json`), answers[v]);
    const fig = (v) =>
      `${v} cold ${median(timed[v].changed).toFixed(1)} ms (re-dated only ${median(timed[v].redated).toFixed(1)} ms), ` +
      `warm ${median(timed[v].warm).toFixed(1)} ms`;
    console.log(
      `cold views, ${years} school year${years > 1 ? "s" : ""} (load ${os.loadavg()[0].toFixed(1)}; median of ${runs}): ` +
        `${views.map(fig).join("; ")}; anchor: a trivial command ${median(anchor).toFixed(1)} ms (target: cold ≤ 100 ms)`,
    );
    if (process.env.VZ_BENCH_COLD_ONLY) continue; // only the line above
    const beside = [], alone = [], heavyMs = [];
    for (let k = 0; k < runs; ++k) {
      redate(base);
      const w = await send(page, [...heavy, ...trivial]);
      beside.push(Math.max(w.get_publish_queue, w.get_default_paths));
      heavyMs.push(Math.max(w.get_dashboard_stats, w.get_recent_series));
      const a = await send(page, trivial);
      alone.push(Math.max(a.get_publish_queue, a.get_default_paths));
    }
    const first = await history(page, base, "6A", true); // warm: the month files read once
    // VZ_BENCH_ANSWERS=<folder>: the history's answer is kept there, to compare two builds' answers.
    if (process.env.VZ_BENCH_ANSWERS)
      fs.writeFileSync(path.join(process.env.VZ_BENCH_ANSWERS, `history-${years}.json`), JSON.stringify(first.answer));
    const one = [], chain = [];
    let series = 0;
    for (let k = 0; k < runs; ++k) {
      const h = await history(page, base, "6A", true);
      const c = await history(page, base, "6A", false);
      if (h.count !== c.count) throw new Error(`history: ${h.count} series in one call, ${c.count} month by month`);
      series = h.count;
      one.push(h.ms);
      chain.push(c.ms);
    }
    console.log(
      `history of a class, ${years} school year${years > 1 ? "s" : ""} (${series} series; warm, median of ${runs}): ` +
        `one call ${median(one).toFixed(1)} ms; anchor: month by month ${median(chain).toFixed(1)} ms (target ≤ 20 ms at six years)`,
    );
    console.log(
      `trivial command beside the dashboard's reads, ${years} school year${years > 1 ? "s" : ""} (${made}; median of ${runs}): ` +
        `${median(beside).toFixed(1)} ms; anchor: the same alone ${median(alone).toFixed(1)} ms; ` +
        `the heavy reads took ${median(heavyMs).toFixed(0)} ms (target: trivial ≤ 10 ms)`,
    );
  }
  await page.close();
} finally {
  await browser.close();
  await program.stop();
}
