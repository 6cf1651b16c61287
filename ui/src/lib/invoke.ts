// Every command of the back end goes through `call`: time-outs, one second
// attempt for calls that change nothing, and errors sorted into three kinds.
import { invoke as hostInvoke } from "./host";
import { CALLS, callFacts } from "./tables";
import { commandEnded } from "./events";

export type CommandErrorKind = "timeout" | "network" | "backend" | "stopped";

export class CommandError extends Error {
  readonly kind: CommandErrorKind;
  readonly command: string;
  constructor(kind: CommandErrorKind, message: string, command: string) {
    super(message);
    this.name = "CommandError";
    this.kind = kind;
    this.command = command;
  }
}

/** What the page may do with each call, as the program declares it with the command. */
export const DEFAULT_TIMEOUT_MS = CALLS.defaultTimeoutMs;

/** The back end's limit on each request to a chat model, the one the teacher is told. */
export const CHAT_LIMIT_MS = CALLS.chatRequestMs;

/** The teacher's one text when a chat model did not answer within `seconds`. */
export function chatTimeoutText(seconds: number): string {
  return `Le modèle d'IA n'a pas répondu dans le délai prévu (${seconds} s). Réessayez plus tard ou choisissez un modèle plus rapide.`;
}

/** The teacher's text when the front end stops waiting for `cmd`. */
export function timeoutText(cmd: string): string {
  const s = Math.round(timeoutFor(cmd).ms / 1000);
  const waits = callFacts(cmd).waits;
  if (waits === "chatRequest") return chatTimeoutText(CHAT_LIMIT_MS / 1000);
  if (waits === "chatModel") return chatTimeoutText(s);
  return `Le programme n'a pas répondu dans le délai prévu (${s} s, commande « ${cmd} »).`;
}

/** Text of a wait the teacher stopped. */
export const STOPPED_TEXT = "Attente arrêtée : la réponse éventuelle sera ignorée.";

/** How long the page waits for `cmd`; `own` for a call declared with a time-out of its own. */
export function timeoutFor(cmd: string, args?: Record<string, unknown>): { ms: number; own: boolean } {
  const facts = callFacts(cmd);
  const perPath = facts.timeoutPerPathMs ?? 0;
  const paths = perPath && Array.isArray(args?.paths) ? (args!.paths as unknown[]).length : 0;
  const ms = Math.max(facts.timeoutMs, perPath * paths);
  return { ms, own: ms !== DEFAULT_TIMEOUT_MS };
}

// A call abandoned after its time-out may still be running on the back end, so only a call that
// changes nothing is sent a second time: a save, a creation or a publication is never repeated,
// nor a shell call ("plugin:...") or a command the tables do not know.
export function changesNothing(cmd: string): boolean {
  return callFacts(cmd).changesNothing;
}

export function errorText(e: unknown): string {
  return frenchSystemText(rawErrorText(e));
}

function rawErrorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object") {
    const o = e as Record<string, unknown>;
    if (typeof o.message === "string") return o.message;
    if (typeof o.error === "string") return o.error;
    try {
      return JSON.stringify(e);
    } catch {
      /* fall through */
    }
  }
  return String(e);
}

// The operating system's own error texts, which the back end passes on in English.
const SYSTEM_TEXTS: [RegExp, string][] = [
  [/No such file or directory/g, "fichier ou dossier introuvable"],
  [/Permission denied/g, "permission refusée"],
  [/Operation not permitted/g, "opération non permise"],
  [/File exists/g, "le fichier existe déjà"],
  [/Not a directory/g, "ce n'est pas un dossier"],
  [/Is a directory/g, "c'est un dossier"],
  [/Directory not empty/g, "dossier non vide"],
  [/No space left on device/g, "plus d'espace disque"],
  [/Read-only file system/g, "système de fichiers en lecture seule"],
  [/File name too long/g, "nom de fichier trop long"],
  [/Too many levels of symbolic links/g, "trop de liens symboliques"],
  [/Input\/output error/g, "erreur d'entrée-sortie"],
  [/Device or resource busy/g, "ressource occupée"],
  [/Invalid argument/g, "argument invalide"],
  [/Connection refused/g, "connexion refusée"],
];

// The bug-report and screen-capture commands answer English texts that peers may rely on; the
// teacher reads them in French. Longer phrases first ("Cannot write file '…'" before "Cannot write file:").
const REPORT_TEXTS: [RegExp, string][] = [
  [/bug_reports_dir is empty - configure it in Settings > Dev Inspector/g, "le dossier des signalements n'est pas choisi : renseignez-le dans Paramètres > Dev Inspector"],
  [/Cannot create bug-reports dir '([^']*)': /g, "Impossible de créer le dossier des signalements « $1 » : "],
  [/Invalid report ID/g, "Identifiant de signalement invalide"],
  [/Invalid report path: path traversal detected/g, "Chemin de signalement invalide : il sort du dossier des signalements"],
  [/JSON serialize error: /g, "Erreur d'écriture JSON : "],
  [/JSON parse error: /g, "Erreur de lecture JSON : "],
  [/Cannot write file '([^']*)': /g, "Impossible d'écrire le fichier « $1 » : "],
  [/Cannot write file: /g, "Impossible d'écrire le fichier : "],
  [/Cannot read dir: /g, "Impossible de lire le dossier : "],
  [/Dir entry error: /g, "Entrée de dossier illisible : "],
  [/Cannot read file: /g, "Impossible de lire le fichier : "],
  [/Cannot delete file: /g, "Impossible de supprimer le fichier : "],
  [/Cannot create screenshots dir: /g, "Impossible de créer le dossier des captures : "],
  [/Cannot list monitors: /g, "Impossible de lister les écrans : "],
  [/No monitor detected/g, "Aucun écran détecté"],
  [/Cannot capture screen: /g, "Impossible de capturer l'écran : "],
  [/Crop region \((\d+)\+(\d+), (\d+)\+(\d+)\) exceeds image dimensions \((\d+)x(\d+)\)/g, "La zone à découper ($1+$2, $3+$4) dépasse l'image ($5×$6)"],
  [/Cannot save screenshot: /g, "Impossible d'enregistrer la capture : "],
];

