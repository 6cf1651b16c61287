// ui/src/bridge.ts as a classic script that exposes the module as window.__vzBridge, for
// tests that drive the real bridge inside any page (page.evaluate is not subject to the
// page's security policy).
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const source = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../src/bridge.ts");

export function bridgeScript() {
  const out = ts.transpileModule(readFileSync(source, "utf8"), {
    compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
  });
  return `(() => { const exports = {}; const module = { exports };\n${out.outputText}\nwindow.__vzBridge = exports; })();`;
}

/** Installs window.__vzBridge in the page. */
export async function installBridge(page) {
  await page.evaluate(bridgeScript());
}
