// The information screen as a new teacher finds it, in headless Chromium against the browser
// host: the tutorial cards and a tutorial page in its frame, the template examples carousel, and
// a bug report sent while the maker's service is unreachable (kept on disk, in the workspace's
// bug-reports folder and in the feedback outbox), then once it answers.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { programOrSkip, screenshot } from "./support/program.mjs";
import { findFiles, startOnWorkspace, useProgram } from "./support/workspace.mjs";
import { FEEDBACK_KEY, makerStandIn } from "./support/information.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();

describe("information screen in the browser host", { skip: found.skip }, () => {
  let maker;
  before(async () => {
    maker = await makerStandIn();
    // Read by the program started below (the environment is copied when it starts).
    Object.assign(process.env, maker.env);
  });
  after(async () => {
    await maker?.close();
    for (const k of Object.keys(maker?.env ?? {})) delete process.env[k];
  });
  const s = useProgram(found.bin, "vz-info-ws-");
  let page;

  const main = () => page.locator("main.content");
  const title = () => main().getByRole("heading", { name: /^Exemples de templates STY/ });
  const notice = (text) => page.locator(".notice", { hasText: text }).first();
  const style = (loc, prop) => loc.evaluate((el, p) => getComputedStyle(el)[p], prop);
  const accent = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent").trim());
  const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;

  async function sendBug(message) {
    await main().getByRole("tab", { name: "Signaler un bug" }).click();
    await main().getByText("Aidez-nous à améliorer l'application.", { exact: false }).waitFor();
    await main().getByRole("button", { name: "Signaler un problème" }).click();
    const dialog = page.getByRole("dialog", { name: "Signaler un bug" });
    await dialog.locator("textarea").fill(message);
    await dialog.getByLabel("Pseudonyme (facultatif)").fill("prof-test");
    await dialog.getByRole("button", { name: "Envoyer" }).click();
    await dialog.waitFor({ state: "detached" });
  }

  it("shows the tutorial cards and opens a tutorial page in its frame", async () => {
    page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
    await page.locator("nav.sidebar").getByRole("button", { name: "Informations" }).click();
    await main().getByRole("heading", { name: "Informations", level: 1 }).waitFor();
    const card = main().locator(".info-card", { hasText: "Premier démarrage" });
    await card.waitFor();
    assert.ok((await main().locator(".info-card").count()) >= 2, "one card per tutorial");
    await card.getByText("3 étapes").waitFor();
    assert.equal(await style(main().getByRole("tab", { name: "Tutoriels" }), "borderBottomColor"), rgb(await accent()));
    assert.notEqual(await style(card, "backgroundColor"), "rgba(0, 0, 0, 0)", "cards stand out from the page");
    await screenshot(page, "information-1-tutorials");

    await card.getByRole("button", { name: "Ouvrir le tutoriel Premier démarrage" }).click();
    await main().getByRole("heading", { name: "Premier démarrage", level: 2 }).waitFor();
    const frame = page.frameLocator('iframe[title="Premier démarrage"]');
    await frame.getByRole("heading", { name: "Choisir l'emplacement" }).waitFor();
    const box = await main().locator("iframe").boundingBox();
    assert.ok(box && box.width > 600 && box.height > 300, "the page gets room to be read");
    await screenshot(page, "information-2-tutorial-page");
    await main().getByRole("button", { name: "← Tous les tutoriels" }).click();
    await card.waitFor();
  });

  it("moves through the template examples with the arrows and the dots", async () => {
    await main().getByRole("tab", { name: "Démo STY" }).click();
    await title().filter({ hasText: "(1/10)" }).waitFor();
    await main().getByRole("button", { name: "Pause" }).click();
    // The first example's range reads as it draws: 9 can come out.
    await main().getByRole("button", { name: "Exemple 1 : Variables entières" }).click();
    assert.equal(await main().locator("pre.info-code").textContent(), "\\def\\a{2<=x<=9 int}\n\\def\\b{2<=x<=9 int}");
    await screenshot(page, "information-3-sty-demo-first");
    await main().getByRole("button", { name: "Exemple précédent" }).click();
    assert.equal(await title().textContent(), "Exemples de templates STY (10/10)");
    await main().getByText("Équations alignées").waitFor();
    await main().getByRole("button", { name: "Exemple suivant" }).click();
    assert.equal(await title().textContent(), "Exemples de templates STY (1/10)");
    await main().getByRole("button", { name: "Exemple 4 : Liste de choix" }).click();
    assert.equal(await title().textContent(), "Exemples de templates STY (4/10)");
    await main().getByText("\\def\\op[+, -, \\times]").waitFor();
    const on = main().locator(".info-dot.on");
    assert.equal(await on.getAttribute("aria-label"), "Exemple 4 : Liste de choix");
    assert.equal(await style(on, "backgroundColor"), rgb(await accent()));
    assert.match(await style(main().locator(".info-code"), "fontFamily"), /Mono|mono/);
    await screenshot(page, "information-3-sty-demo");

    // Back to automatic play at the fastest speed: it moves on by itself.
    await main().getByRole("button", { name: "Vitesse : 5s" }).click();
    await main().getByRole("button", { name: "Vitesse : 3s" }).click();
    await main().getByRole("button", { name: "Vitesse : 1.5s" }).waitFor();
    await main().getByRole("button", { name: "Lecture automatique" }).click();
    await title().filter({ hasText: "(5/10)" }).waitFor({ timeout: ceiling(4000) });
  });

  it("keeps a bug report on disk while the maker's service is unreachable", async () => {
    await sendBug("Le bouton Compiler ne répond plus");
    await notice("Message enregistré. Il sera envoyé automatiquement plus tard.").waitFor();
    await screenshot(page, "information-4-bug-queued");

    const [local] = findFiles(path.join(s.root, "bug-reports"), /^BUG-\d{8}-\d{6}-\d{3}\.json$/);
    assert.ok(local, "a BUG-….json file in the bug-reports folder");
    const report = JSON.parse(fs.readFileSync(local, "utf8"));
    assert.equal(path.basename(local), `${report.id}.json`);
    assert.deepEqual(
      { type: report.type, status: report.status, message: report.message, senderPseudo: report.senderPseudo, module: report.context.module },
      { type: "bug", status: "ouvert", message: "Le bouton Compiler ne répond plus", senderPseudo: "prof-test", module: "information" },
    );
    assert.ok(!Number.isNaN(Date.parse(report.createdAt)));

    const queued = findFiles(path.join(s.root, "feedback-outbox"), /\.json$/).map((f) => fs.readFileSync(f, "utf8"));
    assert.ok(queued.some((t) => t.includes("Le bouton Compiler ne répond plus")), "the report waits in the feedback outbox");
  });

  it("sends the report when the service answers", async () => {
    await maker.open();
    await sendBug("Deuxième essai");
    await notice("Merci, votre message a bien été envoyé !").waitFor();
    await screenshot(page, "information-5-bug-sent");
    const got = maker.received.find((r) => r.body.message === "Deuxième essai");
    assert.ok(got, "the service got the report");
    assert.equal(got.key, FEEDBACK_KEY);
    assert.deepEqual([got.body.type, got.body.senderPseudo, got.body.context.module], ["bug", "prof-test", "information"]);
    assert.equal(findFiles(path.join(s.root, "bug-reports"), /^BUG-.*\.json$/).length, 2, "a local copy of each report");
  });

  it("keeps a refused report in its dialog, with its text, and promises no retry", async () => {
    const long = "Trop long. ".repeat(3300); // over the service's 32 Ko
    await main().getByRole("button", { name: "Signaler un problème" }).click();
    const dialog = page.getByRole("dialog", { name: "Signaler un bug" });
    await dialog.locator("textarea").fill(long);
    await dialog.getByRole("button", { name: "Envoyer" }).click();
    const alert = dialog.getByRole("alert");
    await alert.waitFor();
    const said = await alert.innerText();
    assert.match(said, /raccourcir/);
    assert.match(said, /copie est conservée dans le dossier bug-reports/);
    assert.doesNotMatch(await page.locator("body").innerText(), /retenté/);
    assert.equal(await dialog.locator("textarea").inputValue(), long, "the typed text is still there");
    assert.equal(await dialog.getByRole("button", { name: "Envoyer" }).isEnabled(), true);
    assert.ok(!findFiles(path.join(s.root, "feedback-outbox"), /\.json$/).some((f) => fs.readFileSync(f, "utf8").includes("Trop long.")));
    await screenshot(page, "information-6-bug-refused");
    await dialog.getByRole("button", { name: "Annuler" }).click();
  });
});
