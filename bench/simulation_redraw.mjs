// The simulation pane redrawn after basket edits, for a basket of 200 templates (see simulation_redraw.sh).
import fs from "node:fs";
import path from "node:path";
import { launchChromium } from "../ui/e2e/lib/chromium.mjs";
import { startBrowserHost } from "../ui/e2e/lib/program.mjs";
import { firstStartWithLevel, waitForValue } from "../ui/e2e/support/workspace.mjs";
import { keptPaths } from "../ui/e2e/support/program.mjs";

const runs = Number(process.env.VZ_BENCH_RUNS ?? "7");
// VZ_BENCH_SLOWDOWN=4 runs the page's CPU four times slower (Chromium's throttling): the screen's
// rendering weighs as on a slow or busy school computer.
const slowdown = Number(process.env.VZ_BENCH_SLOWDOWN ?? "1");
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// In the page: when the simulation is asked (the bridge message sent), when a basket box is clicked,
// and when the pane's mean curve changes (the next animation frame: it is painted then).
const MARKS = () => {
  const m = { asked: [], answered: [], edits: [], drawn: [] };
  window.__vzSim = m;
  let waiting = null;  // the id of the simulation asked, until its answer arrives
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (typeof data === "string" && data.includes('"simulate_progression_batch"')) {
      m.asked.push(performance.now());
      waiting = JSON.parse(data).id;
      if (!this.__vzWatched) {
        this.__vzWatched = true;
        this.addEventListener("message", (e) => {
          if (waiting !== null && typeof e.data === "string" && e.data.startsWith(`{"id":${waiting},`)) {
            m.answered.push({ at: performance.now(), bytes: e.data.length });
            waiting = null;
          }
        });
      }
    }
    return send.call(this, data);
  };
  document.addEventListener("click", (e) => {
    if (e.target instanceof HTMLInputElement && e.target.type === "checkbox") m.edits.push(performance.now());
  }, true);
  document.addEventListener("input", (e) => {
    if (e.target instanceof HTMLInputElement && e.target.type === "range") m.edits.push(performance.now());
  }, true);
  // The pane's "Re-simuler" button is disabled while a simulation runs: it comes back in the commit
  // that draws the new analysis.
  let running = false;
  new MutationObserver(() => {
    const b = [...document.querySelectorAll('[aria-label="Simulation"] button')].find((x) => x.textContent?.includes("Re-simuler"));
    if (!b) return;
    if (b.disabled) running = true;
    else if (running && document.querySelector('[aria-label="Simulation"] path.curve')) {
      running = false;
      requestAnimationFrame(() => m.drawn.push(performance.now()));
    }
  }).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled"] });
};

