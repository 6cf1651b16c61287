// Click to page 1 painted in headless Chromium against the browser host (see click_to_page.sh).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../ui/e2e/lib/chromium.mjs";
import { startBrowserHost } from "../ui/e2e/lib/program.mjs";
import { findFiles, firstStartWithLevel } from "../ui/e2e/support/workspace.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const texmf = path.resolve(here, "..", "resources", "texmf");
const pairs = Number(process.env.VZ_BENCH_PAIRS ?? "24");
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The processes alive now, from /proc: pid -> { parent, comm, ticks (user + system) }.
const TICK_MS = 1000 / 100;
function processTable() {
  const table = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const text = fs.readFileSync(`/proc/${d}/stat`, "utf8");
      const close = text.lastIndexOf(")");
      const f = text.slice(close + 2).split(" ");
      table.set(Number(d), { parent: Number(f[1]), comm: text.slice(text.indexOf("(") + 1, close), ticks: Number(f[11]) + Number(f[12]) });
    } catch {
      /* ended meanwhile */
    }
  }
  return table;
}
// Whether `pid` is `root` or one of its descendants in `table`.
function under(table, pid, root) {
  for (let p = pid; p !== undefined && p > 1; p = table.get(p)?.parent) if (p === root) return true;
  return false;
}

// CPU time (ms, user + system) of `root` (this script by default) and its descendants whose command
// `match`es (chromium's processes), by the process's role (chromium's --type: renderer, gpu-process,
// utility; none for the browser); alive ones only.
function cpuOf(match, root = process.pid) {
  const table = processTable();
  const by = {};
  for (const [pid, p] of table) {
    if (!match(p.comm) || !under(table, pid, root)) continue;
    let role = "browser";
    try {
      role = /--type=([\w-]+)/.exec(fs.readFileSync(`/proc/${pid}/cmdline`, "utf8"))?.[1] ?? "browser";
    } catch {
      /* ended meanwhile */
    }
    by[role] = (by[role] ?? 0) + p.ticks * TICK_MS;
  }
  return by;
}
const isChromium = (c) => c.startsWith("chrom");
const chromiumCpu = (root) => cpuOf(isChromium, root);
// The chromium processes this script started itself (each browser's main process).
const chromiumRoots = () => [...processTable()].filter(([, p]) => isChromium(p.comm) && p.parent === process.pid).map(([pid]) => pid);
const total = (by) => Object.values(by).reduce((a, b) => a + b, 0);
const minus = (a, b) => Object.fromEntries(Object.keys(a).map((k) => [k, a[k] - (b[k] ?? 0)]));

// In the page: clicks "Compiler en PDF" and resolves with the milliseconds from the click to the
// frame after page 1's new image is decoded in the document (its address changes at each compile),
// with the moments of the way there: the compile's result in the document (its answer has come) and
// page 1's image decoded.
const CLICK = () =>
  new Promise((resolve, reject) => {
    const selector = 'main[data-screen="generator"] img.gen-page[alt="Page 1"]';
    const before = document.querySelector(selector)?.src ?? null;
    let done = false;
    let answered = null;
    const look = () => {
      if (answered === null && document.querySelector('main[data-screen="generator"] .gen-result')) answered = performance.now() - start;
      const img = document.querySelector(selector);
      if (done || !img || img.src === before) return;
      done = true;
      observer.disconnect();
      img.decode().then(
        () => {
          const decoded = performance.now() - start;
          requestAnimationFrame(() => resolve({ painted: performance.now() - start, answered: answered ?? decoded, decoded }));
        },
        (e) => reject(new Error(`page 1 not decoded: ${e} (${img.src}, now ${document.querySelector(selector)?.src})`)),
      );
    };
    const observer = new MutationObserver(look);
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["src"] });
    const button = [...document.querySelectorAll('main[data-screen="generator"] button')].find((b) => b.textContent.trim() === "Compiler en PDF");
    if (!button) return reject(new Error("no compile button"));
    const start = performance.now();
    button.click();
  });

// Bare lualatex on the .tex file the compile wrote: the same arguments and TEXINPUTS, TeX's own caches.
function bare(tex, out) {
  const t0 = performance.now();
  const r = spawnSync("lualatex", ["-interaction=nonstopmode", "-no-shell-escape", `-output-directory=${out}`, tex], {
    cwd: out,
    stdio: "ignore",
    env: { ...process.env, TEXINPUTS: `:${texmf}//:`, max_print_line: "10000" },
  });
  if (r.status !== 0) throw new Error(`bare lualatex failed on ${tex}`);
  return performance.now() - t0;
}

