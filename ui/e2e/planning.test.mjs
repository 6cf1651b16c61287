// The planning and progression screens as a new teacher sets up the year, in headless Chromium
// against the browser host, on a temporary workspace with fixture templates: two classes with
// weekly slots, a reuse rule, a five-period progression with baskets whose simulation follows
// each change, a period generated through the bulk dialog, its retention curve, and the period
// compiled to PDF with LuaLaTeX through the compilation dialog, stopped and resumed on the way.
import { describe, it } from "node:test";
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot, keptPaths } from "./support/program.mjs";
import { findFiles, firstStartWithLevel, useProgram, waitFor, waitForValue } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");

describe("planning and progression in the browser host", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-plan-ws-");
  let page;
  let root;

  const main = () => page.locator("main.content");
  const dialog = (name) => page.getByRole("dialog", { name });
  const notice = (text) => page.locator(".notice", { hasText: text }).first();
  const planning = () => {
    const [file] = findFiles(root, /^planning\.json$/);
    return file ? JSON.parse(fs.readFileSync(file, "utf8")) : null;
  };


  it("a new workspace with the class level and the fixture templates", async () => {
    ({ page, root } = s);
    await firstStartWithLevel(page, s.program.url, root, "6eme");
    fs.cpSync(path.join(fixtures, "templates"), path.join(root, "inputs"), { recursive: true });
    fs.cpSync(path.join(fixtures, "ui-generator", "inputs"), path.join(root, "inputs"), { recursive: true });
    await page.keyboard.press("Control+5");
    await main().getByText("Aucune classe configurée").waitFor();
    await screenshot(page, "planning-1-empty");

    // The level folders of the new workspace (and its series) are not offered as classes.
    const base = (await keptPaths(s.program.home)).generatedBasePath;
    for (const level of ["6eme", "4eme"]) fs.mkdirSync(path.join(base, level, "database"), { recursive: true });
    await main().getByRole("button", { name: "Détecter les classes existantes" }).click();
    const found = dialog("Classes détectées");
    await found.getByText(/nouvelle\(s\) classe\(s\) détectée\(s\)/).waitFor();
    const offered = await found.locator(".plan-detected li").allInnerTexts();
    assert.ok(!offered.some((t) => /Dossier : (6eme|4eme)\b/.test(t)), offered.join(" | "));
    await found.getByRole("button", { name: "Annuler" }).click();
    await found.waitFor({ state: "detached" });
  });

  it("creates two classes with their weekly slots, refusing one without a level", async () => {
    await main().getByRole("button", { name: "Ajouter une classe" }).click();
    const form = dialog("Nouvelle classe");
    await form.getByLabel("Identifiant").fill("6a");
    await form.getByLabel("Libellé").fill("6e A");
    await form.getByRole("button", { name: "Enregistrer" }).click();
    await form.getByText("Le niveau est requis.").waitFor();
    assert.equal(planning()?.classes?.["6a"], undefined, "nothing written for a refused form");

    await form.getByLabel("Niveau").selectOption("6eme");
    await form.getByRole("button", { name: "Lun C1" }).click();
    await form.getByRole("button", { name: "Jeu C2" }).click();
    await screenshot(page, "planning-2-class-form");
    await form.getByRole("button", { name: "Enregistrer" }).click();
    await form.waitFor({ state: "detached" });

    await main().getByRole("button", { name: "Ajouter une classe" }).click();
    await form.getByLabel("Identifiant").fill("6b");
    await form.getByLabel("Libellé").fill("6e B");
    await form.getByLabel("Niveau").selectOption("6eme");
    await form.getByRole("radio", { name: "#ef4444" }).click();
    await form.getByRole("button", { name: "Lun C3" }).click();
    await form.getByRole("button", { name: "Enregistrer" }).click();
    await form.waitFor({ state: "detached" });

    await main().getByRole("heading", { name: "Classes (2)" }).waitFor();
    const doc = await waitFor(() => planning()?.classes?.["6b"] && planning(), "the second class on disk");
    assert.deepEqual(doc.classes["6a"].schedule, [
      { day: "lun", slot: 1 },
      { day: "jeu", slot: 2 },
    ]);
    assert.equal(doc.classes["6b"].color, "#ef4444");
    assert.match(doc.classes["6a"].validity.start, /^01_09_\d{4}$/);
    await main().getByRole("tab", { name: "Emploi du temps", selected: true }).waitFor();
    await screenshot(page, "planning-3-two-classes");

    // No progression yet: the Sessions tab says what to do, no back-end error in red.
    await main().getByRole("tab", { name: "Sessions" }).click();
    await main().getByText("ses séances apparaîtront ici une fois la progression choisie", { exact: false }).waitFor();
    assert.equal(await main().locator(".alert.error").count(), 0);
    await main().getByRole("button", { name: "Ouvrir la progression" }).waitFor();
    await main().getByRole("tab", { name: "Emploi du temps" }).click();
  });

  it("adds a reuse rule, shown on both classes", async () => {
    await main().getByRole("button", { name: "Ajouter une règle de réutilisation" }).click();
    const d = dialog("Ajouter une règle de réutilisation");
    await d.getByLabel("Cible : classe").selectOption("6b");
    // A reuse takes the source's series of the same date: 6e B's Monday from 6e A's Monday.
    await d.getByLabel("Cible : jour").selectOption("lun");
    await d.getByLabel("Cible : créneau").selectOption("3");
    await d.getByLabel("Source : classe").selectOption("6a");
    await d.getByRole("button", { name: "Ajouter", exact: true }).click();
    await d.waitFor({ state: "detached" });
    await waitFor(() => planning()?.reuse_rules?.length === 1, "the rule on disk");
    assert.deepEqual(planning().reuse_rules[0], { target_class: "6b", target_day: "lun", target_slot: 3, source_class: "6a", source_day: "lun", source_slot: 1 });
    await main().getByRole("button", { name: /6e B/ }).click();
    await main().getByText("Reçoit de").waitFor();
    await main().getByRole("button", { name: /6e A/ }).click();
    await main().getByText("Fournit à").waitFor();
    await screenshot(page, "planning-4-reuse-rule");
  });

  it("fills the baskets of a five-period progression and the simulation follows each change", async () => {
    await main().getByRole("button", { name: "Configurer la progression", exact: true }).click();
    await main().getByRole("heading", { name: "Progression", exact: true }).waitFor();
    await waitForValue(main().getByLabel("Classe"), "6a");
    const periods = main().getByRole("tablist", { name: "Périodes" }).getByRole("tab");
    await periods.nth(4).waitFor();
    assert.equal(await periods.count(), 5);

    // First period: three templates of three themes, then one more.
    await main().getByLabel(/^multiplication/).check();
    await main().getByLabel(/^pourcentage/).check();
    await main().getByLabel(/^addition_entiers/).check();
    const sim = main().locator('[aria-label="Simulation"]');
    const rows = sim.locator(".prog-diag tbody tr");
    await rows.nth(2).waitFor({ timeout: ceiling(30_000) });
    assert.equal(await rows.count(), 3);
    await sim.getByRole("img", { name: "Rétention moyenne globale" }).waitFor();
    await screenshot(page, "progression-1-simulation");
    await main().getByLabel(/^produit_entiers/).check();
    await rows.nth(3).waitFor({ timeout: ceiling(30_000) });
    await screenshot(page, "progression-2-simulation-updated");

    // One template in each of the other periods.
    for (const k of [1, 2, 3, 4]) {
      await periods.nth(k).click();
      await main().getByLabel(k % 2 ? /^multiplication/ : /^pourcentage/).check();
    }
    const saved = await waitFor(() => {
      const p = planning()?.progressions;
      const prog = p && Object.values(p)[0];
      return prog && prog.periods.length === 5 && prog.periods.every((x) => x.template_ids.length > 0) && prog;
    }, "five baskets saved");
    assert.equal(saved.periods[0].template_ids.length, 4);
    assert.ok(saved.periods[0].template_ids.every((id) => id.endsWith(".sty")));
    await periods.nth(0).click();
  });

  it("generates the first period through the bulk dialog and shows its retention curve", async () => {
    await main().getByRole("tab", { name: "Génération" }).click();
    await main().getByRole("button", { name: "1 · Générer" }).click();
    const sim = dialog(/^Simulation — /);
    await sim.getByText("Aperçu de la génération — aucune session créée").waitFor();
    await sim.getByRole("img", { name: "Rétention moyenne globale" }).waitFor({ timeout: ceiling(30_000) });
    await screenshot(page, "progression-3-simulation-dialog");
    await sim.getByRole("button", { name: "Confirmer et générer" }).click();
    const gen = dialog(/^Génération batch — /);
    await gen.getByRole("radio", { name: /^Toute la période/ }).waitFor();
    assert.equal(await gen.getByRole("radio", { name: /^Toute la période/ }).isChecked(), true);
    await screenshot(page, "progression-4-generation-dialog");
    await gen.getByRole("button", { name: "Générer", exact: true }).click();
    await notice("Vous pouvez maintenant compiler.").waitFor({ timeout: ceiling(60_000) });
    await gen.waitFor({ state: "detached" });
    assert.ok(findFiles(root, /^database_2026_09\.json$/).length > 0, "September's sessions written");

    await main().getByText(/sessions planifiées, [1-9]\d* générées/).waitFor();
    await main().getByRole("button", { name: "3 · Courbe d'oubli" }).click();
    const ret = dialog(/^Analyse de rétention — /);
    await ret.getByRole("img", { name: "Rétention moyenne globale" }).waitFor({ timeout: ceiling(30_000) });
    await ret.getByText("Templates (du moins bon au meilleur)").waitFor();
    await ret.locator(".retention-list button").first().click();
    await ret.getByRole("img", { name: /^Rétention : / }).waitFor();
    await screenshot(page, "progression-5-retention-curve");
    await ret.getByRole("button", { name: "Fermer" }).click();

    await main().getByRole("button", { name: "2 · Compiler" }).click();
    const comp = dialog(/^Compilation batch — /);
    await comp.getByText(/sessions générées sur \d+ total/).waitFor();
    assert.equal(await comp.getByRole("radio", { name: /^Continuer/ }).isChecked(), true);
    await screenshot(page, "progression-6-compilation-dialog");
    await comp.getByRole("button", { name: "Fermer" }).click();
  });

  it("shows the generated sessions by period on the planning screen", async () => {
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: /6e A/ }).click();
    await main().getByRole("tab", { name: "Sessions" }).click();
    const first = main().locator(".plan-period").first();
    await first.getByText(/^\d+\/\d+ gen\./).waitFor();
    await first.getByText("Généré").first().waitFor();
    await first.getByRole("button", { name: /^Compiler \d+ session\(s\)$/ }).click();
    const comp = dialog(/^Compilation batch — /);
    await comp.getByRole("button", { name: "Lancer la compilation" }).waitFor();
    await screenshot(page, "planning-5-sessions");
    await comp.getByRole("button", { name: "Fermer" }).click();
  });

  it("compiles the period with LuaLaTeX, stopped after the first PDF and resumed, into pdf/YYYY/MM", { timeout: ceiling(300_000) }, async () => {
    const pdfs = () => findFiles(root, /\.pdf$/).filter((f) => /[\\/]pdf[\\/]\d{4}[\\/]\d{2}[\\/]/.test(f));
    await page.keyboard.press("Control+6");
    await main().getByRole("heading", { name: "Progression", exact: true }).waitFor();
    await main().getByRole("tab", { name: "Génération" }).click();
    const countsLine = main().getByText(/sessions planifiées, [1-9]\d* générées, 0 compilées\./);
    const generated = Number((await countsLine.textContent()).match(/(\d+) générées/)[1]);
    assert.ok(generated > 4, "more sessions than LuaLaTeX runs at once, so a stop leaves some");

    await main().getByRole("button", { name: "2 · Compiler" }).click();
    const comp = dialog(/^Compilation batch — /);
    assert.equal(await comp.getByRole("radio", { name: /^Continuer/ }).isChecked(), true);
    await comp.getByRole("button", { name: "Lancer la compilation" }).click();
    await comp.getByText("En cours", { exact: true }).waitFor();
    // The first finished session, as the back end reports it.
    await comp.locator(".bulk-count", { hasText: new RegExp(`^[1-9]\\d*/${generated} · \\d+%$`) }).waitFor({ timeout: ceiling(120_000) });
    await comp.getByText(/^En cours : \d{2}\/\d{2}\/\d{4}$/).waitFor();
    // The run's time reads "42s", then "1m 05s" past a minute (a loaded machine gets there).
    await comp.getByText(/^[1-9]\d* réussis · 0 échecs · (\d+m \d{2}|\d+)s$/).waitFor();
    await screenshot(page, "progression-7-compiling");
    await comp.getByRole("button", { name: "Arrêter" }).click();
    await comp.getByText("Arrêtée", { exact: true }).waitFor();

    // The sessions already started finish; no new one starts.
    const resume = comp.getByRole("button", { name: "Reprendre" });
    await waitFor(() => resume.isEnabled(), "the stopped run to finish its started sessions", 120_000);
    const afterStop = pdfs().length;
    assert.ok(afterStop > 0 && afterStop < generated, `${afterStop} of ${generated} PDF after the stop`);
    await screenshot(page, "progression-8-stopped");

    await resume.click();
    assert.equal(await comp.getByRole("radio", { name: /^Continuer/ }).isChecked(), true);
    await comp.getByText(`Compiler les ${generated - afterStop} session(s) non compilées`).waitFor();
    await comp.getByRole("button", { name: "Lancer la compilation" }).click();
    const left = generated - afterStop;
    await notice(`Compilation terminée — ${left} ${left > 1 ? "PDF compilés" : "PDF compilé"} avec succès.`).waitFor({ timeout: ceiling(180_000) });
    await comp.waitFor({ state: "detached" });
    await main().getByText(new RegExp(`${generated} générées, ${generated} compilées\\.`)).waitFor();

    const files = pdfs();
    assert.equal(files.length, generated);
    for (const f of files) {
      const [, yyyy, mm] = f.match(/[\\/]pdf[\\/](\d{4})[\\/](\d{2})[\\/]/);
      assert.ok(path.basename(f).includes(`_${mm}_${yyyy}`), `${f} filed under its session's month`);
    }
    // One PDF read back: the class's label and the session's date as the pupils read it, and one
    // numbered question per stored one.
    const id = path.basename(files[0], ".pdf");
    const [, dd, mm, yyyy] = id.match(/_(\d{2})_(\d{2})_(\d{4})_/);
    const [db] = findFiles(root, new RegExp(`^database_${yyyy}_${mm}\\.json$`));
    const stored = JSON.parse(fs.readFileSync(db, "utf8"))[id];
    const text = execFileSync("pdftotext", [files[0], "-"], { encoding: "utf8" });
    assert.ok(text.includes(`6e A - ${dd}/${mm}/${yyyy}`), text.slice(0, 200));
    assert.ok(!text.includes(`${dd}_${mm}_${yyyy}`), text.slice(0, 200));
    const n = Object.keys(stored.questions).length;
    assert.ok(n > 0);
    for (let k = 1; k <= n; k++) assert.match(text, new RegExp(`Question ${k} - `));

    // The planning screen sees the period compiled.
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: /6e A/ }).click();
    await main().getByRole("tab", { name: "Sessions" }).click();
    const first = main().locator(".plan-period").first();
    await first.getByText(new RegExp(`^${generated}/\\d+ gen\\. — ${generated}/\\d+ comp\\.$`)).waitFor();
    await first.getByRole("button", { name: /^(Toutes les sessions sont compilées|\d+\/\d+ compilées — \d+ sans série)$/ }).waitFor();
    await screenshot(page, "planning-6-compiled");
  });

  it("a recompilation goes on while the teacher is elsewhere: its progress in the frame, its report afterwards", { timeout: ceiling(300_000) }, async () => {
    // One session gets a statement LaTeX does not know: its error must reach the report.
    const [db] = findFiles(root, /^database_2026_09\.json$/);
    const text = fs.readFileSync(db, "utf8");
    assert.match(text, /"enonce":\s*"/);
    fs.writeFileSync(db, text.replace(/"enonce":\s*"/, '"enonce": "\\\\zrmacroinconnue '));

    await page.keyboard.press("Control+6");
    await main().getByRole("tab", { name: "Génération" }).click();
    await main().getByRole("button", { name: "2 · Compiler" }).click();
    const comp = dialog(/^Compilation batch — /);
    await comp.getByRole("radio", { name: /^Tout recompiler/ }).check();
    await comp.getByRole("button", { name: "Lancer la compilation" }).click();
    await comp.getByText("En cours", { exact: true }).waitFor();

    // Another screen: the compilation shows in the frame, and counts on.
    await page.keyboard.press("Control+1");
    await page.locator('main[data-screen="dashboard"]').waitFor();
    const indicator = page.locator(".batch-indicator");
    await indicator.getByText(/^Compilation .+ · \d+\/\d+$/).waitFor();
    await indicator.getByText(/^Compilation .+ · [1-9]\d*\/\d+$/).waitFor({ timeout: ceiling(120_000) });
    await screenshot(page, "planning-7-indicator-running");
    await indicator.click();
    const live = dialog(/^Compilation batch — /);
    await live.locator(".bulk-count").waitFor();
    await live.getByRole("button", { name: "Fermer" }).click();

    // Its end is told on that screen, and its report stays at hand.
    await indicator.getByText(/^Compilation terminée · /).waitFor({ timeout: ceiling(240_000) });
    await notice("Compilation terminée").waitFor();
    await page.keyboard.press("Control+6");
    await main().getByRole("heading", { name: "Progression", exact: true }).waitFor();
    await indicator.click();
    const report = dialog(/^Compilation batch — /);
    await report.locator(".bulk-headline").waitFor();
    await report.getByText(/^(Fichiers en erreur|Compilés avec des erreurs LaTeX|Erreurs) \(\d+\)$/).waitFor();
    assert.match(await report.locator(".alert.error").first().innerText(), /\d{2}\/\d{2}\/\d{4}|zrmacroinconnue|Undefined control sequence/);
    await screenshot(page, "planning-8-report-after");
    await report.getByRole("button", { name: "Effacer le rapport" }).click();
    await indicator.waitFor({ state: "detached" });
  });
});
