// The templates screen's pure rules: list filters, batch progress, notice texts, the save request
// and the sections of a .sty text.
import type { TechnoLevel, TemplatesFolder } from "../../lib/prefs";
import { templatesOfLevel, templatesOfTechno } from "../../lib/techno";
import type { TemplateEntry as ChooserEntry } from "../generator/TemplateChooser";

/** A list entry, as the generator's template chooser knows it, with what this screen shows more. */
export interface TemplateEntry extends ChooserEntry {
  variableCount?: number;
  hasHeader?: boolean;
  /** Why the template cannot be read (listed with the theme "Erreur de parsing"). */
  error?: string;
}

/** The template as `load_template` answers it. */
export interface LoadedTemplate {
  name: string;
  path: string;
  theme: string;
  versionCount: number;
  rawVariables: string;
  statement: string;
  solution: string;
  shortAnswer: string;
  qcm?: string;
  html?: string;
  header?: string;
}

export const stemOf = (name: string) => name.replace(/\.sty$/, "");

/** The bank folders the list covers: all of them merged, or the chosen one in "Séparation" mode. */
export function listFolders(banks: TemplatesFolder[], fusion: "merge" | "separate", bank: number, fallback: string): string[] {
  if (banks.length === 0) return fallback.trim() ? [fallback] : [];
  if (fusion === "separate") return banks[bank] ? [banks[bank].path] : [banks[0].path];
  return banks.map((b) => b.path);
}

/** Level filter value: "" for all, else a class level or a techno level id. */
export function filterTemplates<T extends TemplateEntry>(all: T[], query: string, level: string, classLevels: string[], technoLevels: TechnoLevel[]): T[] {
  let list = all;
  if (level !== "") {
    const techno = technoLevels.find((t) => t.id === level);
    if (techno) list = templatesOfTechno(all, techno);
    else if (classLevels.includes(level)) list = templatesOfLevel(all, level);
  }
  const words = fold(query).split(/\s+/).filter(Boolean);
  if (words.length === 0) return list;
  return list.filter((t) => {
    const hay = fold(`${t.name} ${t.theme} ${t.category} ${t.relativePath}`);
    return words.every((w) => hay.includes(w));
  });
}

function fold(s: string): string {
  return s.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

/** The compile part of a batch fills the bar up to 70 %. */
export function compilePercent(current: number, total: number): number {
  if (total <= 0) return 0;
  return Math.round((Math.min(current, total) / total) * 70);
}

/** The page-image part goes from 70 to 100 %. */
export function conversionPercent(done: number, total: number): number {
  if (total <= 0) return 100;
  return 70 + Math.round((Math.min(done, total) / total) * 30);
}

export const conversionStatus = (done: number, total: number) => `Conversion PNG : ${done}/${total}`;

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? "s" : ""}`;

/** The description of the end notice "Batch compile terminé": the counts, then each template that
 * failed (or whose PDF came with LaTeX errors) by name with its first error. */
export function batchSummary(pdfs: number, imageSets: number, failed: { name: string; error?: string }[] = []): string {
  const counts = `${plural(pdfs, "PDF compilé")}, ${plural(imageSets, "PNG généré")}`;
  if (failed.length === 0) return counts;
  const named = failed.map((f) => (f.error ? `${f.name} (${f.error})` : f.name)).join(" ; ");
  return `${counts} — en erreur (${failed.length}) : ${named}`;
}

/** Runs `work` over `items`, at most `width` at a time, calling `onDone` after each. */
export async function inGroups<T, R>(items: T[], width: number, work: (item: T) => Promise<R>, onDone: (done: number) => void): Promise<R[]> {
  const out: R[] = [];
  let done = 0;
  for (let i = 0; i < items.length; i += width) {
    const part = await Promise.all(
      items.slice(i, i + width).map(async (it) => {
        const r = await work(it);
        onDone(++done);
        return r;
      }),
    );
    out.push(...part);
  }
  return out;
}

export interface TemplateDraft {
  rawVariables: string;
  statement: string;
  solution: string;
  shortAnswer: string;
  header: string;
}

export const draftOf = (t: LoadedTemplate): TemplateDraft => ({
  rawVariables: t.rawVariables ?? "",
  statement: t.statement ?? "",
  solution: t.solution ?? "",
  shortAnswer: t.shortAnswer ?? "",
  header: t.header ?? "",
});

/**
 * The arguments of `save_template_full`. The sections the form does not show (QCM, HTML) are
 * sent back as they were read, so a save keeps every section of the file.
 */
export function saveArgs(t: LoadedTemplate, d: TemplateDraft): Record<string, unknown> {
  const args: Record<string, unknown> = {
    path: t.path,
    versionCount: t.versionCount > 0 ? t.versionCount : 1,
    theme: t.theme ?? "",
    variables: d.rawVariables,
    enonce: d.statement,
    reponse: d.shortAnswer,
    details: d.solution,
  };
  if (d.header.trim() !== "") args.header = d.header;
  if (t.qcm !== undefined) args.qcm = t.qcm;
  if (t.html !== undefined) args.html = t.html;
  return args;
}

/** The edit form's fields read from a whole .sty text (the chat model's answer). */
export function draftFromSty(text: string): TemplateDraft {
  const parts = text.replace(/\r\n/g, "\n").split(/^[ \t]*%%[ \t]*$/m);
  const clean = (s: string | undefined, marker?: string) => {
    let lines = (s ?? "").split("\n");
    const first = lines.findIndex((l) => l.trim() !== "");
    if (marker && first >= 0 && lines[first].trim() === marker) lines = [...lines.slice(0, first), ...lines.slice(first + 1)];
    return dedent(lines.join("\n")).trim();
  };
  if (parts.length < 3) return { rawVariables: "", statement: text.trim(), solution: "", shortAnswer: "", header: "" };
  const header = parts.slice(8).find((p) => p.trim().startsWith("%header"));
  return {
    rawVariables: clean(parts[1]),
    statement: clean(parts[2], "%court"),
    solution: clean(parts[3], "%help"),
    shortAnswer: clean(parts[5]),
    header: clean(header, "%header"),
  };
}

function dedent(s: string): string {
  const lines = s.split("\n");
  const widths = lines.filter((l) => l.trim() !== "").map((l) => /^[ \t]*/.exec(l)![0].length);
  const w = widths.length ? Math.min(...widths) : 0;
  return lines.map((l) => l.slice(Math.min(w, /^[ \t]*/.exec(l)![0].length))).join("\n");
}
