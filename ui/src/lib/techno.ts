// Techno levels: identifiers and the templates they hold.
import type { TechnoLevel } from "./prefs";

export function slugify(label: string): string {
  return label
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .trim()
    .replace(/[\s_]+/g, "-")
    .replace(/[^a-z0-9-]/g, "");
}

export function technoId(label: string, taken: string[], now: () => number = Date.now): string {
  const id = slugify(label);
  return taken.includes(id) ? `${id}-${now()}` : id;
}

export interface TemplateRef {
  name: string;
  relativePath: string;
  path?: string;
  theme?: string;
  category?: string;
}

const rel = (t: TemplateRef) => t.relativePath.replace(/\\/g, "/");

export function templatesOfLevel<T extends TemplateRef>(all: T[], level: string): T[] {
  return all.filter((t) => rel(t).startsWith(`${level}/`));
}

function same(a: TemplateRef, ref: string): boolean {
  return rel(a) === ref.replace(/\\/g, "/") || a.name === ref;
}

export function templatesOfTechno<T extends TemplateRef>(all: T[], techno: TechnoLevel): T[] {
  const base = templatesOfLevel(all, techno.baseLevel).filter((t) => !techno.excludedTemplates.some((x) => same(t, x)));
  for (const extra of techno.extraTemplates) {
    const t = all.find((x) => same(x, extra));
    if (t && !base.some((b) => b.relativePath === t.relativePath || b.name === t.name)) base.push(t);
  }
  return base;
}

/** Groups by the second component of the relative path, else the theme, else "Autre". */
export function groupOf(t: TemplateRef): string {
  const parts = rel(t).split("/");
  if (parts.length > 2 && parts[1]) return parts[1];
  return t.theme || "Autre";
}
