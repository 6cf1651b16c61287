// Which back-end commands this build offers, asked once per name: a step whose subsystem has not
// landed yet is shown disabled with a hint instead of failing with "Command … not found".
import { call } from "../lib/invoke";

const known = new Map<string, boolean>();

export async function commandsAvailable(names: string[]): Promise<Record<string, boolean>> {
  const missing = names.filter((n) => !known.has(n));
  if (missing.length > 0) {
    try {
      const r = await call<Record<string, boolean>>("plugin:app|has_commands", { names: missing });
      for (const n of missing) known.set(n, r?.[n] === true);
    } catch {
      // An older shell without the question: offer the step, its own failure says the rest.
      for (const n of missing) known.set(n, true);
    }
  }
  return Object.fromEntries(names.map((n) => [n, known.get(n) === true]));
}

/** Forgets the answers (tests). */
export function resetCommandsAvailable(): void {
  known.clear();
}
