import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const hostInvoke = vi.fn();
vi.mock("./host", () => ({ invoke: (...a: unknown[]) => hostInvoke(...a) }));

import { CALLS } from "./tables";
import { call, CommandError, errorText, isMissingCommand, STOPPED_TEXT, timeoutFor, timeoutText, userMessage } from "./invoke";

/** A back end whose every call answers after `ms`. */
function answersAfter(ms: number, value: unknown = "ok") {
  hostInvoke.mockImplementation(() => new Promise((resolve) => setTimeout(() => resolve(value), ms)));
}

async function settle<T>(p: Promise<T>, ms: number): Promise<{ ok: true; value: T } | { ok: false; error: CommandError }> {
  const out = p.then(
    (value) => ({ ok: true as const, value }),
    (error) => ({ ok: false as const, error }),
  );
  await vi.advanceTimersByTimeAsync(ms);
  return out;
}

beforeEach(() => {
  vi.useFakeTimers();
  hostInvoke.mockReset();
});
afterEach(() => vi.useRealTimers());

describe("time-outs and the second attempt", () => {
  it.each([
    // command, back-end delay, expected outcome, number of sends
    ["list_question_sets", 31_000, "ok", 2],
    ["list_question_sets", 61_000, "timeout", 2],
    ["load_settings_file", 29_000, "ok", 1],
    ["save_settings_file", 31_000, "timeout", 1],
    ["save_question_set", 31_000, "timeout", 1],
    ["create_evaluation", 31_000, "timeout", 1],
    ["publish_now", 31_000, "timeout", 1],
    ["set_zrgen_root", 31_000, "timeout", 1],
    ["load_categories_config", 31_000, "timeout", 1],
    // A generator compile may take LuaLaTeX's whole 300 s and page 1's drawing: the page waits for it.
    ["compile_question_set", 301_000, "ok", 1],
    ["compile_question_set", 331_000, "timeout", 1],
    // The installation may spend 195 s on the manifest and the download alone.
    ["sync_official_inputs", 199_000, "ok", 1],
    ["sync_official_inputs", 301_000, "timeout", 1],
    // A chat model may take the back end's whole limit (120 s a request), twice with the repair turn:
    // a 70 s answer lands.
    ["generate_question", 70_000, "ok", 1],
    ["generate_question", 245_000, "ok", 1],
    ["improve_question", 245_000, "ok", 1],
    ["abstract_to_template", 125_000, "ok", 1],
    ["ai_modify_content", 125_000, "ok", 1],
    ["list_provider_models", 125_000, "ok", 1],
    ["generate_question", 251_000, "timeout", 1],
  ])("%s answering after %i ms: %s, sent %i time(s)", async (cmd, delay, outcome, sends) => {
    // Each attempt restarts the back end's clock, as a fresh call would.
    answersAfter(delay);
    const r = await settle(call(cmd), 400_000);
    expect(r.ok ? "ok" : r.error.kind).toBe(outcome);
    if (!r.ok) expect(r.error.message).toBe(timeoutText(cmd));
    expect(hostInvoke).toHaveBeenCalledTimes(sends);
  });

  it("a page told to be patient waits that many times the declared time-out, with the declared text", async () => {
    (globalThis as { __vzWaitScale?: unknown }).__vzWaitScale = 4;
    try {
      answersAfter(1_300_000);
      expect((await settle(call("compile_question_set"), 1_400_000)).ok).toBe(true);
      answersAfter(1_330_000);
      const r = await settle(call("compile_question_set"), 1_400_000);
      expect(r.ok ? "ok" : r.error.message).toBe(timeoutText("compile_question_set"));
      expect(timeoutText("compile_question_set")).toContain("(330 s,");
    } finally {
      delete (globalThis as { __vzWaitScale?: unknown }).__vzWaitScale;
    }
  });

  it("a read that times out once and then answers is not reported as a failure", async () => {
    hostInvoke.mockImplementationOnce(() => new Promise(() => {})).mockImplementationOnce(() => Promise.resolve(["a"]));
    const r = await settle(call("list_templates", { folder: "/x" }), 31_000);
    expect(r).toEqual({ ok: true, value: ["a"] });
    expect(hostInvoke.mock.calls[1]).toEqual(["list_templates", { folder: "/x" }]);
  });

  it("every command of the program's tables is sent again after a time-out exactly when it declares it changes nothing and waits the default time", async () => {
    hostInvoke.mockImplementation(() => new Promise(() => {}));
    for (const [cmd, facts] of Object.entries(CALLS.operations)) {
      hostInvoke.mockClear();
      const { ms, own } = timeoutFor(cmd);
      const r = await settle(call(cmd), 2 * ms + 1);
      expect(r.ok, cmd).toBe(false);
      expect(hostInvoke.mock.calls.length, cmd).toBe(facts.changesNothing && !own ? 2 : 1);
    }
  });

  it("batch preview compilation waits for each template as long as its preview may run (two LuaLaTeX passes of 300 s, a margin)", () => {
    expect(timeoutFor("batch_compile_template_previews", { paths: [] }).ms).toBe(615_000);
    expect(timeoutFor("batch_compile_template_previews", { paths: ["a", "b"] }).ms).toBe(1_230_000);
    expect(timeoutFor("batch_compile_template_previews", { paths: new Array(40).fill("t") }).ms).toBe(24_600_000);
  });
});

