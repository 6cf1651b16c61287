// The first compile of a new teacher and in a new workspace, through the page's bridge (see first_compile.sh).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../ui/e2e/lib/chromium.mjs";
import { installBridge } from "../ui/e2e/lib/bridge-script.mjs";
import { startBrowserHost } from "../ui/e2e/lib/program.mjs";
import { findFiles } from "../ui/e2e/support/workspace.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const texmf = path.resolve(here, "..", "resources", "texmf");
const pairs = Number(process.env.VZ_BENCH_PAIRS ?? "6");
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fresh = (prefix) => fs.mkdtempSync(path.join(os.tmpdir(), prefix));
const questions = [
  ["Fractions", "Combien font $\\dfrac{1}{2} + \\dfrac{1}{4}$ ?", "$\\dfrac{3}{4}$"],
  ["Calcul", "Calculer $12 \\times 7$.", "$84$"],
  ["Algèbre", "Développer $3(x + 2)$.", "$3x + 6$"],
].map(([theme, enonce, reponse]) => ({ theme, enonce, reponse, details: "", prompt: "" }));

// Bare lualatex on the .tex file the compile wrote: the same arguments and TEXINPUTS, TeX's own
// caches under `home` (an empty one: TeX builds its font names and caches, as for a new account).
function bare(tex, home) {
  const out = fresh("vz-first-bare-out-");
  const t0 = performance.now();
  const r = spawnSync("lualatex", ["-interaction=nonstopmode", "-no-shell-escape", `-output-directory=${out}`, tex], {
    cwd: out,
    stdio: "ignore",
    // TeX's cache where a teacher's account has it (root could write the system's own tree).
    env: {
      PATH: process.env.PATH,
      HOME: home,
      TEXMFVAR: path.join(home, ".texlive", "texmf-var"),
      TEXMFCACHE: path.join(home, ".texlive", "texmf-var"),
      TEXINPUTS: `:${texmf}//:`,
      max_print_line: "10000",
    },
  });
  const ms = performance.now() - t0;
  fs.rmSync(out, { recursive: true, force: true });
  if (r.status !== 0) throw new Error(`bare lualatex failed on ${tex}`);
  return ms;
}

// One program started afresh; the compile of the page's generator through the bridge, timed from
// the call to the answer. `cache`: the program's XDG_CACHE_HOME (none: under its fresh HOME).
async function ours(browser, cache, compiles = 1) {
  const program = await startBrowserHost({ env: cache ? { XDG_CACHE_HOME: cache } : {}, timeoutMs: 60_000 });
  const page = await browser.newPage();
  try {
    await page.goto(program.url);
    await installBridge(page);
    const base = path.join(program.root, "generated");
    const args = {
      questionSet: { classe: "5A", date: "15_03_2025", questions },
      generatedBase: base,
      lualatexPath: "",
      openAfter: false,
      compressPdf: true,
      templateHeaders: [],
    };
    const times = [];
    for (let k = 0; k < compiles; ++k) {
      // Each compile a series of its own date (the second and third of a new teacher's day).
      const a = { ...args, questionSet: { ...args.questionSet, date: `${15 + k}_03_2025` } };
      const { ms, ok } = await page.evaluate(async (a) => {
        const t0 = performance.now();
        const r = await window.__vzBridge.invoke("compile_question_set", a);
        return { ms: performance.now() - t0, ok: r && r.success === true };
      }, a);
      if (!ok) throw new Error("the compile failed");
      times.push(ms);
    }
    const ms = times[0];
    const [tex] = findFiles(base, /\.tex$/);
    const kept = path.join(fresh("vz-first-tex-"), "serie.tex");
    fs.copyFileSync(tex, kept);
    return { ms, times, tex: kept };
  } finally {
    await page.close();
    await program.stop();
  }
}

