// The tutorial manifest shipped with the front end, read leniently: an entry without a title or
// a page is left out.
export interface Tutorial {
  id: string;
  title: string;
  intro: string;
  difficulty: string;
  duration: string;
  prerequisites: string[];
  result: string;
  steps: number;
  file: string;
}

const str = (v: unknown) => (typeof v === "string" ? v : "");

/** The entries of the manifest, or null when it is not a list. */
export function readManifest(v: unknown): Tutorial[] | null {
  if (!Array.isArray(v)) return null;
  const out: Tutorial[] = [];
  for (const e of v) {
    if (!e || typeof e !== "object") continue;
    const o = e as Record<string, unknown>;
    const file = str(o.file);
    // Only a page of the tutorials folder itself.
    if (!str(o.title) || !/^[\w.-]+\.html?$/.test(file)) continue;
    out.push({
      id: str(o.id) || file,
      title: str(o.title),
      intro: str(o.intro),
      difficulty: str(o.difficulty),
      duration: str(o.duration),
      prerequisites: Array.isArray(o.prerequisites) ? o.prerequisites.filter((p): p is string => typeof p === "string") : [],
      result: str(o.result),
      steps: typeof o.steps === "number" && Number.isFinite(o.steps) ? o.steps : 0,
      file,
    });
  }
  return out;
}

const LEVELS: Record<string, string> = { debutant: "Débutant", intermediaire: "Intermédiaire", avance: "Avancé" };

export function difficultyLabel(d: string): string {
  const key = d.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
  return LEVELS[key] ?? d;
}

/** Text with **bold** parts, as alternating plain and bold pieces. */
export function boldPieces(text: string): { text: string; bold: boolean }[] {
  return text
    .split("**")
    .map((t, i) => ({ text: t, bold: i % 2 === 1 }))
    .filter((p) => p.text !== "");
}

export const TUTORIALS_BASE = "./tutorials/";