describe("time-out texts and stopping", () => {
  it("says in French what did not answer, never the English command text", () => {
    const chat = "Le modèle d'IA n'a pas répondu dans le délai prévu (120 s). Réessayez plus tard ou choisissez un modèle plus rapide.";
    // One limit, one text: the front end's own time-out and the back end's say the same.
    expect(timeoutText("generate_question")).toBe(chat);
    expect(timeoutText("ai_modify_content")).toBe(chat);
    for (const back of ["Erreur LLM: Request timeout after 120000ms", "Erreur LLM (réparation JSON): Request timeout after 120000ms"]) expect(errorText(back)).toBe(chat);
    expect(timeoutText("save_question_set")).toBe("Le programme n'a pas répondu dans le délai prévu (30 s, commande « save_question_set »).");
  });

  it("a stopped wait ends at once with its own kind, the call sent once", async () => {
    hostInvoke.mockImplementation(() => new Promise(() => {}));
    const stop = new AbortController();
    const p = settle(call("generate_question", { theme: "T" }, { signal: stop.signal }), 5_000);
    stop.abort();
    const r = await p;
    expect(r.ok).toBe(false);
    if (!r.ok) expect([r.error.kind, r.error.message]).toEqual(["stopped", STOPPED_TEXT]);
    expect(hostInvoke).toHaveBeenCalledTimes(1);
  });
});

describe("failures", () => {
  it.each([
    ["Operation timeout after 5s", "timeout", "Operation timeout after 5s", 2],
    ["Network unreachable", "network", "Network unreachable", 1],
    ["Failed to fetch", "network", "Failed to fetch", 1],
    ["Chemin vide", "backend", "Chemin vide", 1],
    ["Command get_dashboard_stats not found", "backend", "Command get_dashboard_stats not found", 1],
  ])("%j is a %s failure", async (text, kind, message, sends) => {
    hostInvoke.mockImplementation(() => Promise.reject(text));
    const r = await settle(call("get_dashboard_stats"), 1);
    expect(r.ok).toBe(false);
    if (!r.ok) expect([r.error.kind, r.error.message]).toEqual([kind, message]);
    expect(hostInvoke).toHaveBeenCalledTimes(sends);
  });

  it("a command missing from this build gets a readable notice", () => {
    expect(isMissingCommand("Command list_evaluations not found")).toBe(true);
    expect(userMessage("Command list_evaluations not found")).toContain("« list_evaluations »");
    expect(userMessage("Chemin vide")).toBe("Chemin vide");
  });
});

describe("system error texts", () => {
  it("says the operating system's English phrases in French", () => {
    expect(errorText("Creation du dossier /x/y: No such file or directory")).toBe("Creation du dossier /x/y: fichier ou dossier introuvable");
    expect(errorText(new Error("open: Permission denied"))).toBe("open: permission refusée");
    expect(errorText("Chemin vide")).toBe("Chemin vide");
  });

  it.each([
    ["Invalid report ID", "Identifiant de signalement invalide"],
    ["bug_reports_dir is empty - configure it in Settings > Dev Inspector", "le dossier des signalements n'est pas choisi : renseignez-le dans Paramètres > Dev Inspector"],
    ["Cannot create bug-reports dir '/w/bug-reports': Permission denied", "Impossible de créer le dossier des signalements « /w/bug-reports » : permission refusée"],
    ["Invalid report path: path traversal detected", "Chemin de signalement invalide : il sort du dossier des signalements"],
    ["Cannot write file '/w/bug-reports/r1.json': No space left on device", "Impossible d'écrire le fichier « /w/bug-reports/r1.json » : plus d'espace disque"],
    ["Cannot write file: Read-only file system", "Impossible d'écrire le fichier : système de fichiers en lecture seule"],
    ["JSON serialize error: invalid UTF-8 byte", "Erreur d'écriture JSON : invalid UTF-8 byte"],
    ["Cannot read dir: No such file or directory", "Impossible de lire le dossier : fichier ou dossier introuvable"],
    ["Dir entry error: Input/output error", "Entrée de dossier illisible : erreur d'entrée-sortie"],
    ["Cannot read file: Is a directory", "Impossible de lire le fichier : c'est un dossier"],
    ["JSON parse error: line 1, column 2", "Erreur de lecture JSON : line 1, column 2"],
    ["Cannot delete file: Permission denied", "Impossible de supprimer le fichier : permission refusée"],
    ["Cannot create screenshots dir: File exists", "Impossible de créer le dossier des captures : le fichier existe déjà"],
    ["Cannot list monitors: no display", "Impossible de lister les écrans : no display"],
    ["No monitor detected", "Aucun écran détecté"],
    ["Cannot capture screen: no display", "Impossible de capturer l'écran : no display"],
    ["Crop region (10+1920, 0+1080) exceeds image dimensions (1920x1080)", "La zone à découper (10+1920, 0+1080) dépasse l'image (1920×1080)"],
    ["Cannot save screenshot: unknown format", "Impossible d'enregistrer la capture : unknown format"],
  ])("the bug-report text %j reaches the teacher in French", (raw, french) => {
    expect(errorText(raw)).toBe(french);
    expect(userMessage(new Error(raw))).toBe(french);
  });
});
