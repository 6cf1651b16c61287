// Path text helpers and the stored form of paths in the settings documents.

export function toSlashes(p: string): string {
  return p.replace(/\\/g, "/");
}

/** Removes trailing "/" and "\" but keeps a bare root ("/", "C:\"). */
export function trimTrailingSeparators(p: string): string {
  const t = p.replace(/[\\/]+$/, "");
  if (t === "") return p.slice(0, 1);
  if (/^[A-Za-z]:$/.test(t) && t.length < p.length) return t + p[t.length];
  return t;
}

/** A drive letter followed by a separator, a leading slash or backslash (a leading "\\" included). */
export function isAbsolutePath(v: string): boolean {
  return /^[A-Za-z]:[\\/]/.test(v) || /^[\\/]/.test(v);
}

/** The root with forward slashes and no trailing separator. */
export function normalRoot(root: string): string {
  return toSlashes(trimTrailingSeparators(root.trim()));
}

export function configFolderOf(root: string): string {
  return `${normalRoot(root)}/config`;
}

/**
 * Stored form: a path under the root is written relative to it (compared with
 * forward slashes, letter case ignored; the written part keeps its case);
 * any other path is written trimmed; an empty path is written as null.
 */
export function encodeStoredPath(root: string, path: string | null | undefined): string | null {
  const trimmed = (path ?? "").trim();
  if (trimmed === "") return null;
  const r = normalRoot(root);
  if (r !== "") {
    const p = toSlashes(trimmed);
    const prefix = r.toLowerCase() + (r.endsWith("/") ? "" : "/");
    if (p.toLowerCase().startsWith(prefix) && p.length > prefix.length) {
      return trimTrailingSeparators(p.slice(prefix.length));
    }
  }
  return trimmed;
}

/** Reads a stored path back; an empty or missing value gives the fallback. */
export function decodeStoredPath(root: string, value: unknown, fallback: string): string {
  if (typeof value !== "string" || value.trim() === "") return fallback;
  const r = trimTrailingSeparators(root.trim());
  if (value.includes("{root}")) return toSlashes(value.split("{root}").join(r));
  if (isAbsolutePath(value)) return value;
  if (r === "") return toSlashes(value);
  return `${r}/${toSlashes(value)}`;
}

/** The path without its trailing separators, for the opener and the choosers. */
export function forOpener(p: string): string {
  return trimTrailingSeparators(p.trim());
}

export function joinPath(base: string, name: string): string {
  const b = trimTrailingSeparators(base);
  return b.endsWith("/") ? b + name : `${b}/${name}`;
}
