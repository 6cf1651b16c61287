// What the page keeps between starts, read where the program writes it for a browser host started by
// `startBrowserHost` (XDG_DATA_HOME is the host's home/data).
import fs from "node:fs";
import path from "node:path";

function readPaths(home) {
  try {
    const all = JSON.parse(fs.readFileSync(path.join(home, "data", "vi-zaravu", "page-storage.json"), "utf8"));
    return typeof all["vizaravu-paths"] === "string" ? JSON.parse(all["vizaravu-paths"]) : null;
  } catch {
    return null;
  }
}

/** The workspace folders the first start kept ({generatedBasePath, templatesBasePath, ...}). The page
 *  sends them to the program at once but not synchronously: waits up to `ms` for them. */
export async function keptPaths(program, ms = 20_000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = readPaths(program.home);
    if (v?.generatedBasePath || Date.now() > end) return v ?? {};
    await new Promise((r) => setTimeout(r, 100));
  }
}
