// Reads one click's CPU profile written by click_to_page.sh (VZ_BENCH_PROFILE=<dir>): the page's
// self time by function, before and after the compile's answer came into the document (the moment
// the benchmark wrote beside the profile, click.json), the heaviest first.
//   node bench/click_to_page.profile.mjs <dir> [rows]
import fs from "node:fs";
import path from "node:path";

const dir = process.argv[2];
const rows = Number(process.argv[3] ?? "25");
if (!dir) {
  console.error("usage: node bench/click_to_page.profile.mjs <profile dir> [rows]");
  process.exit(2);
}
const profile = JSON.parse(fs.readFileSync(path.join(dir, "click.cpuprofile"), "utf8"));
const at = fs.existsSync(path.join(dir, "click.json")) ? JSON.parse(fs.readFileSync(path.join(dir, "click.json"), "utf8")) : null;
// The answer, in microseconds from the profile's start (the profiler starts just before the click).
const split = at ? at.answered * 1000 : Infinity;

const nodes = new Map(profile.nodes.map((n) => [n.id, n]));
const label = (n) => {
  const f = n.callFrame;
  const file = f.url ? f.url.split("/").pop().split("?")[0] : "";
  return `${f.functionName || "(anonymous)"}${file ? ` ${file}:${f.lineNumber + 1}` : ""}`;
};
const before = new Map(), after = new Map();
let t = profile.startTime;
let busyBefore = 0, busyAfter = 0;
for (let k = 0; k < profile.samples.length; ++k) {
  t += profile.timeDeltas[k];
  const dt = profile.timeDeltas[k + 1] ?? 0;
  const n = nodes.get(profile.samples[k]);
  const name = label(n);
  if (n.callFrame.functionName === "(idle)") continue;
  const bucket = t - profile.startTime < split ? before : after;
  bucket.set(name, (bucket.get(name) ?? 0) + dt);
  if (bucket === before) busyBefore += dt;
  else busyAfter += dt;
}
const ms = (us) => (us / 1000).toFixed(1);
for (const [title, m, busy] of [
  ["before the answer", before, busyBefore],
  ["after the answer", after, busyAfter],
]) {
  console.log(`${title}: ${ms(busy)} ms not idle`);
  for (const [name, us] of [...m].sort((a, b) => b[1] - a[1]).slice(0, rows)) console.log(`  ${ms(us).padStart(7)} ms  ${name}`);
}
if (at) console.log(`click: ${JSON.stringify(at)}`);
