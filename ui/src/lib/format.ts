// Numbers as the teacher reads them: French decimal comma.

/** `value` with `digits` decimals and a decimal comma ("1,3"). */
export function decimal(value: number, digits = 1): string {
  if (!Number.isFinite(value)) return "–";
  return value.toFixed(digits).replace(".", ",");
}

/** A number in its shortest form with a decimal comma ("3,5", "12", "-0,25"). */
export function frenchNumber(value: number): string {
  if (!Number.isFinite(value)) return "–";
  return String(value).replace(".", ",");
}

/** A typed number, with a decimal comma or point ("3,5", " 3.5 "); null when it is none. */
export function typedNumber(text: string): number | null {
  const t = text.trim().replace(",", ".");
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  const v = Number(t);
  return Number.isFinite(v) ? v : null;
}

/** A duration in milliseconds as seconds with one decimal ("1,3 s"). */
export function seconds(ms: number): string {
  return `${decimal(ms / 1000, 1)} s`;
}

/**
 * A theme as the teacher reads it. A template's theme section may be a metadata block
 * (`categorie = "Nombres"`, `theme_court = "Addition"`, `theme = "Addition d'entiers"`), and
 * questions drawn in bulk keep it whole: shown is its theme, else its short theme, else its category.
 */
export function shownTheme(raw: string | null | undefined): string {
  const text = (raw ?? "").trim();
  if (!/^\s*[A-Za-z_]+\s*=/m.test(text)) return text;
  const value = (key: string) => {
    const m = new RegExp(`^\\s*${key}\\s*=\\s*(?:"((?:[^"\\\\]|\\\\.)*)"|'([^']*)')`, "m").exec(text);
    return m ? (m[1] ?? m[2] ?? "").replace(/\\(["\\])/g, "$1") : "";
  };
  return value("theme") || value("theme_court") || value("categorie") || text;
}

/** A drawn statement as the teacher reads it: the drawn values put in, LaTeX kept short. */
export function shownStatement(text: string, max = 160): string {
  // A drawn statement starts with its version comment and the values drawn for its variables
  // (\def\a{921}): the teacher previews the wording with those values put in.
  const values = new Map<string, string>();
  const lines: string[] = [];
  for (const raw of text.split("\n")) {
    // Definitions wherever they stand, then a comment's rest of line (an escaped \% stays).
    const line = raw
      .replace(/\\def\\([A-Za-z]+)\{([^{}]*)\}/g, (_m, name: string, value: string) => (values.set(name, value), ""))
      .replace(/(^|[^\\])%.*$/, "$1");
    if (line.trim() !== "" && !/^\s*\\def\\/.test(line)) lines.push(line);
  }
  const wording = lines.join(" ").replace(/\\([A-Za-z]+)(?![A-Za-z])/g, (m, name: string) => values.get(name) ?? m);
  const flat = wording.replace(/\s+/g, " ").trim();
  return flat.length > max ? `${flat.slice(0, max - 1)}…` : flat;
}

const WEEKDAYS = ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"];
const MONTHS = ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre", "octobre", "novembre", "décembre"];

/** A session date "DD_MM_YYYY" written out ("mardi 16 décembre 2025"); the text itself when it is none. */
export function longDay(date: string): string {
  const m = /^(\d{2})_(\d{2})_(\d{4})$/.exec(date);
  if (!m) return date;
  const d = new Date(Number(m[3]), Number(m[2]) - 1, Number(m[1]));
  if (d.getDate() !== Number(m[1]) || d.getMonth() !== Number(m[2]) - 1) return date;
  return `${WEEKDAYS[d.getDay()]} ${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

const STORED_WORDS: Record<string, string> = { Periode: "Période", Noel: "Noël", Ete: "Été" };

/**
 * A label the planning keeps in its stored, unaccented form ("Periode 1", "Vacances : Noel",
 * "Ete") as the teacher reads it ("Période 1", "Noël", "Été"). Only for display: what is saved
 * keeps the stored form.
 */
export function shownLabel(raw: string | null | undefined): string {
  return (raw ?? "").replace(/\b(Periode|Noel|Ete)\b/g, (w) => STORED_WORDS[w]);
}
