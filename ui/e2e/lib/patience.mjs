// How long the browser tests wait for a state before they give up: the one setting every wait's
// ceiling comes from. A test names a base ceiling (already several times what a quiet machine
// needs) and waits for `ceiling(base)`: the base times VZ_TEST_PATIENCE (a number >= 1, default 4,
// the same setting as the C++ tests'), so that a machine doing other things (a laptop, a CI runner
// beside other jobs) still passes. A ceiling is reached only when the state never comes: a passing
// test never waits for it, and no test asserts how long something took.
//
//   await notice("Compilation réussie").waitFor({ timeout: ceiling(60_000) });
//   it("compiles the period", { timeout: ceiling(300_000) }, async () => { ... });
//   await waitFor(() => fs.existsSync(pdf), "the PDF", 20_000);   (support/workspace.mjs, scaled the same way)

const DEFAULT_PATIENCE = 4;

function readPatience(text) {
  const v = Number(text);
  return text && Number.isFinite(v) && v >= 1 && v <= 1000 ? v : DEFAULT_PATIENCE;
}

/** The multiple of every base ceiling. */
export const PATIENCE = readPatience(process.env.VZ_TEST_PATIENCE);

/** `baseMs` scaled by PATIENCE (whole milliseconds). */
export function ceiling(baseMs) {
  return Math.round(baseMs * PATIENCE);
}

/** The ceiling of a wait that names none (Playwright's own default is 30 s). */
export const DEFAULT_WAIT = ceiling(30_000);

/** Run in each page before its own scripts: the page waits PATIENCE times its declared time-outs. */
export const WAIT_SCALE_SCRIPT = `window.__vzWaitScale = ${PATIENCE};`;
