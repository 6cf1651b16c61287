// What a batch compilation's end says: its headline, its tone, the notice shown when it ends. Kept
// apart from the screen's model: the frame's batch indicator reads it from the first screen on.

export const plural = (n: number, word: string) => (n > 1 ? `${word}s` : word);

export interface CompileEnd {
  compiled: number;
  failed: number;
  errors: string[];
  failedItems?: { date: string; error: string }[];
  /** Sessions whose PDF is complete although LaTeX reported errors ("!" lines first). */
  compiledWithErrors?: { date: string; zrId: string; errors: string[] }[];
  /** The back end's reason when the run compiled nothing and nothing failed. */
  message?: string;
  /** After a stop: the sessions the run left (neither compiled nor failed). */
  remainingSessions?: { date: string; zrId: string }[];
  /** The class's batch-made sessions drawn from a template changed since (their text is the old one). */
  changedTemplates?: { date: string; zrId: string; templates: string[] }[];
}

/** Why a run that compiled nothing (and failed nothing) did nothing, or null when it did something. */
export function nothingCompiled(end: CompileEnd): string | null {
  if (end.compiled > 0 || end.failed > 0 || end.errors.length > 0) return null;
  return end.message?.trim() || "Aucune session compilée : aucune session choisie n'avait de série à compiler.";
}

/** Sessions whose PDF came without a LaTeX error: only these count as compiled with success. */
export function cleanCompiled(end: CompileEnd): number {
  return Math.max(0, end.compiled - (end.compiledWithErrors?.length ?? 0));
}

export function compileHeadline(end: CompileEnd): string {
  const clean = cleanCompiled(end);
  const errored = end.compiledWithErrors?.length ?? 0;
  const parts = [clean > 0 ? `${clean} ${plural(clean, "PDF compilé")} avec succès` : end.compiled > 0 ? "Aucun PDF compilé sans erreur" : "Aucun PDF compilé"];
  if (errored > 0) parts.push(`${errored} avec des erreurs LaTeX`);
  if (end.failed > 0) parts.push(`${end.failed} ${plural(end.failed, "échec")}`);
  return parts.join(" — ");
}

/** "bad" when a session failed, "warn" when some PDFs came with LaTeX errors or nothing was
 *  compiled (nothing done is no success), "" when all is clean. */
export function headlineTone(end: CompileEnd): "bad" | "warn" | "" {
  if (end.failed > 0) return "bad";
  if (end.compiled === 0) return "warn";
  return (end.compiledWithErrors?.length ?? 0) > 0 ? "warn" : "";
}

export function compileNotice(end: CompileEnd): { kind: "success" | "warning" | "error"; text: string } {
  const nothing = nothingCompiled(end);
  if (nothing) return { kind: "warning", text: nothing };
  const errored = end.compiledWithErrors?.length ?? 0;
  const failures = end.failed || end.errors.length - errored;
  if (failures === 0 && errored > 0)
    return { kind: "warning", text: `Compilation terminée — ${end.compiled} ${plural(end.compiled, "PDF compilé")}, dont ${errored} avec des erreurs LaTeX.` };
  if (failures === 0) return { kind: "success", text: `Compilation terminée — ${end.compiled} ${plural(end.compiled, "PDF compilé")} avec succès.` };
  return { kind: "error", text: `Compilation terminée avec ${failures} ${plural(failures, "erreur")}.` };
}
