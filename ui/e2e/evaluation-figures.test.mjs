// The figures of a class test as a teacher reads them, in headless Chromium against the browser
// host: a sitting with partial answers and one question replaced after the results were entered
// (its counts stored as 0, 0, 0), a template theme kept as its metadata block, and a second class
// without any test. Each figure is named for what it counts, the same label gives the same number
// on every tab, the replaced question reads "Sans résultats" after a reload too, and classes read
// by their planning labels.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { programOrSkip, screenshot, keptPaths } from "./support/program.mjs";
import { bridgeCommand, startOnWorkspace, useProgram } from "./support/workspace.mjs";

const found = programOrSkip();

const RAW_THEME = 'categorie = "Nombres"\ntheme_court = "Entiers"\ntheme = "Écriture des entiers"';
// 24 pupils: question 1 has 4 successes and 8 partials, question 2 was replaced, question 3 has 12 and 6.
const EVALUATION = {
  id: "eval_15_09_2026_6emeB",
  classe: "6emeB",
  level: "6eme",
  date_created: "15_09_2026",
  date_min: "01_09_2026",
  date_max: "14_09_2026",
  question_count: 3,
  time_per_question: 1.66,
  questions: [
    { index: 0, date: "07_09_2026", theme: RAW_THEME, enonce: "\\def\\a{7}\\def\\b{3}Simplifier $\\dfrac{\\a}{\\b}$", reponse: "\\def\\a{7}\\def\\b{3}$\\dfrac{\\a}{\\b}$", details: "", prompt: "" },
    { index: 1, date: "08_09_2026", theme: "Multiplication", enonce: "Calculer $6 \\times 9$", reponse: "$54$", details: "", prompt: "" },
    { index: 2, date: "10_09_2026", theme: "Aires", enonce: "Aire d'un carré de côté 3", reponse: "9", details: "", prompt: "" },
  ],
  results: {
    participants: 24,
    per_question: [
      { index: 0, success: 4, partial: 8, failure: 12 },
      { index: 1, success: 0, partial: 0, failure: 0 },
      { index: 2, success: 12, partial: 6, failure: 6 },
    ],
  },
  status: "results_entered",
};

