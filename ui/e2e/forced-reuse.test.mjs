// "Forcer" on a class that reuses another's Mondays, in headless Chromium against the browser host:
// 6e A (6a) and 6e B (6b) of level 6eme on Mondays slot 1 and Thursdays slot 2, 6e B reusing 6e A's
// Mondays. The month file is one an earlier version wrote (no "origin" key): 6e A's five batch
// series, and 6e B's Thursday 10/12 written by hand with empty details. From Planning, 6e B's
// period is generated with "Toute la période" and "Forcer": the dialog names the hand-written
// series and keeps it, nothing is written for the reused Mondays, and the generator's history still
// marks them "Série de 6e A".
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { keptPaths, programOrSkip, screenshot } from "./support/program.mjs";
import { firstStartWithLevel, useProgram } from "./support/workspace.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");
const BASKET = ["6eme/Nombres_entiers/multiplication.sty", "6eme/Proportionnalite/pourcentage.sty", "5eme/Fractions/addition.sty", "4eme/Calcul_litteral/developpement.sty"];
const HAND = "Combien font 7 fois 8 ?";

const question = (enonce, prompt) => ({ theme: "Calcul", enonce, reponse: "r", details: "", prompt });
const batchSeries = (cls, date) => ({ classe: cls, date, questions: Object.fromEntries(BASKET.map((id, i) => [`question${i + 1}`, { ...question(`Question ${i + 1} de ${cls} le ${date}`, `template:${id}`), sty_source: id }])) });

describe("Forcer on 6e B, which reuses 6e A's Mondays", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-forced-ws-");
  let page;
  let base;
  const main = () => page.locator("main.content");
  const gen = () => page.locator('main[data-screen="generator"]');
  const dialog = (name) => page.getByRole("dialog", { name });
  const monthFile = () => path.join(base, "6eme", "database", "database_2026_12.json");
  const stored = () => JSON.parse(fs.readFileSync(monthFile(), "utf8"));

  it("a workspace whose month file an earlier version wrote", async () => {
    page = s.page;
    await firstStartWithLevel(page, s.program.url, s.root, "6eme");
    fs.cpSync(path.join(fixtures, "templates"), path.join(s.root, "inputs"), { recursive: true });
    base = (await keptPaths(s.program.home)).generatedBasePath;
    assert.ok(base, "the generated base of the workspace");
    const schedule = [{ day: "lun", slot: 1 }, { day: "jeu", slot: 2 }];
    const cls = (label, prog) => ({ label, level: "6eme", schedule, progression_id: prog, validity: { start: "01_12_2026", end: "18_12_2026" }, color: "#3b82f6" });
    const prog = (id, owner) => ({ id, class_id: owner, zone: "A", school_year: "2026-2027", periods: [{ label: "Periode 2", start: "01_12_2026", end: "18_12_2026", template_ids: BASKET, target_sessions: 0, enabled: true }] });
    fs.writeFileSync(
      path.join(base, "planning.json"),
      JSON.stringify({
        version: 2,
        classes: { "6a": cls("6e A", "prog_6a"), "6b": cls("6e B", "prog_6b") },
        reuse_rules: [{ target_class: "6b", target_day: "lun", target_slot: 1, source_class: "6a", source_day: "lun", source_slot: 1 }],
        progressions: { prog_6a: prog("prog_6a", "6a"), prog_6b: prog("prog_6b", "6b") },
      }),
    );
    const sets = {};
    for (const d of ["03", "07", "10", "14", "17"]) sets[`ZR_${d}_12_2026_6a`] = batchSeries("6a", `${d}_12_2026`);
    sets.ZR_10_12_2026_6b = { classe: "6b", date: "10_12_2026", questions: { question1: question(HAND, ""), question2: question("Ecrire 3/4 en pourcentage.", "") } };
    fs.mkdirSync(path.dirname(monthFile()), { recursive: true });
    fs.writeFileSync(monthFile(), JSON.stringify(sets, null, 2));
  });

  it("Toute la période + Forcer names the hand-written series, keeps it and leaves the Mondays 6e A's", { timeout: 120_000 }, async () => {
    const before = stored();
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: /6e B/ }).first().click();
    await main().getByRole("tab", { name: "Sessions" }).click();
    const period = main().locator(".plan-period").first();
    await period.getByRole("button", { name: "Générer 2 session(s) manquante(s)" }).click();
    const bulk = dialog(/^Génération batch — /);
    await bulk.getByRole("radio", { name: /^Toute la période/ }).check();
    await bulk.getByLabel("Forcer (régénérer les sessions existantes)").check();
    const hand = bulk.getByTestId("hand-written");
    await hand.getByText("1 série écrite ou modifiée dans le générateur : 10/12/2026. Elle est gardée.").waitFor();
    assert.equal(await hand.getByRole("checkbox").isChecked(), false, "kept unless the teacher says otherwise");
    await screenshot(page, "forced-reuse-1-dialog");
    await bulk.getByRole("button", { name: "Générer", exact: true }).click();
    await page.locator(".notice", { hasText: "2 sessions générées. Vous pouvez maintenant compiler." }).first().waitFor({ timeout: 60_000 });
    await bulk.waitFor({ state: "detached" });

    const after = stored();
    assert.deepEqual(Object.keys(after).filter((id) => id.endsWith("_6b")).sort(), ["ZR_03_12_2026_6b", "ZR_10_12_2026_6b", "ZR_17_12_2026_6b"], "nothing written for the reused Mondays");
    assert.deepEqual(after.ZR_10_12_2026_6b, before.ZR_10_12_2026_6b, "the hand-written Thursday as the teacher wrote it");
    for (const d of ["07", "14"]) assert.deepEqual(after[`ZR_${d}_12_2026_6a`], before[`ZR_${d}_12_2026_6a`]);
  });

  it("the generator's history still marks 6e B's Mondays as 6e A's series", { timeout: 60_000 }, async () => {
    await page.keyboard.press("Control+2");
    await gen().getByLabel("Classe", { exact: true }).selectOption("6eme");
    await gen().getByLabel("Classe du planning").selectOption({ label: "6e B" });
    await gen().locator(".gen-link strong", { hasText: "6e B" }).waitFor();
    const history = gen().locator('aside[aria-label="Historique"]');
    const marked = history.locator(".gen-history-entry", { has: page.locator(".tag", { hasText: "Série de 6e A" }) });
    await marked.first().waitFor({ timeout: 20_000 });
    const dates = (await marked.allInnerTexts()).map((t) => t.match(/\d{2}\/\d{2}\/\d{4}/)?.[0]).sort();
    assert.deepEqual(dates, ["07/12/2026", "14/12/2026"]);
    await screenshot(page, "forced-reuse-2-history");
  });
});
