// The simulation pane redrawn after basket edits, for a year-long basket (see simulation_redraw.sh).
import fs from "node:fs";
import path from "node:path";
import { launchChromium } from "../ui/e2e/lib/chromium.mjs";
import { startBrowserHost } from "../ui/e2e/lib/program.mjs";
import { firstStartWithLevel, waitForValue } from "../ui/e2e/support/workspace.mjs";

const runs = Number(process.env.VZ_BENCH_RUNS ?? "7");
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
  await firstStartWithLevel(page, program.url, root, "6eme");
  const paths = await page.evaluate(() => JSON.parse(localStorage.getItem("vizaravu-paths") ?? "{}"));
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

  const asked = [], answered = [], bytes = [], fromEdit = [];
  for (let k = 0; k < runs; ++k) {
    const before = await page.evaluate(() => ({ drawn: window.__vzSim.drawn.length, asked: window.__vzSim.asked.length }));
    // Takes one template out of the basket (or puts it back): the curve changes.
    await main.getByRole("checkbox", { name: `modele_${k}.sty`, exact: true }).first().click();
    await page.waitForFunction((b) => window.__vzSim.drawn.length > b.drawn && window.__vzSim.asked.length > b.asked, before, { timeout: 60_000 }).catch(async (e) => {
      if (process.env.VZ_BENCH_SHOT) await page.screenshot({ path: process.env.VZ_BENCH_SHOT });
      console.error(JSON.stringify(await page.evaluate(() => window.__vzSim)));
      throw e;
    });
    const r = await page.evaluate((b) => {
      const m = window.__vzSim;
      const a = m.answered[m.answered.length - 1];
      return { asked: m.asked[m.asked.length - 1], answered: a.at, bytes: a.bytes, edit: m.edits[m.edits.length - 1], drawn: m.drawn[m.drawn.length - 1] };
    }, before);
    asked.push(r.drawn - r.asked);
    answered.push(r.answered - r.asked);
    bytes.push(r.bytes);
    fromEdit.push(r.drawn - r.edit);
  }
  const f = (xs) => median(xs).toFixed(0);
  console.log(
    `simulation pane, 200 templates in the first period's basket (1 class, 5 sessions a week; median of ${runs} basket edits): ` +
      `curves redrawn ${f(asked)} ms after the simulation is asked (target < 150 ms); ` +
      `anchors: answer received after ${f(answered)} ms (${(median(bytes) / 1e3).toFixed(0)} KB), ` +
      `${f(fromEdit)} ms after the edit itself (the screen's 600 ms wait and the basket's save included)`,
  );
} finally {
  await browser.close();
  await program.stop();
}
