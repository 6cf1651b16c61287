// A new teacher's road in headless Chromium against the browser host, with the real LuaLaTeX: a
// fresh workspace, class "4a" of level 4eme saved in the planning, a series written and compiled
// in the generator for one of its sessions, then the period generated from Planning › Sessions.
// The hand-made series is still the session's series: the generator opens it with its pages, the
// session shows it compiled, and the batch wrote no second series for that date.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot, keptPaths } from "./support/program.mjs";
import { findFiles, firstStartWithLevel, useProgram, waitFor } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");
const LONG = ceiling(180_000);
const STATEMENT = "Serie faite main du dix-sept decembre.";

describe("a series made in the generator stays its session's series after a batch", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-folder-ws-");
  let page;
  let root;
  let base;

  const main = () => page.locator("main.content");
  const gen = () => page.locator('main[data-screen="generator"]');
  const dialog = (name) => page.getByRole("dialog", { name });
  const notice = (text) => page.locator(".notice", { hasText: text }).first();
  const editor = (label) => gen().locator(".latex-field", { has: page.locator(".latex-label", { hasText: label }) }).locator(".cm-content");
  const planningFile = () => path.join(base, "planning.json");
  const monthIds = () => {
    const file = path.join(base, "4eme", "database", "database_2026_12.json");
    return fs.existsSync(file) ? Object.keys(JSON.parse(fs.readFileSync(file, "utf8"))) : [];
  };

  async function setLatex(label, text) {
    await editor(label).click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(text);
    await gen().locator("h1").click();
  }

  it("a fresh workspace with class 4a of level 4eme and a progression period", async () => {
    ({ page, root } = s);
    await firstStartWithLevel(page, s.program.url, root, "4eme");
    fs.cpSync(path.join(fixtures, "templates"), path.join(root, "inputs"), { recursive: true });
    base = (await keptPaths(s.program.home)).generatedBasePath;
    assert.ok(base, "the generated base of the workspace");

    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: "Ajouter une classe" }).click();
    const form = dialog("Nouvelle classe");
    await form.getByLabel("Identifiant").fill("4a");
    await form.getByLabel("Libellé").fill("4e A");
    await form.getByLabel("Niveau").selectOption("4eme");
    await form.getByRole("button", { name: "Jeu C1" }).click();
    await form.getByRole("button", { name: "Enregistrer" }).click();
    await form.waitFor({ state: "detached" });
    await waitFor(() => fs.existsSync(planningFile()) && JSON.parse(fs.readFileSync(planningFile(), "utf8")).classes?.["4a"], "the class on disk");

    // A second "Ajouter une classe" with the same identifier is refused: the class stays as it is.
    await main().getByRole("button", { name: "Ajouter une classe" }).click();
    await form.getByLabel("Identifiant").fill("4a");
    await form.getByLabel("Libellé").fill("Autre");
    await form.getByLabel("Niveau").selectOption("4eme");
    await form.getByRole("button", { name: "Enregistrer" }).click();
    await notice("existe déjà").waitFor();
    await form.getByRole("button", { name: "Annuler" }).click();
    assert.equal(JSON.parse(fs.readFileSync(planningFile(), "utf8")).classes["4a"].label, "4e A");

    // The progression of the class: one period of three Thursdays (03, 10 and 17/12/2026), as the
    // progression screen saves it.
    const doc = JSON.parse(fs.readFileSync(planningFile(), "utf8"));
    doc.classes["4a"].progression_id = "prog_4a_2026_2027";
    doc.progressions = {
      prog_4a_2026_2027: {
        id: "prog_4a_2026_2027",
        class_id: "4a",
        zone: "A",
        school_year: "2026-2027",
        periods: [
          {
            label: "Periode 2",
            start: "01_12_2026",
            end: "18_12_2026",
            template_ids: ["6eme/Nombres_entiers/multiplication.sty", "6eme/Proportionnalite/pourcentage.sty", "5eme/Fractions/addition.sty", "4eme/Calcul_litteral/developpement.sty"],
            target_sessions: 0,
            enabled: true,
          },
        ],
      },
    };
    fs.writeFileSync(planningFile(), JSON.stringify(doc, null, 2));
  });

  it("writes and compiles the series of 17/12/2026 for 4e A in the generator", { timeout: ceiling(240_000) }, async () => {
    await page.keyboard.press("Control+2");
    await gen().getByLabel("Classe", { exact: true }).selectOption("4eme");
    await gen().getByText("Lié au planning :").waitFor();
    await gen().locator(".gen-link strong", { hasText: "4e A" }).waitFor();
    await gen().getByLabel("Date de la série").fill("2026-12-17");
    await gen().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    await gen().getByRole("tab", { name: /^Q1\b/ }).waitFor();
    await setLatex("Énoncé", STATEMENT);
    await setLatex("Réponse", "$17$");
    await gen().getByRole("button", { name: "Compiler en PDF" }).click();
    const done = gen().locator(".gen-result").filter({ hasText: /Compilation réussie|Compilé avec des erreurs LaTeX|Échec de la compilation/ });
    await done.waitFor({ timeout: LONG });
    assert.match(await done.innerText(), /Compilation réussie/);
    await screenshot(page, "class-folder-1-compiled");
    const pdfs = findFiles(base, /^ZR_17_12_2026_4a\.pdf$/);
    assert.equal(pdfs.length, 1, pdfs.join(", "));
    assert.ok(pdfs[0].includes(`${path.sep}4eme${path.sep}`), `written in the level folder: ${pdfs[0]}`);
  });

  it("generates the period from Planning › Sessions: the two other sessions only", { timeout: ceiling(120_000) }, async () => {
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: /4e A/ }).click();
    await main().getByRole("tab", { name: "Sessions" }).click();
    const period = main().locator(".plan-period").first();
    await period.getByRole("button", { name: "Générer 2 session(s) manquante(s)" }).click();
    const bulk = dialog(/^Génération batch — /);
    // The whole period: two of its sessions are already past.
    await bulk.getByRole("radio", { name: /^Toute la période/ }).check();
    await bulk.getByRole("button", { name: "Générer", exact: true }).click();
    await notice("Vous pouvez maintenant compiler.").waitFor({ timeout: ceiling(60_000) });
    await bulk.waitFor({ state: "detached" });
    const ids = monthIds();
    assert.equal(ids.filter((id) => id.includes("17_12_2026")).length, 1, ids.join(", "));
    assert.equal(ids.length, 3, ids.join(", "));
    assert.equal(JSON.parse(fs.readFileSync(path.join(base, "4eme", "database", "database_2026_12.json"), "utf8")).ZR_17_12_2026_4a.questions.question1.enonce, STATEMENT);
    await period.getByText(/^3\/3 gen\. — 1\/3 comp\.$/).waitFor();
    await screenshot(page, "class-folder-2-generated");
  });

  it("opens the hand-made series from Planning › Sessions and from the generator", { timeout: ceiling(120_000) }, async () => {
    const period = main().locator(".plan-period").first();
    const session = period.locator("button.plan-session", { hasText: "17/12" });
    await session.getByText("Compilé").waitFor();
    await session.click();
    await gen().waitFor();
    await gen().locator(".screen-header p", { hasText: "Série du 17/12/2026" }).waitFor();
    await gen().getByRole("tab", { name: "Édition" }).click();
    await editor("Énoncé").filter({ hasText: STATEMENT }).waitFor();
    // Its pages, from the PDF compiled in the generator.
    await gen().getByRole("tab", { name: "Aperçu" }).click();
    await gen().getByRole("img", { name: "Page 1" }).first().waitFor({ timeout: ceiling(60_000) });
    assert.equal(await gen().getByText("Aucun fichier d'aperçu trouvé", { exact: false }).count(), 0);
    await gen().getByRole("tab", { name: "Édition" }).click();
    await screenshot(page, "class-folder-3-opened");

    // The generator's own way: another date, then the history's entry of 17/12.
    await gen().getByLabel("Date de la série").fill("2026-12-03");
    await gen().locator(".screen-header p", { hasText: "Série du 03/12/2026" }).waitFor({ timeout: ceiling(30_000) });
    const history = gen().getByRole("complementary", { name: "Historique" });
    await history.getByRole("button", { name: /17\/12\/2026/ }).first().click();
    await gen().locator(".screen-header p", { hasText: "Série du 17/12/2026" }).waitFor();
    await editor("Énoncé").filter({ hasText: STATEMENT }).waitFor();
  });
});