// The program's descendants still running whose command is one of `names`.
function childrenOf(root, names) {
  const table = processTable();
  return [...table].filter(([pid, p]) => pid !== root && names.includes(p.comm) && under(table, pid, root)).map(([pid]) => pid);
}

// Until the program runs no LuaLaTeX or Ghostscript of its own and no temporary is left: the
// compression left after an answer, and the shared font cache's document that the program runs in
// the background from its start (a compile meanwhile builds the fonts it needs in its own folder,
// which bare lualatex, on TeX's warm caches, never does), never run beside the next measure.
async function quiet(folder, pid, ceilingMs = 60_000) {
  const deadline = Date.now() + ceilingMs;
  while (Date.now() < deadline && (findFiles(folder, /^\..*\.tmp-/).length > 0 || childrenOf(pid, ["lualatex", "luahbtex", "luatex", "gs"]).length > 0))
    await sleep(50);
  await sleep(300);
}

// The statistics of a list: its median, the mean of its middle half (a few pairs that met a burst of
// the machine's load move it little), its quartiles and ends.
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  const at = (s.length - 1) * q, lo = Math.floor(at), hi = Math.ceil(at);
  return s[lo] + (s[hi] - s[lo]) * (at - lo);
};
const middleMean = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const cut = Math.floor(s.length / 4);
  const mid = s.slice(cut, s.length - cut);
  return mid.reduce((a, b) => a + b, 0) / mid.length;
};
const spread = (xs, digits = 0) =>
  [0, 0.25, 0.5, 0.75, 1].map((q) => quantile(xs, q).toFixed(digits)).join(" / ");
const loads = [];
const load = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ")[0];