// The chat-model layer's time-out ("Erreur LLM: Request timeout after 120000ms", the text peers
// rely on) is the teacher's one French time-out text, whichever side gave up.
const CHAT_TIMEOUT = /^Erreur LLM[^:]*: Request timeout after (\d+)ms$/;

/** A back-end error with the system's English phrases said in French. */
export function frenchSystemText(text: string): string {
  const timedOut = CHAT_TIMEOUT.exec(text.trim());
  if (timedOut) return chatTimeoutText(Math.round(Number(timedOut[1]) / 1000));
  let out = text;
  for (const [re, fr] of [...REPORT_TEXTS, ...SYSTEM_TEXTS]) out = out.replace(re, fr);
  return out;
}

export function classify(cmd: string, e: unknown): CommandError {
  if (e instanceof CommandError) return e;
  const text = errorText(e);
  const lower = text.toLowerCase();
  if (lower.includes("timeout")) return new CommandError("timeout", text, cmd);
  if (lower.includes("network") || lower.includes("fetch")) return new CommandError("network", text, cmd);
  return new CommandError("backend", text, cmd);
}

const TIMER = Symbol("timer");

function timer(ms: number): { promise: Promise<never>; cancel: () => void } {
  let id: ReturnType<typeof setTimeout>;
  const promise = new Promise<never>((_, reject) => {
    id = setTimeout(() => reject(TIMER), ms);
  });
  return { promise, cancel: () => clearTimeout(id) };
}

const STOPPED = Symbol("stopped");

function asError(cmd: string, e: unknown): CommandError {
  if (e === STOPPED) return new CommandError("stopped", STOPPED_TEXT, cmd);
  return e === TIMER ? new CommandError("timeout", timeoutText(cmd), cmd) : classify(cmd, e);
}

/** Rejects when `signal` aborts: the teacher stopped waiting. */
function stopped(signal?: AbortSignal): Promise<never> {
  return new Promise<never>((_, reject) => {
    if (!signal) return;
    if (signal.aborted) reject(STOPPED);
    else signal.addEventListener("abort", () => reject(STOPPED), { once: true });
  });
}

export type CallOptions = { signal?: AbortSignal };

/**
 * How many times its declared time-out the page waits for an answer: 1 for the teacher. A test
 * harness on a busy machine sets `window.__vzWaitScale` (its patience) before the page loads, so a
 * compile slowed by the load is not cut off by a time-out meant for a quiet machine; the texts keep
 * the declared seconds.
 */
export function waitScale(): number {
  const v = (globalThis as { __vzWaitScale?: unknown }).__vzWaitScale;
  return typeof v === "number" && Number.isFinite(v) && v >= 1 && v <= 1000 ? v : 1;
}

export async function call<T = unknown>(cmd: string, args?: Record<string, unknown>, opts: CallOptions = {}): Promise<T> {
  const { ms: declared, own } = timeoutFor(cmd, args);
  const ms = declared * waitScale();
  const retry = !own && changesNothing(cmd);
  const stop = stopped(opts.signal);
  stop.catch(() => {});
  const first = hostInvoke<T>(cmd, args);
  first.catch(() => {}); // an abandoned call may still fail later
  // Whatever the page's wait became, the screens follow what the call changed once it ended.
  void first.then(
    () => commandEnded(cmd),
    () => commandEnded(cmd),
  );
  const t1 = timer(ms);
  try {
    return await Promise.race([first, t1.promise, stop]);
  } catch (e) {
    const err = asError(cmd, e);
    if (err.kind !== "timeout" || !retry) throw err;
  } finally {
    t1.cancel();
  }
  // Second attempt: whichever of the two calls answers first wins, so a
  // slow answer to the first call is not thrown away.
  const second = hostInvoke<T>(cmd, args);
  const t2 = timer(ms);
  try {
    return await Promise.race([first, second, t2.promise, stop]);
  } catch (e) {
    throw asError(cmd, e);
  } finally {
    t2.cancel();
  }
}

const NOT_FOUND = /^Command (.+) not found$/;

/** True when the back end does not know the command (its module is not in this build). */
export function isMissingCommand(e: unknown): boolean {
  return NOT_FOUND.test(errorText(e).trim());
}

/** Text for a notice: the back end's own text, or a clear word for a command this build lacks. */
export function userMessage(e: unknown): string {
  const text = errorText(e).trim();
  const m = NOT_FOUND.exec(text);
  if (m) return `Fonction indisponible dans cette version (commande « ${m[1]} » absente).`;
  return text;
}
