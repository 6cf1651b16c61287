// Moving to another workspace root: every path preference that lay under the old root (question
// banks, models folder, images, output folders, ...) follows to the same place under the new
// one, so the new workspace's templates and models are the ones shown. Paths elsewhere stay.
import { encodeStoredPath, isAbsolutePath, normalRoot, toSlashes } from "../../lib/paths";
import type { Prefs } from "../../lib/prefs";

/** `path` moved from under `oldRoot` to under `newRoot`; unchanged when it lies elsewhere. */
export function rebasePath(path: string, oldRoot: string, newRoot: string): string {
  const from = normalRoot(oldRoot);
  const to = normalRoot(newRoot);
  if (path.trim() === "" || from === "" || to === "" || from.toLowerCase() === to.toLowerCase()) return path;
  if (toSlashes(path.trim()).replace(/\/+$/, "").toLowerCase() === from.toLowerCase()) return to;
  const rel = encodeStoredPath(from, path);
  if (rel === null || isAbsolutePath(rel)) return path;
  return `${to}/${rel}`;
}

const PATH_FIELDS = {
  paths: ["generatedBasePath", "planningBasePath", "templatesPath", "templatesBasePath", "previewsBasePath", "remarksBasePath", "bindingBasePath", "stickerPath", "imageCalculatricePath", "currentFilePath"],
  compilation: ["latexTemplatesPath", "latexTemplate", "previewTemplate"],
  evaluation: ["evalTemplate"],
} as const;

/** The preferences with every path under `oldRoot` moved under `newRoot`. */
export function rebasePrefs(prefs: Prefs, oldRoot: string, newRoot: string): Prefs {
  const move = (p: string) => rebasePath(p, oldRoot, newRoot);
  const out: Prefs = {
    ...prefs,
    paths: {
      ...prefs.paths,
      templatesFolders: prefs.paths.templatesFolders.map((b) => ({ ...b, path: move(b.path) })),
      imagePaths: prefs.paths.imagePaths.map(move),
    },
    compilation: { ...prefs.compilation },
    evaluation: { ...prefs.evaluation },
  };
  for (const [section, fields] of Object.entries(PATH_FIELDS) as [keyof typeof PATH_FIELDS, readonly string[]][]) {
    const s = out[section] as unknown as Record<string, unknown>;
    for (const f of fields) if (typeof s[f] === "string") s[f] = move(s[f] as string);
  }
  return out;
}
