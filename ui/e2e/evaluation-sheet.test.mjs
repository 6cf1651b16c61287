// A class test's statements and sheet as the teacher reads them, in headless Chromium against the
// browser host: the detail and the replacement list read "57 cm" and "938 × 2", never the LaTeX
// behind them; the sheet compiled with LuaLaTeX is marked "PDF périmé" once a question is replaced,
// in the detail and in "Sujet de l'évaluation", until it is compiled again; the copy to another class
// offers the planning's classes by their labels.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { keptPaths, programOrSkip, screenshot } from "./support/program.mjs";
import { bridgeCommand, startOnWorkspace, useProgram } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();

const question = (theme, enonce, reponse) => ({ theme, enonce, reponse, details: "", prompt: "" });
const SERIES = {
  ZR_07_09_2026_6a: {
    classe: "6a",
    date: "07_09_2026",
    questions: {
      question1: question("Conversions", "Convertir $\\qty{57}{\\centi\\metre}$ en m.", "$\\qty{0,57}{\\metre}$"),
      question2: question("Calcul", "Calculer $204 \\times 5$.", "$1020$"),
    },
  },
  ZR_14_09_2026_6a: {
    classe: "6a",
    date: "14_09_2026",
    questions: { question1: question("Calcul", "% version 2\n\\def\\a{938}Calculer $\\a \\times 2$.", "$1876$") },
  },
};
const EVALUATION = {
  id: "eval_15_09_2026_6a",
  classe: "6a",
  level: "6eme",
  date_created: "15_09_2026",
  date_min: "01_09_2026",
  date_max: "14_09_2026",
  question_count: 2,
  time_per_question: 1.66,
  questions: [0, 1].map((index) => {
    const q = SERIES.ZR_07_09_2026_6a.questions[`question${index + 1}`];
    return { index, date: "07_09_2026", theme: q.theme, enonce: q.enonce, reponse: q.reponse, details: "" };
  }),
  status: "draft",
};

describe("a class test's statements and sheet", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-eval-sheet-");
  let page;
  const main = () => page.locator("main.content");
  const dialog = (name) => page.getByRole("dialog", { name });
  const outdatedTag = () => main().locator(".eval-sheet-outdated", { hasText: "PDF périmé" });

  it("a class of 6e A with one series and a test drawn from it", async () => {
    page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
    const base = (await keptPaths(s.program.home)).generatedBasePath;
    const classConfig = { label: "6e A", level: "6eme", schedule: [{ day: "lun", slot: 1 }], validity: { start: "01_09_2026", end: "03_07_2027" } };
    for (const [classId, label] of [["6a", "6e A"], ["6b", "6e B"]]) {
      const reply = await bridgeCommand(page, "upsert_planning_class", { generatedBase: base, classId, classConfig: { ...classConfig, label } });
      assert.ok(reply.ok, JSON.stringify(reply));
    }
    fs.mkdirSync(path.join(base, "6eme", "database"), { recursive: true });
    fs.writeFileSync(path.join(base, "6eme", "database", "database_2026_09.json"), JSON.stringify(SERIES, null, 2));
    fs.mkdirSync(path.join(base, "6eme", "evaluations"), { recursive: true });
    fs.writeFileSync(path.join(base, "6eme", "evaluations", `${EVALUATION.id}.json`), JSON.stringify(EVALUATION, null, 2));
    await page.reload();
    await page.locator("nav.sidebar").waitFor();
    await page.keyboard.press("Control+4");
    await main().getByRole("tab", { name: "Liste" }).click();
    await main().locator(".eval-list tbody tr", { hasText: "6e A" }).click();
    await main().locator(".eval-question").nth(1).waitFor();
  });

  it("reads the statements, not their LaTeX, in the detail and the replacement list", async () => {
    const texts = main().locator(".eval-q-text");
    await texts.filter({ hasText: "Convertir 57 cm en m." }).waitFor();
    await texts.filter({ hasText: "Calculer 204 × 5." }).waitFor();
    await main().locator(".eval-q-answer", { hasText: "0,57 m" }).waitFor();
    for (const t of await main().locator(".eval-question").allInnerTexts()) assert.doesNotMatch(t, /\\|\$/, t);
    await main().getByRole("button", { name: "Choisir une question de remplacement" }).nth(1).click();
    const choice = dialog("Choisir une question de remplacement");
    await choice.getByRole("button", { name: /Calculer 938 × 2\./ }).waitFor();
    for (const t of await choice.locator(".eval-replacements li").allInnerTexts()) assert.doesNotMatch(t, /\\|\$|version/, t);
    await screenshot(page, "evaluation-sheet-1-replacements");
    await page.keyboard.press("Escape");
    await choice.waitFor({ state: "detached" });
  });

  it("offers the planning's other classes by label for the copy", async () => {
    await main().getByRole("button", { name: "Dupliquer vers une autre classe" }).click();
    const copy = dialog("Dupliquer vers une autre classe");
    const target = copy.getByLabel("Classe cible");
    await target.locator("option", { hasText: "6e B" }).waitFor({ state: "attached" });
    assert.deepEqual(await target.locator("option").allTextContents(), ["6e B"]);
    assert.equal(await target.inputValue(), "6b", "stored by its id");
    await copy.getByRole("button", { name: "Annuler" }).click();
    await copy.waitFor({ state: "detached" });
  });

  it("compiles the sheet; a replaced question marks it outdated until it is compiled again", { timeout: ceiling(240_000) }, async () => {
    await main().getByRole("button", { name: "Sujet de l'évaluation" }).click();
    let sheet = dialog("Sujet de l'évaluation");
    await sheet.getByText("Aucun sujet compilé pour cette évaluation.").waitFor();
    await sheet.getByRole("button", { name: "Compiler le sujet" }).click();
    await sheet.getByText(/^Compilé en /).waitFor({ timeout: ceiling(180_000) });
    await sheet.getByRole("button", { name: "Fermer" }).click();
    await sheet.waitFor({ state: "detached" });
    assert.equal(await outdatedTag().count(), 0, "a sheet just compiled is current");

    await main().getByRole("button", { name: "Choisir une question de remplacement" }).nth(1).click();
    await dialog("Choisir une question de remplacement").getByRole("button", { name: /938/ }).click();
    await main().locator(".eval-q-text", { hasText: "938" }).waitFor();
    await outdatedTag().waitFor();
    await main().getByRole("button", { name: "Sujet de l'évaluation" }).click();
    sheet = dialog("Sujet de l'évaluation");
    await sheet.getByRole("alert").filter({ hasText: "PDF périmé" }).waitFor();
    await screenshot(page, "evaluation-sheet-2-outdated");
    const again = sheet.getByRole("button", { name: "Recompiler le sujet" });
    assert.match((await again.getAttribute("class")) ?? "", /primary/, "compiling again is the dialog's first action");
    await again.click();
    await sheet.getByText(/^Compilé en /).waitFor({ timeout: ceiling(180_000) });
    assert.equal(await sheet.getByRole("alert").filter({ hasText: "PDF périmé" }).count(), 0);
    await sheet.getByRole("button", { name: "Fermer" }).click();
    await sheet.waitFor({ state: "detached" });
    await outdatedTag().waitFor({ state: "detached" });
  });
});