async function measure(browser, name, { cache, bareHome, target }) {
  const mine = [], bares = [];
  for (let k = 0; k < pairs; ++k) {
    // Pairs alternate their order; the .tex of the bare run is the one the program wrote (the
    // first pair's bare run goes second).
    const oursFirst = k % 2 === 0;
    let tex = null;
    const runOurs = async () => {
      const r = await ours(browser, cache?.());
      mine.push(r.ms);
      tex = r.tex;
    };
    const runBare = () => bares.push(bare(tex ?? lastTex, bareHome()));
    if (oursFirst) {
      await runOurs();
      runBare();
    } else {
      runBare();
      await runOurs();
    }
    lastTex = tex;
  }
  const m = median(mine), b = median(bares);
  const perPair = median(mine.map((x, k) => x / bares[k]));
  console.log(
    `${name}: ${m.toFixed(0)} ms, bare lualatex ${b.toFixed(0)} ms (medians of ${pairs} alternating pairs, load ${os.loadavg().map((x) => x.toFixed(1)).join(" ")}), ` +
      `ratio ${(m / b).toFixed(3)}, median of the pairs' ratios ${perPair.toFixed(3)}${target ? ` (target <= ${target})` : ""}`,
  );
  console.log(`  ours ${mine.map((x) => x.toFixed(0)).join(" ")} ms; bare ${bares.map((x) => x.toFixed(0)).join(" ")} ms`);
}

// A new teacher's second and third compiles, right after the first (the font warm-up still
// running), against bare lualatex's own second and third runs on a new home; compile by compile.
async function laterCompiles(browser) {
  const mine = [[], []], bares = [[], []];
  for (let k = 0; k < pairs; ++k) {
    const runOurs = async () => {
      const r = await ours(browser, emptyHome(), 3);
      mine[0].push(r.times[1]);
      mine[1].push(r.times[2]);
      lastTex = r.tex;
    };
    const runBare = () => {
      const home = emptyHome();
      bare(lastTex, home);
      for (const n of [0, 1]) bares[n].push(bare(lastTex, home));
    };
    if (k % 2 === 0 || !lastTex) {
      await runOurs();
      runBare();
    } else {
      runBare();
      await runOurs();
    }
  }
  const load = os.loadavg().map((x) => x.toFixed(1)).join(" ");
  ["second", "third"].forEach((name, n) => {
    const m = median(mine[n]), b = median(bares[n]);
    const perPair = median(mine[n].map((x, k) => x / bares[n][k]));
    console.log(
      `${name} compile of a new user: ${m.toFixed(0)} ms, bare lualatex's own ${name} run on a new home ${b.toFixed(0)} ms ` +
        `(medians of ${pairs} alternating pairs, load ${load}), median of the pairs' ratios ${perPair.toFixed(3)} (target <= 1.15)`,
    );
    console.log(`  ours ${mine[n].map((x) => x.toFixed(0)).join(" ")} ms; bare ${bares[n].map((x) => x.toFixed(0)).join(" ")} ms`);
  });
}

let lastTex = null;
const browser = await launchChromium();
const warmCache = fresh("vz-first-cache-");
const warmHome = fresh("vz-first-warm-home-");
const homes = [];
const emptyHome = () => {
  const h = fresh("vz-first-home-");
  homes.push(h);
  return h;
};
try {
  // VZ_BENCH_ONLY=later: only the second and third compiles.
  await laterCompiles(browser);
  if (process.env.VZ_BENCH_ONLY !== "later") await firstCompiles(browser);
} finally {
  await browser.close();
  for (const d of [warmCache, warmHome, ...homes]) fs.rmSync(d, { recursive: true, force: true });
}

async function firstCompiles(browser) {
  await measure(browser, "first compile of a new user (fresh home and font cache)", {
    cache: () => emptyHome(),
    bareHome: emptyHome,
    target: "1.30",
  });
  // The warm side: the program's cache filled by one start (its warm-up waited for), TeX's own by one run.
  {
    const program = await startBrowserHost({ env: { XDG_CACHE_HOME: warmCache }, timeoutMs: 60_000 });
    const mark = path.join(warmCache, "vi-zaravu", "texmf-var", "vz-polices.version");
    const deadline = Date.now() + 30 * 60_000;
    while (!fs.existsSync(mark) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    await program.stop();
    if (!fs.existsSync(mark)) throw new Error("the warm-up did not end");
  }
  if (lastTex) bare(lastTex, warmHome);
  await measure(browser, "first compile in a new workspace right after start (warm font cache)", {
    cache: () => warmCache,
    bareHome: () => warmHome,
  });
}