const program = await startBrowserHost({ timeoutMs: 30_000 });
const browser = await launchChromium();
try {
  const root = path.join(program.home, "ws");
  const page = await browser.newPage();
  await page.addInitScript(MARKS);
  const cdp = await page.context().newCDPSession(page);
  if (slowdown > 1) await cdp.send("Emulation.setCPUThrottlingRate", { rate: slowdown });
  await firstStartWithLevel(page, program.url, root, "6eme");
  const paths = await keptPaths(program.home);
  const base = paths.generatedBasePath;
  const templates = (paths.templatesPath ?? "").trim() || paths.templatesBasePath;
  if (!base || !templates) throw new Error("no generated base or templates folder after the first start");

  // 200 templates in ten theme folders, all in the basket of one period covering the school year.
  const ids = [];
  for (let t = 0; t < 200; ++t) {
    const file = path.join(templates, "6eme", `Theme_${t % 10}`, `modele_${t}.sty`);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, "%version 1 - Court\n\\def\\a{1}\n");
    ids.push(file);
  }
  const schedule = ["lundi", "mardi", "mercredi", "jeudi", "vendredi"].map((day) => ({ day, slot: 1 }));
  const planning = {
    version: 2,
    classes: { "6A": { label: "6eme A", level: "6eme", schedule, validity: { start: "01_09_2025", end: "30_06_2026" }, progression_id: "p" } },
    reuse_rules: [],
    progressions: {
      p: {
        id: "p", class_id: "6A", zone: "A", school_year: "2025-2026",
        periods: [{ label: "Annee", start: "01_09_2025", end: "30_06_2026", template_ids: ids, target_sessions: 198, enabled: true }],
      },
    },
  };
  fs.mkdirSync(base, { recursive: true });
  fs.writeFileSync(path.join(base, "planning.json"), JSON.stringify(planning, null, 2));

  await page.reload();
  await page.locator("nav.sidebar").waitFor();
  await page.keyboard.press("Control+6");
  const main = page.locator("main.content");
  await main.getByLabel("Niveau").selectOption("6eme");
  await waitForValue(main.getByLabel("Classe"), "6A").catch(async () => main.getByLabel("Classe").selectOption("6A"));
  const sim = main.locator('[aria-label="Simulation"]');
  await sim.getByRole("img", { name: "Rétention moyenne globale" }).waitFor({ timeout: 60_000 });

  // The page's JavaScript is sampled over each series of edits: the time spent in the program's own
  // scripts (its bundle under /assets/) weighs the screen's rendering with less noise than the clock
  // under load. VZ_BENCH_PROFILE=file.cpuprofile keeps the last series' profile (DevTools opens it).
  await cdp.send("Profiler.enable");
  const f = (xs) => median(xs).toFixed(0);
  async function series(what, edit) {
    await cdp.send("Profiler.start");
    const asked = [], answered = [], bytes = [], fromEdit = [], fromAnswer = [];
    for (let k = 0; k < runs; ++k) {
      const before = await page.evaluate(() => ({ drawn: window.__vzSim.drawn.length, asked: window.__vzSim.asked.length }));
      await edit(k);
      await page.waitForFunction((b) => window.__vzSim.drawn.length > b.drawn && window.__vzSim.asked.length > b.asked, before, { timeout: 60_000 }).catch(async (e) => {
        if (process.env.VZ_BENCH_SHOT) await page.screenshot({ path: process.env.VZ_BENCH_SHOT });
        console.error(JSON.stringify(await page.evaluate(() => window.__vzSim)));
        throw e;
      });
      const r = await page.evaluate(() => {
        const m = window.__vzSim;
        const a = m.answered[m.answered.length - 1];
        return { asked: m.asked[m.asked.length - 1], answered: a.at, bytes: a.bytes, edit: m.edits[m.edits.length - 1], drawn: m.drawn[m.drawn.length - 1] };
      });
      asked.push(r.drawn - r.asked);
      answered.push(r.answered - r.asked);
      bytes.push(r.bytes);
      fromEdit.push(r.drawn - r.edit);
      fromAnswer.push(r.drawn - r.answered);
    }
    const { profile } = await cdp.send("Profiler.stop");
    if (process.env.VZ_BENCH_PROFILE) fs.writeFileSync(process.env.VZ_BENCH_PROFILE, JSON.stringify(profile));
    const own = new Set(profile.nodes.filter((n) => n.callFrame.url.includes("/assets/")).map((n) => n.id));
    const scriptMs = profile.samples.reduce((t, id, i) => t + (own.has(id) ? profile.timeDeltas[i] ?? 0 : 0), 0) / 1000 / runs;
    console.log(
      `simulation pane, 200 templates in the basket, ${what} (1 class, 5 sessions a week; median of ${runs} edits): ` +
        `curves redrawn ${f(asked)} ms after the simulation is asked (target < 150 ms); ` +
        `anchors: answer received after ${f(answered)} ms (${(median(bytes) / 1e3).toFixed(0)} KB), ` +
        `pane redrawn ${f(fromAnswer)} ms after the answer, the page's own scripts ran ${scriptMs.toFixed(0)} ms per edit, ` +
        `${f(fromEdit)} ms after the edit itself (the screen's 600 ms wait${what.includes("weight") ? "" : " and the basket's save"} included)`,
    );
  }

  console.log(`${slowdown > 1 ? `page CPU ${slowdown}× slower; ` : ""}load average ${fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  // A weight moved is simulated without a save: the stored period stays the school year.
  await series("a weight moved, period of the school year (September to June)", (k) =>
    main.getByRole("slider", { name: `Poids modele_${k}.sty`, exact: true }).fill(k % 2 ? "0.5" : "2"),
  );
  // A box ticked is saved first: the screen stores its calendar period (the first, seven weeks).
  await series("a box ticked, the calendar's first period (seven weeks)", (k) =>
    main.getByRole("checkbox", { name: `modele_${k}.sty`, exact: true }).first().click(),
  );
  if (process.env.VZ_BENCH_SHOT) await page.screenshot({ path: process.env.VZ_BENCH_SHOT });
} finally {
  await browser.close();
  await program.stop();
}
