// The built front end: what the page loads before any screen is opened stays small, and the
// code editor is not part of it.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { uiDir } from "./support/program.mjs";

const dist = path.join(uiDir, "dist");
const built = fs.existsSync(path.join(dist, "index.html"));
if (!built && process.env.CI === "true") throw new Error("ui/dist is missing: run npm run build before the tests");

describe("initial bundle", { skip: built ? false : "ui/dist not built (npm run build)" }, () => {
  const html = built ? fs.readFileSync(path.join(dist, "index.html"), "utf8") : "";
  const initial = [...html.matchAll(/(?:src|href)="\.?\/?(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);

  it("loads under 400 KB compressed before any screen is opened", () => {
    assert.ok(initial.length > 0, "the entry page names its script");
    const total = initial.reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(dist, f))).length, 0);
    assert.ok(total < 400 * 1024, `initial files ${initial.join(", ")} weigh ${total} bytes compressed`);
  });

  it("leaves the code editor out of the initial files", () => {
    for (const f of initial.filter((x) => x.endsWith(".js"))) assert.doesNotMatch(fs.readFileSync(path.join(dist, f), "utf8"), /cm-editor|cm-gutters/, f);
  });

  // The entry asks for the start-up's answers while React's DOM renderer is still arriving; the
  // first-start screen comes only when no workspace is found.
  it("leaves React's DOM renderer and the first-start screen out of the entry script", () => {
    const entry = initial.filter((x) => x.endsWith(".js")).map((f) => fs.readFileSync(path.join(dist, f), "utf8")).join("\n");
    assert.doesNotMatch(entry, /__reactContainer/);
    assert.doesNotMatch(entry, /Bienvenue dans VIZaravu/);
  });

  it("ships the layout pictures and the tutorials", () => {
    const { layouts } = JSON.parse(fs.readFileSync(path.join(uiDir, "src", "generated", "tables.json"), "utf8"));
    assert.ok(layouts.length > 0);
    for (const { id } of layouts) assert.match(fs.readFileSync(path.join(dist, "template-previews", `${id}.svg`), "utf8"), /^<svg /, id);
    const manifest = JSON.parse(fs.readFileSync(path.join(dist, "tutorials", "manifest.json"), "utf8"));
    assert.deepEqual(
      manifest.map((t) => t.id),
      ["configurer-progression", "creer-ressource-atelier", "creer-serie-questions-flash", "creer-une-classe", "premier-demarrage", "_complet"],
    );
    for (const t of manifest) assert.ok(fs.existsSync(path.join(dist, "tutorials", t.file)), t.file);
    assert.deepEqual(manifest.filter((t) => t.complete).map((t) => t.id), ["_complet"]);
  });
});
