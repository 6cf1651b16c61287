// A teacher's own model with its logo beside it, compiled from "Modèle (ponctuel)" in the browser
// host with the real LuaLaTeX, while another series of the same date has its pages on disk: the
// page shows the compiled series' own page 1 and no other, a failed compile shows no page of the
// other series, and the series' own earlier pages are marked as earlier under a failed compile.
//
// The model names its logo by a relative name (`\includegraphics{logo.png}`), as LuaLaTeX finds it
// when run beside the model; VZ_LOGO_ABSOLUTE=1 names it by its absolute path instead.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { programOrSkip, screenshot, startBrowser, startProgram, tempDir } from "./support/program.mjs";
import { ensureClassLevel, startOnWorkspace } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const LONG = ceiling(180_000);
// A 1 x 1 PNG picture.
const LOGO = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

const pdfText = (pdf) => execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
const imageCount = (pdf) =>
  execFileSync("pdfimages", ["-list", pdf], { encoding: "utf8" })
    .split("\n")
    .slice(2)
    .filter((l) => l.trim() !== "").length;

describe("an own model with its logo, from the generator's one-off model", { skip: found.skip }, () => {
  let program;
  let context;
  let page;
  let root;
  let models;

  before(async () => {
    program = await startProgram(found.bin);
    context = await startBrowser();
    page = await context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
    root = path.join(tempDir("vz-own-model-ws-"), ".zrgen");
  });

  after(async () => {
    await context?.close();
    await program?.stop();
  });

  const gen = () => page.locator('main[data-screen="generator"]');
  const result = () => gen().locator(".gen-result");
  const editor = (label) => gen().locator(".latex-field", { has: page.locator(".latex-label", { hasText: label }) }).locator(".cm-content");
  /** The page images shown, as the paths they were asked for. */
  const shownPages = () =>
    gen()
      .locator(".gen-pages img")
      .evaluateAll((imgs) => imgs.map((i) => decodeURIComponent(new URL(i.getAttribute("src"), location.href).searchParams.get("path") ?? "")));

  async function setStatement(text) {
    await editor("Énoncé").click();
    await page.keyboard.press("Control+a");
    await page.keyboard.insertText(text);
    await gen().locator("h1").click();
  }

  /** Compiles with the model chosen; answers the result's text and, for a success, the PDF's path. */
  async function compile(model, name) {
    await gen().getByLabel("Modèle de cette série").selectOption(model);
    await gen().getByRole("button", { name: "Compiler en PDF" }).click();
    const done = result().filter({ hasText: /Compilation réussie|Compilé avec des erreurs|Échec de la compilation/ });
    await done.waitFor({ timeout: LONG });
    await screenshot(page, `own-model-${name}`);
    const text = await done.innerText();
    const pdf = /Compilation réussie/.test(text) ? (await done.locator("p.mono").first().innerText()).trim() : null;
    return { text, pdf };
  }

  /** The value of the model option whose label names `file`. */
  async function modelOption(file) {
    const select = gen().getByLabel("Modèle de cette série");
    await select.locator("option", { hasText: file.replace(/\.tex$/, "") }).first().waitFor({ state: "attached" });
    return select.locator("option", { hasText: file.replace(/\.tex$/, "") }).first().getAttribute("value");
  }

  it("a workspace with the teacher's own models, one with its logo beside it", async () => {
    await startOnWorkspace(page, program.url, root);
    models = path.join(root, "resources", "templates");
    fs.mkdirSync(models, { recursive: true });
    fs.writeFileSync(path.join(models, "logo.png"), LOGO);
    const logo = process.env.VZ_LOGO_ABSOLUTE === "1" ? path.join(models, "logo.png") : "logo.png";
    const model = (body) => `\\documentclass{article}\n\\usepackage{graphicx}\n\\begin{document}\n${body}\n\\end{document}\n`;
    fs.writeFileSync(path.join(models, "ecole_logo.tex"), model(`\\includegraphics[width=2cm]{${logo}}\n\nCollege des Tilleuls\n\n%question1\n\n%question2\n\n%question3`));
    fs.writeFileSync(path.join(models, "ecole_casse.tex"), model("\\input{entete-absente-vz}\n\n%question1\n\n%question2\n\n%question3"));
    await ensureClassLevel(page, "6eme");
    const perSession = page.getByLabel("Questions par séance");
    await perSession.fill("3");
    await perSession.press("Tab");
    await page.keyboard.press("Control+2");
    await gen().getByRole("heading", { name: "Aucune série chargée" }).waitFor();
  });

  let other = null;  // the first series of the date: its stem
  let own = null;

  it("another series of the date, compiled with the built-in document, has its pages on disk", async () => {
    await gen().getByLabel("Classe", { exact: true }).selectOption("6eme");
    await gen().getByLabel("Date de la série").fill("2026-10-05");
    await gen().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    await setStatement("Calculer la somme de sept et de huit.");
    const r = await compile("", "1-other");
    assert.match(r.text, /Compilation réussie/, r.text);
    other = path.basename(r.pdf, ".pdf");
    await gen().locator(".gen-pages img").first().waitFor({ timeout: LONG });
    assert.ok(fs.readdirSync(path.dirname(r.pdf)).some((f) => f.startsWith(`${other}_page_1`)), "the other series' page 1 on disk");
    await gen().getByRole("button", { name: "Fermer" }).first().click();
  });

  it("a failed compile of a new series of the date shows no page of the other series", async () => {
    await gen().getByRole("tab", { name: "Édition" }).click();
    await gen().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    await page.locator(".notice", { hasText: "Nouvelle série créée" }).first().waitFor();
    await setStatement("Donner le double de vingt-trois.");
    const r = await compile(await modelOption("ecole_casse.tex"), "2-failed");
    assert.doesNotMatch(r.text, /Compilation réussie/, r.text);
    // What the preview settles on: no page, or pages.
    await gen().locator(".gen-empty, .gen-pages img").first().waitFor({ timeout: LONG });
    const shown = await shownPages();
    assert.deepEqual(shown.filter((p) => path.basename(p).startsWith(`${other}_`)), [], `no page of ${other}: ${shown}`);
  });

  it("the own model with its logo compiles, and the page shows that series' own page 1 and no other", async () => {
    const r = await compile(await modelOption("ecole_logo.tex"), "3-logo");
    assert.match(r.text, /Compilation réussie/, r.text);
    own = path.basename(r.pdf, ".pdf");
    assert.notEqual(own, other, "a series of its own");
    assert.match(pdfText(r.pdf), /College des Tilleuls.*Donner le double de vingt-trois\./);
    // Bare LuaLaTeX beside the model finds the logo: the program's PDF holds it too.
    const bare = tempDir("vz-own-model-bare-");
    execFileSync("lualatex", ["-interaction=nonstopmode", "-halt-on-error", `-output-directory=${bare}`, "ecole_logo.tex"], { cwd: models, stdio: "ignore" });
    assert.equal(imageCount(r.pdf), imageCount(path.join(bare, "ecole_logo.pdf")), "the logo drawn as bare LuaLaTeX draws it");
    assert.ok(imageCount(r.pdf) > 0, "the logo in the PDF");

    await gen().locator(".gen-pages img").first().waitFor({ timeout: LONG });
    const shown = await shownPages();
    assert.ok(shown.length >= 1, "a page shown");
    assert.equal(path.basename(shown[0]), `${own}_page_1.png`, `page 1 of ${own} first: ${shown}`);
    for (const p of shown) assert.ok(path.basename(p).startsWith(`${own}_page`), `only ${own}'s pages: ${p}`);
    assert.equal(await gen().locator(".gen-earlier").count(), 0, "no mark of earlier pages after a success");
  });

  it("a later failed compile keeps the series' own pages, marked as earlier", async () => {
    await gen().getByRole("button", { name: "Fermer" }).first().click();
    const r = await compile(await modelOption("ecole_casse.tex"), "4-failed-again");
    assert.doesNotMatch(r.text, /Compilation réussie/, r.text);
    await gen().locator(".gen-earlier", { hasText: "la dernière compilation a échoué" }).waitFor({ timeout: LONG });
    const shown = await shownPages();
    for (const p of shown) assert.ok(path.basename(p).startsWith(`${own}_page`), `only ${own}'s pages: ${p}`);
  });

  it("\"Arrêter\" stops a compile of a statement that never ends", async () => {
    await gen().getByRole("button", { name: "Fermer" }).first().click();
    await gen().getByRole("tab", { name: "Édition" }).click();
    await setStatement("\\def\\boucle{\\boucle}\\boucle");
    await gen().getByLabel("Modèle de cette série").selectOption("");
    await gen().getByRole("button", { name: "Compiler en PDF" }).click();
    const stop = gen().getByRole("status", { name: "Compilation en cours" }).getByRole("button", { name: "Arrêter" });
    await stop.click();
    const done = result().filter({ hasText: /Compilation réussie|Compilé avec des erreurs|Échec de la compilation/ });
    await done.waitFor({ timeout: LONG });
    await screenshot(page, "own-model-5-stopped");
    assert.match(await done.innerText(), /Compilation arrêtée à la demande/);
    // The generator compiles again at once.
    await gen().getByRole("button", { name: "Compiler en PDF" }).waitFor();
  });
});