// One program (of the build `buildDir`) on a fresh workspace, its page in a browser of its own (a
// page behind another one in the same browser is not painted) on the generator with a series of three questions saved, in the layout VZ_BENCH_MODEL, compiled once.
async function setUp(buildDir, name) {
  process.env.VZ_BUILD_DIR = buildDir;
  const program = await startBrowserHost({ timeoutMs: 30_000 });
  const earlier = new Set(chromiumRoots());
  const browser = await launchChromium();
  // This build's browser: its CPU time is counted apart from the other build's.
  const chromium = chromiumRoots().find((pid) => !earlier.has(pid));
  const page = await browser.newPage({ viewport: { width: 1400, height: 850 } });
  const root = path.join(program.home, "ws");
  await firstStartWithLevel(page, program.url, root, "6eme");
  await page.keyboard.press("Control+2");
  const main = page.locator('main[data-screen="generator"]');
  await main.getByLabel("Classe", { exact: true }).selectOption("6eme");
  await main.getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
  const statement = main.locator(".latex-field", { has: page.locator(".latex-label", { hasText: "Énoncé" }) }).locator(".cm-content");
  for (const [n, text] of [
    [1, "Combien font $\\dfrac{1}{2} + \\dfrac{1}{4}$ ?"],
    [2, "Calculer $12 \\times 7$."],
    [3, "Développer $3(x + 2)$."],
  ]) {
    await main.getByRole("tab", { name: new RegExp(`^Q${n}\\b`) }).click();
    await statement.first().click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(text);
    await main.locator("h1").click();
  }
  await page.keyboard.press("Control+s");
  await page.locator(".notice", { hasText: "Série sauvegardée" }).first().waitFor();
  await page.waitForFunction(() => document.querySelector('main[data-screen="generator"] button') !== null);
  // VZ_BENCH_MODEL: the layout of this series, by its label in the generator's model list
  // ("Révélation", "Questionnaire"); the settings' default one otherwise.
  const model = process.env.VZ_BENCH_MODEL;
  if (model) await main.getByLabel("Modèle de cette série").selectOption({ label: model });
  // The first compile, and the program's font document begun at its start: not measured.
  await page.evaluate(CLICK);
  const [tex] = findFiles(root, /\.tex$/);
  if (!tex) throw new Error("no .tex file after the first compile");
  const pid = program.child.pid;
  await quiet(root, pid, 300_000);
  // The renderer's own counters (script, style, layout, tasks).
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  return { name, program, browser, chromium, page, root, tex, pid, cdp, metrics, clicks: [], ratios: [], clickCpu: [], renderer: [], phases: [] };
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vz-click-bare-"));
const builds = [];
try {
  // VZ_BENCH_BASELINE=<another build folder>: its program is measured in the same rounds as this
  // build's, each round one click of each and one bare run in an order that turns, so that both
  // builds meet the same load.
  const own = process.env.VZ_BUILD_DIR;
  builds.push(await setUp(own, "this build"));
  if (process.env.VZ_BENCH_BASELINE) builds.push(await setUp(path.resolve(process.env.VZ_BENCH_BASELINE), `baseline ${process.env.VZ_BENCH_BASELINE}`));
  const model = process.env.VZ_BENCH_MODEL;
  const quietAll = async () => {
    for (const b of builds) await quiet(b.root, b.pid);
  };
  const tex = builds[0].tex;
  bare(tex, scratch);

  const profileDir = process.env.VZ_BENCH_PROFILE;
  if (profileDir) {
    // One click of this build under the sampling profiler, written for chromium's devtools, with
    // the moments of the way to page 1 beside it (click.json, read by click_to_page.profile.mjs).
    const { cdp, page } = builds[0];
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
    const at = await page.evaluate(CLICK);
    const { profile } = await cdp.send("Profiler.stop");
    fs.mkdirSync(profileDir, { recursive: true });
    fs.writeFileSync(path.join(profileDir, "click.cpuprofile"), JSON.stringify(profile));
    fs.writeFileSync(path.join(profileDir, "click.json"), JSON.stringify(at));
    await quietAll();
    // And one click under chromium's tracing (the renderer's tasks, painting, image decoding).
    const events = [];
    cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
    const complete = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
    await cdp.send("Tracing.start", {
      categories: "devtools.timeline,disabled-by-default-devtools.timeline,v8,blink,cc,gpu,loading,toplevel",
      transferMode: "ReportEvents",
    });
    await page.evaluate(CLICK);
    await cdp.send("Tracing.end");
    await complete;
    fs.writeFileSync(path.join(profileDir, "click.trace.json"), JSON.stringify({ traceEvents: events }));
    await quietAll();
  }

  // The orders a round's measures take, in turn: with one build the two orders alternate (a warm
  // or cold moment favours neither); with a baseline, the six orders of the three measures.
  const kinds = ["bare", ...builds.map((_, i) => i)];
  const orders = [];
  const permute = (done, left) => (left.length === 0 ? orders.push(done) : left.forEach((x, i) => permute([...done, x], left.filter((_, j) => j !== i))));
  permute([], kinds);
  if (builds.length === 1) orders.reverse();
  const bares = [], bareCpu = [];
  for (const b of builds) b.logFrom = b.program.output().stdout.length;
  for (let k = 0; k < pairs; ++k) {
    const round = {};
    for (const kind of orders[k % orders.length]) {
      if (kind === "bare") {
        const cpu0 = chromiumCpu(builds[0].chromium);
        round.bare = bare(tex, scratch);
        bareCpu.push(minus(chromiumCpu(builds[0].chromium), cpu0));
      } else {
        const b = builds[kind];
        const cpu0 = chromiumCpu(b.chromium);
        const m0 = await b.metrics();
        const at = await b.page.evaluate(CLICK).catch((e) => {
          throw new Error(`${b.name}, round ${k + 1}: ${e.message}`);
        });
        round[kind] = at.painted;
        b.clicks.push(at.painted);
        b.phases.push(at);
        const m1 = await b.metrics();
        b.clickCpu.push(minus(chromiumCpu(b.chromium), cpu0));
        const d = (n) => (m1[n] - m0[n]) * 1000;
        b.renderer.push({ task: d("TaskDuration"), script: d("ScriptDuration"), style: d("RecalcStyleDuration"), layout: d("LayoutDuration") });
      }
      loads.push(Number(load()));
      await quietAll();
    }
    bares.push(round.bare);
    builds.forEach((b, i) => b.ratios.push(round[i] / round.bare));
  }
  const b = median(bares);
  console.log(
    `click to page 1 painted in chromium (${model || "settings' defaults"}, compression on), ${pairs} rounds, load ${quantile(loads, 0).toFixed(1)}-${quantile(loads, 1).toFixed(1)} ` +
      `(median ${median(loads).toFixed(1)}); bare lualatex on the same .tex: median ${b.toFixed(0)} ms, spread (min / q1 / median / q3 / max) ${spread(bares)} ms; cores ${process.env.VZ_BENCH_CPUS ?? "all"}`,
  );
  const roles = (list) =>
    [...new Set(list.flatMap(Object.keys))].map((k) => `${k} ${median(list.map((by) => by[k] ?? 0)).toFixed(0)}`).join(", ");
  console.log(`  this build's chromium CPU during a bare run ${median(bareCpu.map(total)).toFixed(0)} ms (${roles(bareCpu)})`);
  for (const build of builds) {
    const c = median(build.clicks);
    // The ratio of each round's click to its own bare run (the closest in time), summed up by its
    // median and by the mean of its middle half; target <= 1.10.
    console.log(
      `${build.name}: click ${c.toFixed(0)} ms (median), ratio of the medians ${(c / b).toFixed(3)}; the rounds' ratios: median ${median(build.ratios).toFixed(3)}, ` +
        `mean of the middle half ${middleMean(build.ratios).toFixed(3)}, spread ${spread(build.ratios, 3)} (target <= 1.10)`,
    );
    const r = (key) => median(build.renderer.map((m) => m[key])).toFixed(0);
    console.log(
      `  its chromium's CPU during a click ${median(build.clickCpu.map(total)).toFixed(0)} ms (median; ${roles(build.clickCpu)}); ` +
        `renderer main thread per click: tasks ${r("task")} ms, script ${r("script")} ms, style ${r("style")} ms, layout ${r("layout")} ms`,
    );
    // Where a click's time goes: until the compile's answer is in the document, then page 1's image
    // decoded, then the frame that paints it (medians).
    const list = build.phases;
    const a = median(list.map((p) => p.answered)), d = median(list.map((p) => p.decoded - p.answered)), f = median(list.map((p) => p.painted - p.decoded));
    console.log(`  a click: answer in the document ${a.toFixed(0)} ms (${(a - b).toFixed(0)} ms past the bare run's median), page 1 decoded +${d.toFixed(0)} ms, painted +${f.toFixed(0)} ms`);
    // The program's own LuaLaTeX runs as its log times them (its compiles of the measured rounds,
    // the last ones), and the fonts it handed to the shared cache after a compile.
    const log = build.program.output().stdout.slice(build.logFrom);
    const runs = [...log.matchAll(/Compilation reussie en ([\d.]+)(ms|s)\b/g)].map((m) => Number(m[1]) * (m[2] === "s" ? 1000 : 1));
    const learnt = [...log.matchAll(/Ajout de (\d+) police/g)].length;
    if (runs.length > 0)
      console.log(
        `  its LuaLaTeX runs (its log): median ${median(runs).toFixed(0)} ms, spread ${spread(runs)} ms, against the bare run of their round: median ${median(runs.map((x, k) => x / bares[k])).toFixed(3)}; ` +
          `fonts added to the shared cache after ${learnt} of them`,
      );
    // One run a click: what the program and the page add to their LuaLaTeX run, click by click (the
    // load that slows a LuaLaTeX run cancels out): before the answer, and from the answer to page 1 painted.
    if (runs.length === list.length) {
      const before = list.map((p, k) => p.answered - runs[k]), after = list.map((p) => p.painted - p.answered);
      console.log(
        `  added to its LuaLaTeX run: to the answer in the document median ${median(before).toFixed(0)} ms (spread ${spread(before)}), then to page 1 painted ${median(after).toFixed(0)} ms (spread ${spread(after)}); ` +
          `the click against its own run: median ${median(list.map((p, k) => p.painted / runs[k])).toFixed(3)}`,
      );
    }
    // Page 1 as the last click drew and showed it: its image's pixels, the box it is shown in, the screen's pixel ratio.
    const sizes = await build.page.evaluate(() => {
      const img = document.querySelector('main[data-screen="generator"] img.gen-page[alt="Page 1"]');
      return { natural: `${img.naturalWidth} x ${img.naturalHeight}`, shown: `${img.clientWidth} x ${img.clientHeight}`, ratio: devicePixelRatio };
    });
    console.log(`  page 1 drawn ${sizes.natural} pixels, shown ${sizes.shown} at a pixel ratio of ${sizes.ratio}`);
    console.log(`  clicks ${build.clicks.map((x) => x.toFixed(0)).join(" ")} ms`);
    if (runs.length > 0) console.log(`  its LuaLaTeX runs ${runs.map((x) => x.toFixed(0)).join(" ")} ms`);
    // VZ_BENCH_LOG=<file>: the program's log of the measured rounds, for a look at what ran beside them.
    if (process.env.VZ_BENCH_LOG) fs.writeFileSync(`${process.env.VZ_BENCH_LOG}.${builds.indexOf(build)}`, log);
  }
  console.log(`  bare ${bares.map((x) => x.toFixed(0)).join(" ")} ms`);
  if (builds.length > 1) {
    // This build's click against the baseline's in each round, the two closest in time.
    const against = builds[0].clicks.map((x, k) => x / builds[1].clicks[k]);
    console.log(
      `this build against the baseline, round by round: median ${median(against).toFixed(3)}, mean of the middle half ${middleMean(against).toFixed(3)}, spread ${spread(against, 3)}`,
    );
  }
} finally {
  for (const b of builds) {
    await b.browser.close();
    await b.program.stop();
  }
  fs.rmSync(scratch, { recursive: true, force: true });
}
