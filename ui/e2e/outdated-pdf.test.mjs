// A series written again after its PDF was compiled, in headless Chromium against the browser host:
// Planning counts the session as to compile and marks its PDF, the generator's history marks it,
// and "Publier maintenant" refuses it with the reason.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { keptPaths, programOrSkip, screenshot, tempDir } from "./support/program.mjs";
import { findFiles, firstStartWithLevel, useProgram } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();

describe("a PDF older than its series", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-outdated-ws-");
  const publishDir = path.join(tempDir("vz-outdated-drive-"), "Drive");
  let page;
  let base;
  const main = () => page.locator("main.content");
  const period = () => main().locator(".plan-period").first();

  it("a class whose Monday series was drawn again after its PDF", async () => {
    let root;
    ({ page, root } = s);
    await firstStartWithLevel(page, s.program.url, root, "6eme");
    base = (await keptPaths(s.program.home)).generatedBasePath;
    fs.writeFileSync(
      path.join(base, "planning.json"),
      JSON.stringify({
        version: 2,
        classes: { "6a": { label: "6e A", level: "6eme", schedule: [{ day: "lun", slot: 1 }], validity: { start: "01_09_2026", end: "30_06_2027" }, color: "#3b82f6", progression_id: "prog_6a" } },
        reuse_rules: [],
        progressions: { prog_6a: { id: "prog_6a", class_id: "6a", zone: "A", school_year: "2026-2027", periods: [{ label: "Periode 2", start: "14_12_2026", end: "18_12_2026", template_ids: [], target_sessions: 0, enabled: true }] } },
      }),
    );
    const q = { theme: "Calcul", enonce: "Calculer $938 \\times 2$.", reponse: "1876", details: "", prompt: "" };
    fs.mkdirSync(path.join(base, "6eme", "database"), { recursive: true });
    fs.writeFileSync(path.join(base, "6eme", "database", "database_2026_12.json"), JSON.stringify({ ZR_14_12_2026_6a: { classe: "6a", date: "14_12_2026", questions: { question1: q } } }, null, 2));
    // The PDF of the first draw ("204 × 5"), and the record of what it shows.
    fs.mkdirSync(path.join(base, "6eme", "pdf", "2026", "12"), { recursive: true });
    fs.mkdirSync(path.join(base, "6eme", "tex", "2026", "12"), { recursive: true });
    fs.writeFileSync(path.join(base, "6eme", "pdf", "2026", "12", "ZR_14_12_2026_6a.pdf"), "%PDF-1.4 204 x 5");
    fs.writeFileSync(path.join(base, "6eme", "tex", "2026", "12", "ZR_14_12_2026_6a.series"), "0".repeat(64));
  });

  it("Planning counts it as to compile and marks its PDF", { timeout: ceiling(60_000) }, async () => {
    await page.keyboard.press("Control+5");
    await main().getByRole("button", { name: /6e A/ }).first().click();
    await main().getByRole("tab", { name: "Sessions" }).click();
    await period().getByText(/^1\/1 gen\. — 0\/1 comp\.$/).waitFor();
    await period().getByRole("button", { name: "Compiler 1 session(s)" }).waitFor();
    await period().locator("button.plan-session", { hasText: "PDF périmé" }).waitFor();
    await screenshot(page, "outdated-1-planning");
  });

  it("Publier maintenant refuses it and says why", { timeout: ceiling(60_000) }, async () => {
    fs.mkdirSync(publishDir, { recursive: true });
    await page.getByRole("navigation").getByRole("button", { name: "Partage" }).click();
    const sharing = page.locator('main[data-screen="sharing"]');
    const activation = sharing.getByRole("region", { name: "Activer le partage" });
    await activation.getByRole("button", { name: "Choisir le dossier de publication synchronisé" }).click();
    const chooser = page.locator("[data-vizaravu-dialog]");
    await chooser.getByLabel("Chemin").fill(publishDir);
    await chooser.getByRole("button", { name: "OK" }).click();
    await activation.getByText("Accessible.").waitFor();
    await activation.getByRole("button", { name: "Activer le partage" }).click();
    const publish = sharing.getByRole("region", { name: "Publier" });
    await publish.getByLabel("Classe à publier").selectOption({ label: "6e A" });
    await publish.getByLabel("Série à publier").locator("option", { hasText: "Séance du 14/12/2026" }).waitFor({ state: "attached" });
    await publish.getByRole("button", { name: "Publier maintenant" }).click();
    await page.getByText(/ne correspond plus à sa série, modifiée depuis sa compilation/).first().waitFor();
    assert.deepEqual(findFiles(publishDir, /\.pdf$/), [], "nothing published");
    await screenshot(page, "outdated-2-refused");
  });
});
