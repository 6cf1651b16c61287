// Two classes of one level, taught on the same weekdays, with ids that do not begin with their level
// ("6e-a", "6e-b"), through the planning, progression, generator and evaluation screens in headless
// Chromium against the browser host: each class gets its own sessions, the second one from the
// built-in default progression, a session opened from the planning screen shows its series with its
// class, a class test for "6e-a" is created and compiled with LuaLaTeX, and the reinforcement
// figures and threshold are read as the teacher reads them.
import { describe, it } from "node:test";
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot } from "./support/program.mjs";
import { ensureClassLevel, findFiles, firstStartWithLevel, useProgram, waitForValue } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");

describe("two classes of one level in the browser host", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-classes-ws-");
  let page;
  let root;
  const main = () => page.locator("main.content");
  const dialog = (name) => page.getByRole("dialog", { name });
  const notice = (text) => page.locator(".notice", { hasText: text }).first();
  const counts = () => main().getByText(/sessions planifiées, \d+ générées, \d+ compilées\./);
  const figures = async () => {
    const [, total, generated] = (await counts().textContent()).match(/(\d+) sessions planifiées, (\d+) générées/);
    return { total: Number(total), generated: Number(generated) };
  };

  async function addClass(id, label) {
    await main().getByRole("button", { name: "Ajouter une classe" }).click();
    const form = dialog("Nouvelle classe");
    await form.getByLabel("Identifiant").fill(id);
    await form.getByLabel("Libellé").fill(label);
    await form.getByLabel("Niveau").selectOption("6eme");
    await form.getByRole("button", { name: "Lun C1" }).click();
    await form.getByRole("button", { name: "Jeu C2" }).click();
    await form.getByRole("button", { name: "Enregistrer" }).click();
    await form.waitFor({ state: "detached" });
  }

  async function generateFirstPeriod() {
    await main().getByRole("tab", { name: "Génération" }).click();
    await main().getByRole("button", { name: "1 · Générer" }).click();
    await dialog(/^Simulation — /).getByRole("button", { name: "Confirmer et générer" }).click();
    const gen = dialog(/^Génération batch — /);
    await gen.getByRole("button", { name: "Générer", exact: true }).click();
    await notice("Vous pouvez maintenant compiler.").waitFor({ timeout: ceiling(90_000) });
    await gen.waitFor({ state: "detached" });
    await main().getByText(/sessions planifiées, [1-9]\d* générées/).waitFor();
  }

  it("two classes of 6eme on the same weekdays", async () => {
    ({ page, root } = s);
    await firstStartWithLevel(page, s.program.url, root, "6eme");
    await ensureClassLevel(page, "5eme");
    fs.cpSync(path.join(fixtures, "templates"), path.join(root, "inputs"), { recursive: true });
    fs.cpSync(path.join(fixtures, "ui-generator", "inputs"), path.join(root, "inputs"), { recursive: true });
    // Three templates where the default progression's first period of 6eme names them.
    const source = findFiles(path.join(root, "inputs", "6eme"), /^multiplication\.sty$/)[0];
    for (const rel of ["nombres/entiers_naturels.sty", "calcul/tables_multiplication.sty", "geometrie/droites_perpendiculaires_paralleles.sty"]) {
      fs.mkdirSync(path.dirname(path.join(root, "inputs", "6eme", rel)), { recursive: true });
      fs.copyFileSync(source, path.join(root, "inputs", "6eme", rel));
    }
    await page.keyboard.press("Control+5");
    await addClass("6e-a", "6e A");
    await addClass("6e-b", "6e B");
    await main().getByRole("heading", { name: "Classes (2)" }).waitFor();
  });

  it("each class gets all its sessions; the second from the default progression", { timeout: ceiling(240_000) }, async () => {
    await main().getByRole("button", { name: /6e A/ }).click();
    await main().getByRole("button", { name: "Configurer la progression", exact: true }).click();
    await main().getByRole("heading", { name: "Progression", exact: true }).waitFor();
    await waitForValue(main().getByLabel("Classe"), "6e-a");
    await main().getByLabel(/^multiplication/).check();
    await main().getByLabel(/^pourcentage/).check();
    await main().getByLabel(/^addition_entiers/).check();
    await main().locator('[aria-label="Simulation"] .prog-diag tbody tr').nth(2).waitFor({ timeout: ceiling(30_000) });
    await generateFirstPeriod();
    const a = await figures();
    assert.equal(a.generated, a.total, "every session of 6e A generated");

    await main().getByLabel("Classe").selectOption("6e-b");
    await main().getByRole("tab", { name: "Sélection" }).click();
    await main().getByRole("button", { name: "Progression par défaut" }).click();
    await main().getByRole("button", { name: "Pour cette période" }).click();
    await notice("Progression par défaut appliquée — 3 templates sur la période").waitFor();
    await main().getByRole("heading", { name: "Panier (3)" }).waitFor();
    await screenshot(page, "classes-1-default-progression");
    // The same class days: as many sessions, none taken for the other class's.
    await main().getByRole("tab", { name: "Génération" }).click();
    await counts().waitFor();
    assert.equal((await figures()).generated, 0, "nothing generated yet for 6e B");
    await generateFirstPeriod();
    const b = await figures();
    assert.equal(b.total, a.total);
    assert.equal(b.generated, b.total, "every session of 6e B generated");
    const sets = findFiles(root, /^database_2026_09\.json$/).flatMap((f) => Object.keys(JSON.parse(fs.readFileSync(f, "utf8"))));
    assert.ok(sets.some((id) => id.endsWith("_6e-a")) && sets.some((id) => id.endsWith("_6e-b")), sets.join(" "));
  });

  it("a session opened from the planning screen shows its series with its class", async () => {
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: /6e A/ }).click();
    await main().getByRole("tab", { name: "Sessions" }).click();
    const session = main().locator(".plan-session.generated").first();
    await session.waitFor();
    const day = (await session.textContent()).slice(0, 5);
    await session.click();
    await main().getByRole("heading", { name: "Générateur" }).waitFor();
    await main().locator(".screen-header p", { hasText: new RegExp(`^Série du ${day}/\\d{4}`) }).waitFor();
    await main().locator(".screen-header .mono", { hasText: /_6e-a$/ }).waitFor();
    await main().getByText("Lié au planning :").waitFor();
    assert.equal(await main().locator(".gen-link strong").textContent(), "6e A");
    await screenshot(page, "classes-2-session-opened");
    // Another level does not keep 6e A's link.
    await main().getByLabel("Classe").first().selectOption("5eme");
    await main().locator(".gen-link", { hasNotText: "6e A" }).waitFor();
  });

  it("a class test for 6e-a drawn, compiled, its results and the reinforcement figures", { timeout: ceiling(300_000) }, async () => {
    await page.keyboard.press("Control+4");
    await main().getByRole("button", { name: "Créer une évaluation" }).click();
    const d = dialog("Créer une évaluation");
    await d.getByLabel("Classe").selectOption("6e-a");
    await d.getByLabel("Date de début").fill("2026-09-01");
    await d.getByLabel("Date de fin").fill("2026-10-31");
    await d.getByLabel("Nombre de questions").fill("4");
    const available = d.getByText(/questions disponibles sur la période/);
    await available.waitFor();
    assert.ok(Number((await available.textContent()).match(/Environ (\d+)/)[1]) > 0);
    await d.getByRole("button", { name: "Créer l'évaluation" }).click();
    await notice("Évaluation créée avec succès").waitFor();
    await main().locator(".eval-q-text").nth(3).waitFor();
    const [file] = findFiles(root, /^eval_.*\.json$/i);
    const stored = JSON.parse(fs.readFileSync(file, "utf8"));
    assert.equal(stored.classe, "6e-a");

    await main().getByRole("button", { name: "Sujet de l'évaluation" }).click();
    const sheet = dialog("Sujet de l'évaluation");
    await sheet.getByRole("button", { name: "Compiler le sujet" }).click();
    await sheet.getByText(/^Compilé en \d+,\d s$/).waitFor({ timeout: ceiling(240_000) });
    const [pdf] = findFiles(root, /^eval_.*\.pdf$/i);
    const text = execFileSync("pdftotext", [pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
    assert.match(text, /4 questions/);
    // A plain word of each statement is on the sheet.
    for (const q of stored.questions) {
      const word = q.enonce.split("\n").filter((l) => !/^\s*(%|\\def)/.test(l)).join(" ").replace(/\\[A-Za-z]+/g, " ").split(/[^A-Za-zÀ-ÿ]+/).find((w) => w.length >= 5);
      if (word) assert.ok(text.includes(word), `"${word}" on the sheet`);
    }
    await sheet.getByRole("button", { name: "Fermer" }).click();

    // 20 pupils: the first question 20 %, the second 50 %, the others 100 %.
    await main().getByRole("button", { name: "Saisir les résultats" }).click();
    const r = dialog("Saisie des résultats");
    await r.getByLabel("Nombre de participants").fill("20");
    for (const [i, [ok, ko]] of [[4, 16], [10, 10], [20, 0], [20, 0]].entries()) {
      await r.getByLabel(`Réussi question ${i + 1}`).fill(String(ok));
      await r.getByLabel(`Échec question ${i + 1}`).fill(String(ko));
    }
    await r.getByRole("button", { name: "Enregistrer les résultats" }).click();
    await notice("Résultats sauvegardés").waitFor();

    await main().getByRole("tab", { name: "Renforcement" }).click();
    await main().getByLabel("Classe à renforcer").selectOption("6e-a");
    const weak = main().locator(".eval-weak li");
    await weak.first().waitFor({ timeout: ceiling(20_000) });
    // One unit: the rate printed beside the back end's failure rate, and the default threshold of 40 %.
    assert.equal(await weak.count(), 1);
    assert.equal(await weak.first().locator(".eval-rate").textContent(), "20%");
    assert.match(await weak.first().textContent(), /\(80%\)/);
    await main().getByText("1 faible", { exact: true }).waitFor();
    await main().getByLabel("Seuil de faiblesse").selectOption("60");
    await main().getByText("2 faibles", { exact: true }).waitFor();
    assert.deepEqual(await weak.locator(".eval-rate").allTextContents(), ["20%", "50%"]);
    await main().getByLabel("Seuil de faiblesse").selectOption("10");
    await main().getByText("Toutes les questions ont un taux de réussite supérieur à 10%.").waitFor();
    await screenshot(page, "classes-3-reinforcement");
  });
});
