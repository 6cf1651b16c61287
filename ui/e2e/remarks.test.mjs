// A teacher reports a problem and asks for a modification on a template from the progression
// screen, in headless Chromium against the browser host on a temporary workspace: the problem lands
// in bug-reports/BUG-*.json, the request in remarks/<template>.json.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot } from "./support/program.mjs";
import { firstStartWithLevel, useProgram, waitFor } from "./support/workspace.mjs";

const found = programOrSkip();
const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.resolve(here, "..", "..", "tests", "fixtures");

describe("template remarks from the progression screen", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-remarks-ws-");
  let page;
  let root;
  const main = () => page.locator("main.content");
  const dialog = (name) => page.getByRole("dialog", { name });
  const jsonFiles = (dir, re) => (fs.existsSync(dir) ? fs.readdirSync(dir).filter((f) => re.test(f)).map((f) => JSON.parse(fs.readFileSync(path.join(dir, f), "utf8"))) : []);


  it("a class with a progression over the fixture templates", async () => {
    ({ page, root } = s);
    await firstStartWithLevel(page, s.program.url, root, "6eme");
    fs.cpSync(path.join(fixtures, "templates"), path.join(root, "inputs"), { recursive: true });
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: "Ajouter une classe" }).click();
    const form = dialog("Nouvelle classe");
    await form.getByLabel("Identifiant").fill("6a");
    await form.getByLabel("Libellé").fill("6e A");
    await form.getByLabel("Niveau").selectOption("6eme");
    await form.getByRole("button", { name: "Lun C1" }).click();
    await form.getByRole("button", { name: "Enregistrer" }).click();
    await form.waitFor({ state: "detached" });
    await main().getByRole("button", { name: "Configurer la progression", exact: true }).click();
    await main().getByRole("heading", { name: "Progression", exact: true }).waitFor();
    await main().getByLabel(/^multiplication/).waitFor();
  });

  it("sends a problem: refused without a description, then written to bug-reports", async () => {
    await main().getByRole("button", { name: "Signaler un problème multiplication.sty" }).click();
    const form = dialog("Signaler un problème");
    await form.getByRole("button", { name: "Envoyer" }).click();
    await form.getByText("Veuillez saisir une description.").waitFor();
    await form.getByLabel("Catégorie").selectOption("contenu incorrect");
    await form.getByLabel("Description *").fill("Le résultat affiché est faux pour 7 × 8.");
    await screenshot(page, "remarks-1-problem");
    await form.getByRole("button", { name: "Envoyer" }).click();
    await form.waitFor({ state: "detached" });
    const [report] = await waitFor(() => jsonFiles(path.join(root, "bug-reports"), /^BUG-\d{8}-\d{6}-\d{3}\.json$/).filter((r) => r.type), "the bug report on disk");
    assert.equal(report.type, "template-bug");
    assert.equal(report.status, "ouvert");
    assert.equal(report.category, "contenu incorrect");
    assert.equal(report.source, "progression");
    assert.equal(report.description, "Le résultat affiché est faux pour 7 × 8.");
    assert.equal(report.template.relativePath.replace(/\\/g, "/"), "6eme/Nombres_entiers/multiplication.sty");
  });

  it("asks for a modification, written to remarks/<template>.json", async () => {
    await main().getByRole("button", { name: "Signaler un problème pourcentage.sty" }).click();
    const form = dialog("Signaler un problème");
    await form.getByLabel("Demande de modification").check();
    await form.getByLabel("Catégorie").selectOption("ajout variante");
    await form.getByLabel("Description *").fill("Ajouter une variante avec 12,5 %.");
    await screenshot(page, "remarks-2-modification");
    await form.getByRole("button", { name: "Envoyer" }).click();
    await form.waitFor({ state: "detached" });
    const file = path.join(root, "remarks", "pourcentage.json");
    await waitFor(() => fs.existsSync(file), "the remark on disk");
    const remark = JSON.parse(fs.readFileSync(file, "utf8"));
    assert.equal(remark.type, "modification-request");
    assert.equal(remark.template_id, "pourcentage");
    assert.equal(remark.category, "ajout variante");
    assert.match(remark.id, /^MOD-\d{8}-\d{6}-\d{3}$/);
    await screenshot(page, "remarks-3-done");
  });
});
