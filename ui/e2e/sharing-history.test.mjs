// The publication history tells what went out from a PDF its series no longer matches, in headless
// Chromium against the browser host: a session published, then its series drawn again after its
// PDF was compiled; "Historique" marks the entry "PDF périmé" and still offers to republish it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { keptPaths, programOrSkip, screenshot, tempDir } from "./support/program.mjs";
import { findFiles, firstStartWithLevel, useProgram } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();

describe("the publication history and a PDF older than its series", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-share-history-ws-");
  const publishDir = path.join(tempDir("vz-share-history-drive-"), "Drive");
  let page;
  let base;
  const sharing = () => page.locator('main[data-screen="sharing"]');
  const entry = () => sharing().locator("section.share-history li", { hasText: "Séance du 14/12/2026" }).first();
  const record = () => path.join(base, "6eme", "tex", "2026", "12", "ZR_14_12_2026_6a.series");

  it("a class with a compiled Monday and sharing on", async () => {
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
    const q = { theme: "Calcul", enonce: "Calculer $204 \\times 5$.", reponse: "1020", details: "", prompt: "" };
    fs.mkdirSync(path.join(base, "6eme", "database"), { recursive: true });
    fs.writeFileSync(path.join(base, "6eme", "database", "database_2026_12.json"), JSON.stringify({ ZR_14_12_2026_6a: { classe: "6a", date: "14_12_2026", questions: { question1: q } } }, null, 2));
    fs.mkdirSync(path.join(base, "6eme", "pdf", "2026", "12"), { recursive: true });
    fs.writeFileSync(path.join(base, "6eme", "pdf", "2026", "12", "ZR_14_12_2026_6a.pdf"), "%PDF-1.4 204 x 5");
    fs.mkdirSync(publishDir, { recursive: true });
    fs.writeFileSync(
      path.join(root, "config", "settings-sharing.json"),
      JSON.stringify({ zr_sharing_enabled: true, zr_sharing_publish_dir: publishDir, zr_sharing_mode: "manual", zr_sharing_publish_time: "06:00", zr_sharing_confirm_before_send: false, zr_sharing_share_links: {}, zr_sharing_compress: false }),
    );
  });

  it("publishes the session: its entry is not marked", { timeout: ceiling(60_000) }, async () => {
    await page.keyboard.press("Control+7");
    const publish = sharing().getByRole("region", { name: "Publier" });
    await publish.getByLabel("Classe à publier").selectOption({ label: "6e A" });
    await publish.getByLabel("Série à publier").locator("option", { hasText: "Séance du 14/12/2026" }).waitFor({ state: "attached" });
    await publish.getByRole("button", { name: "Publier maintenant" }).click();
    await entry().locator(".share-state", { hasText: "Publié" }).waitFor();
    assert.equal(findFiles(publishDir, /\.pdf$/).length, 1, "one PDF published");
    assert.equal(await entry().getByText("PDF périmé").count(), 0);
  });

  it("marks the entry once the series no longer matches its PDF", { timeout: ceiling(60_000) }, async () => {
    // The record of the compile: what the PDF shows is not the series as stored now.
    fs.mkdirSync(path.dirname(record()), { recursive: true });
    fs.writeFileSync(record(), "0".repeat(64));
    await page.keyboard.press("Control+1");
    await page.locator('main[data-screen="dashboard"]').waitFor();
    await page.keyboard.press("Control+7");
    await entry().locator(".share-state", { hasText: "PDF périmé" }).waitFor();
    await entry().getByRole("button", { name: "Republier (recopier le PDF)" }).waitFor();
    await screenshot(page, "sharing-history-outdated");
  });
});
