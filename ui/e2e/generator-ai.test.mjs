// "Générer" and "Améliorer" in the generator, in headless Chromium against the browser host, with a
// local stand-in for the chat service (an Ollama-style server on loopback, which needs no key):
// the teacher picks the provider in the settings, opens a series, asks for a question on a theme
// and sees it in the editor; the stand-in saw the class level and the theme in the prompt. A slow
// model's answer (70 s, beyond the Part's 60 s and the front end's ordinary 30 s) still lands in the
// series it was asked for while the teacher is on another screen, the wait shows its seconds, a
// second "Générer" meanwhile is refused; "Arrêter" ends the request itself (the stand-in sees its
// connection closed), and a model that never answers gives one French time-out text (120 s).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import path from "node:path";
import { programOrSkip, screenshot, startBrowser, startProgram, tempDir } from "./support/program.mjs";
import { ensureClassLevel, startOnWorkspace } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();

const SLOW_MS = 70_000;

/** A chat stand-in answering /api/chat with `answer(messages)` (`{ content, delay }` for a slow answer,
 * null for none at all); every request body is kept. */
async function startChatStandIn(answer) {
  const requests = [];
  // The requests the program abandoned before their answer: their connection closed.
  const abandoned = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => {
      const seen = { method: req.method, url: req.url, body };
      requests.push(seen);
      res.on("close", () => {
        if (!res.writableFinished) abandoned.push(seen);
      });
      if (req.method === "POST" && req.url === "/api/chat") {
        const a = answer(JSON.parse(body).messages);
        if (a === null) return;
        const { content, delay } = typeof a === "string" ? { content: a, delay: 0 } : a;
        setTimeout(() => {
          res.writeHead(200, { "Content-Type": "application/json" });
          res.end(JSON.stringify({ model: "llama3.2", message: { role: "assistant", content }, done: true }));
        }, delay);
      } else {
        res.writeHead(200, { "Content-Type": "text/plain" });
        res.end("Ollama is running");
      }
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const close = () => {
    server.closeAllConnections();
    return new Promise((r) => server.close(r));
  };
  return { url: `http://127.0.0.1:${server.address().port}`, requests, abandoned, close };
}

describe("chat-model buttons of the generator", { skip: found.skip }, () => {
  let standIn;
  let program;
  let context;
  let page;

  before(async () => {
    standIn = await startChatStandIn((messages) => {
      const system = messages[0].content;
      if (messages[1].content.includes("'Silence'") || messages[1].content.includes("'Mutisme'")) return null;
      if (messages[1].content.includes("'Lenteur'"))
        return { content: JSON.stringify({ enonce: "Calculer $\\dfrac{3}{4} \\times 8$", reponse: "$6$" }).replaceAll("\\\\", "\\"), delay: SLOW_MS };
      if (system.includes("Tu dois modifier la question"))
        return JSON.stringify({ enonce: "Calculer $7 \\times 9$ puis $7 \\times 10$", reponse: "$63$ et $70$" });
      return "```json\n" + JSON.stringify({ enonce: "Calculer $7 \\times 8$", reponse: "$56$", details: "Table de 7." }) + "\n```";
    });
    process.env.VIZARAVU_OLLAMA_BASE_URL = standIn.url;
    program = await startProgram(found.bin);
    delete process.env.VIZARAVU_OLLAMA_BASE_URL;
    context = await startBrowser();
    page = await context.newPage();
    page.on("pageerror", (e) => console.error("page error:", e.message));
  });

  after(async () => {
    await context?.close();
    await standIn?.close();
    await program?.stop();
  });

  const main = () => page.locator('main[data-screen="generator"]');
  const notice = (text) => page.locator(".notice", { hasText: text }).first();
  const editor = (label) => main().locator(".latex-field", { has: page.locator(".latex-label", { hasText: label }) }).locator(".cm-content");

  it("chooses the local provider in the settings", async () => {
    const root = path.join(tempDir("vz-gen-ai-ws-"), ".zrgen");
    await startOnWorkspace(page, program.url, root);

    await ensureClassLevel(page, "6eme");

    await page.getByRole("tab", { name: "LLM / IA" }).click();
    await page.getByLabel("Fournisseur de modèle").selectOption("ollama");
    // The module is there: no "not yet available" note, and the server check answers.
    assert.equal(await page.getByRole("note").filter({ hasText: "pas encore disponible" }).count(), 0);
    await page.getByRole("button", { name: "Lister les modèles disponibles" }).waitFor();
    await screenshot(page, "generator-ai-1-settings");
  });

  it("generates a question on a theme with Générer", async () => {
    await page.keyboard.press("Control+2");
    await main().getByLabel("Classe", { exact: true }).selectOption("6eme");
    await main().getByLabel("Date de la série").fill("2026-09-15");
    await main().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
    await notice("Nouvelle série créée").waitFor();

    await main().getByRole("button", { name: "Générer", exact: true }).click();
    await page.getByRole("textbox", { name: "Thème de la question" }).fill("Tables de multiplication");
    await page.getByRole("textbox", { name: "Thème de la question" }).press("Enter");

    await editor("Énoncé").filter({ hasText: "Calculer $7 \\times 8$" }).waitFor({ timeout: ceiling(30_000) });
    await editor("Réponse").filter({ hasText: "$56$" }).waitFor();
    assert.equal(await main().getByLabel("Thème", { exact: true }).inputValue(), "Tables de multiplication");
    await screenshot(page, "generator-ai-2-generated");

    const chats = standIn.requests.filter((r) => r.url === "/api/chat");
    assert.equal(chats.length, 1);
    const sent = JSON.parse(chats[0].body);
    assert.equal(sent.model, "llama3.2");
    assert.match(sent.messages[0].content, /^Tu es un professeur de mathematiques expert\. Tu dois generer une question flash pour des eleves de 6eme\.\n/);
    assert.equal(sent.messages[1].content, "Genere une question flash de mathematiques sur le theme 'Tables de multiplication' pour le niveau 6eme.");
  });

  it("improves it with Améliorer", async () => {
    await main().getByRole("button", { name: "Améliorer", exact: true }).click();
    await page.getByRole("button", { name: "Plus difficile", exact: true }).click();
    await editor("Énoncé").filter({ hasText: "puis $7 \\times 10$" }).waitFor({ timeout: ceiling(30_000) });
    await editor("Réponse").filter({ hasText: "$63$ et $70$" }).waitFor();
    const last = JSON.parse(standIn.requests.filter((r) => r.url === "/api/chat").at(-1).body);
    assert.match(last.messages[1].content, /^Voici la question actuelle:\n\nTheme: Tables de multiplication\nEnonce: Calculer \$7 \\times 8\$\n/);
    await screenshot(page, "generator-ai-3-improved");
  });

  const wait = () => main().getByRole("status").filter({ hasText: "Génération en cours" });
  async function askFor(theme) {
    await main().getByRole("button", { name: "Générer", exact: true }).click();
    await page.getByRole("textbox", { name: "Thème de la question" }).fill(theme);
    await page.getByRole("textbox", { name: "Thème de la question" }).press("Enter");
  }

  it("keeps a 70 s answer for its series while the teacher is elsewhere, refusing a second Générer meanwhile", { timeout: SLOW_MS + ceiling(60_000) }, async () => {
    await main().getByRole("tab", { name: /^Q2/ }).click();
    await askFor("Lenteur");
    await wait().filter({ hasText: /Génération en cours… [2-9] s/ }).waitFor({ timeout: ceiling(15_000) });
    await main().getByRole("button", { name: "Générer", exact: true }).click();
    await notice("déjà en cours").waitFor();
    await screenshot(page, "generator-ai-4-waiting");
    // Another screen while the model thinks; back again, the wait is still there.
    await page.keyboard.press("Control+1");
    await page.locator('main[data-screen="dashboard"]').waitFor();
    await page.keyboard.press("Control+2");
    await wait().filter({ hasText: /Génération en cours… \d+ s/ }).waitFor();
    await page.keyboard.press("Control+1");
    // The answer arrives on the dashboard: said there, placed in the series it was asked for.
    await notice("La question générée est arrivée").waitFor({ timeout: SLOW_MS + ceiling(20_000) });
    await page.keyboard.press("Control+2");
    // Single backslashes in the model's JSON: the LaTeX reaches the editor whole.
    await main().getByRole("tab", { name: /^Q2/ }).click();
    await editor("Énoncé").filter({ hasText: "Calculer $\\dfrac{3}{4} \\times 8$" }).waitFor();
    await editor("Réponse").filter({ hasText: "$6$" }).waitFor();
    assert.equal(await wait().count(), 0);
    assert.equal(await page.locator(".notice", { hasText: /Command timed out|délai prévu/ }).count(), 0);
  });

  it("Arrêter ends the request itself: the service sees its connection closed", async () => {
    await main().getByRole("tab", { name: /^Q3/ }).click();
    await askFor("Silence");
    await wait().waitFor();
    const silence = () => standIn.requests.filter((r) => r.url === "/api/chat" && r.body.includes("'Silence'"));
    const end = Date.now() + ceiling(10_000);
    while (silence().length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.equal(silence().length, 1, "the request reached the service");
    await main().getByRole("button", { name: "Arrêter", exact: true }).click();
    await wait().waitFor({ state: "detached" });
    const closed = Date.now() + ceiling(5_000);
    while (!standIn.abandoned.includes(silence()[0]) && Date.now() < closed) await new Promise((r) => setTimeout(r, 100));
    assert.ok(standIn.abandoned.includes(silence()[0]), "the service saw the request abandoned");
    assert.equal(await page.locator(".notice", { hasText: "Échec de la génération IA" }).count(), 0);
  });

  it("a model that never answers gives one French time-out text", { timeout: ceiling(200_000) }, async () => {
    await main().getByRole("tab", { name: /^Q3/ }).click();
    await askFor("Mutisme");
    await wait().waitFor();
    const text = "Le modèle d'IA n'a pas répondu dans le délai prévu (120 s). Réessayez plus tard ou choisissez un modèle plus rapide.";
    await notice(text).waitFor({ timeout: ceiling(150_000) });
    await wait().waitFor({ state: "detached" });
    assert.equal(await page.locator(".notice", { hasText: /Request timeout|Erreur LLM/ }).count(), 0, "no English or raw back-end text");
    await screenshot(page, "generator-ai-5-timeout");
  });
});