describe("evaluation figures a teacher can trust", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-eval-figures-");
  let page;
  const main = () => page.locator("main.content");
  const command = (cmd, args) => bridgeCommand(page, cmd, args);
  const openDetail = async () => {
    await page.locator("nav.sidebar").waitFor();
    await page.keyboard.press("Control+4");
    await main().getByRole("heading", { name: "Évaluation" }).waitFor();
    await main().getByRole("tab", { name: "Liste" }).click();
    const row = main().locator(".eval-list tbody tr", { hasText: "6e B" });
    await row.waitFor();
    await row.click();
    await main().locator(".eval-question").nth(2).waitFor();
  };

  it("a class with a test and a class without, under their labels", async () => {
    page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
    const base = (await keptPaths(s.program.home)).generatedBasePath;
    assert.ok(base, "a generated base folder");
    for (const [id, label, level] of [["6emeB", "6e B", "6eme"], ["4emeA", "4e A", "4eme"]]) {
      const classConfig = { label, level, schedule: [{ day: "lun", slot: 1 }], validity: { start: "01_09_2026", end: "03_07_2027" } };
      const reply = await command("upsert_planning_class", { generatedBase: base, classId: id, classConfig });
      assert.ok(reply.ok, JSON.stringify(reply));
    }
    const folder = path.join(base, "6eme", "evaluations");
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, `${EVALUATION.id}.json`), JSON.stringify(EVALUATION, null, 2));
    await page.reload();
    try {
      await openDetail();
    } catch (e) {
      await screenshot(page, "evaluation-figures-0-failed");
      throw e;
    }
  });

  it("the list: the analysis's rates (partial answers are no successes), the replaced question without results, answers with their values", async () => {
    const check = async () => {
      const chips = main().locator(".eval-question .eval-rate");
      // As Question 1 and 3 of the analysis below: 4 and 12 successes out of 24.
      await main().locator(".eval-question").nth(2).locator(".eval-rate", { hasText: "50%" }).waitFor();
      assert.deepEqual(await chips.allTextContents(), ["17%", "50%"]);
      for (const title of await chips.evaluateAll((es) => es.map((e) => e.getAttribute("title")))) assert.equal(title, "Réussite");
      await main().getByText("Taux par question : réussite (réussites sur participants)").waitFor();
      assert.equal((await main().locator(".eval-question").nth(1).locator(".eval-no-answers").textContent()).trim(), "Sans résultats");
      // Read as the teacher reads it, its drawn values in and no LaTeX left.
      await main().locator(".eval-q-answer").first().filter({ hasText: /^7\/3$/ }).waitFor();
      const answers = await main().locator(".eval-q-answer").allTextContents();
      assert.equal(answers[0], "7/3");
      for (const a of answers) assert.doesNotMatch(a, /\\def/);
      const themes = await main().locator(".eval-question .eval-theme").allTextContents();
      assert.deepEqual(themes, ["Écriture des entiers", "Multiplication", "Aires"]);
      assert.match(await main().locator(".eval-detail h2").textContent(), /^6e B · 15\/09\/2026/);
    };
    await check();
    await screenshot(page, "evaluation-figures-1-list");
    // The replaced question is read from the file, not from the page's memory.
    await page.reload();
    await openDetail();
    await check();
  });

  it("the analysis: successes only, under their own label; alerts and their summary agree", async () => {
    await main().getByRole("tab", { name: "Analyse" }).click();
    const byQuestion = main().getByRole("img", { name: "Réussite par question" });
    await byQuestion.waitFor();
    const bars = (await byQuestion.locator("rect.bar title").allTextContents()).map((t) => t.trim());
    // Each question named by what it asks, drawn values put in, no raw LaTeX.
    assert.deepEqual(bars, ["Question 1 — Simplifier 7/3 : 17%", "Question 3 — Aire d'un carré de côté 3 : 50%"]);
    await main().getByText("Question 2 — Calculer 6 × 9 : sans résultats").waitFor();
    assert.equal((await main().locator(".eval-grid .card").first().locator("p").first().textContent()).replace(/\s+/g, " ").trim(), "Réussite globale : 33% · 24 participants");
    const themes = await main().getByRole("img", { name: "Réussite par thème" }).textContent();
    assert.ok(themes.includes("Écriture des entiers"), themes);
    const whole = await main().textContent();
    assert.ok(!/categorie =|theme_court/.test(whole), whole);
    assert.ok(!whole.includes("Question 2 (Multiplication)"), "no advice on the replaced question");
    // The class's alerts: its theme in difficulty, so no "Aucune alerte" beside it.
    await main().locator(".eval-alert", { hasText: "Écriture des entiers : en difficulté (17% de réussite)" }).waitFor();
    assert.equal(await main().getByText("Aucune alerte pour cette classe").count(), 0);
    // The comparison: the class without a test is said to have none, not drawn at 0 %.
    await main().getByText("4e A : Aucune évaluation avec résultats").waitFor();
    const compared = await main().getByRole("img", { name: /^Comparaison des classes/ }).textContent();
    assert.ok(compared.includes("6e B") && !compared.includes("4e A") && !compared.includes("6emeB"), compared);
    const options = await main().getByLabel("Classe analysée").locator("option").allTextContents();
    assert.deepEqual(options.sort(), ["4e A", "6e B"]);
    await screenshot(page, "evaluation-figures-2-analysis");

    await main().getByLabel("Classe analysée").selectOption({ label: "4e A" });
    await main().locator(".eval-grid .card").nth(1).getByText("Aucune évaluation avec résultats", { exact: true }).waitFor();
    await main().getByText("Aucune alerte pour cette classe").waitFor();
  });

  it("the reinforcement: the same successes-only rate as the analysis; a class without a test says so", async () => {
    await main().getByRole("tab", { name: "Renforcement" }).click();
    await main().getByLabel("Classe à renforcer").selectOption({ label: "6e B" });
    const weak = main().locator(".eval-weak li");
    await weak.first().waitFor();
    assert.equal(await weak.count(), 1);
    const item = weak.first();
    assert.equal((await item.locator(".eval-theme").textContent()).trim(), "Écriture des entiers");
    assert.equal(await item.locator(".eval-rate").getAttribute("title"), "Réussite");
    assert.equal((await item.locator(".eval-rate").textContent()).trim(), "17%", "as Question 1 in the analysis");
    assert.match(await item.textContent(), /Taux d'échec élevé \(83%\)/);
    await screenshot(page, "evaluation-figures-3-reinforcement");

    await main().getByLabel("Classe à renforcer").selectOption({ label: "4e A" });
    await main().getByText("Aucune évaluation avec résultats", { exact: true }).waitFor();
    assert.equal(await main().getByText(/Toutes les questions ont un taux/).count(), 0);
    await screenshot(page, "evaluation-figures-4-no-test");
  });
});
