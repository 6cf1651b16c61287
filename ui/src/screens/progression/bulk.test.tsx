// The bulk dialogs over a stand-in bridge: what a teacher sees while a period is generated and
// compiled (progress from the events, stop, resume, the end's summary) and what is sent.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { Notices } from "../../app/Notices";
import { CompileDialog, GenerateDialog, type BulkTarget } from "./bulk";
import { prefStore, setPref } from "../../lib/store";
import { sessionDate } from "./model";
import { installStandInBridge, type Answer } from "./standInBridge";
import { pageStorage } from "../../lib/pageStorage";
import { BatchIndicator } from "../../app/BatchIndicator";
import { batchReportOpen, batchRun } from "./batchRun";

let answer: (cmd: string) => Answer = () => ({ ok: true, value: null });
const sent = installStandInBridge((cmd) => answer(cmd));

beforeAll(() => {
  pageStorage().setItem("vizaravu-paths", JSON.stringify({ generatedBasePath: "/ws/generated", planningBasePath: "/ws/planning", templatesBasePath: "/ws/inputs" }));
  pageStorage().setItem("vizaravu-dashboard", JSON.stringify({ questionsPerSession: 5 }));
  pageStorage().setItem("vizaravu-compilation", JSON.stringify({ lualatexPath: "/usr/bin/lualatex", latexTemplate: "/ws/models/modele.tex", compileCompress: false }));
});

afterEach(() => {
  cleanup();
  // Each test is a page of its own: no run of an earlier one is still going.
  batchRun.set(null);
  batchReportOpen.set(false);
  sent.length = 0;
  answer = () => ({ ok: true, value: null });
  vi.useRealTimers();
});

const event = (name: string, payload: unknown) => act(() => window.__vizaravu_receive?.({ event: name, payload }));
const flush = () => act(async () => {
  await new Promise((r) => setTimeout(r, 0));
});
const calls = (cmd: string) => sent.filter((s) => s.cmd === cmd);

const DATES = ["07_09_2026", "10_09_2026", "14_09_2026", "17_09_2026", "21_09_2026"];
const target = (counts: Partial<BulkTarget["counts"]> = {}): BulkTarget => ({
  classId: "6a",
  classLabel: "6e A",
  periodIndex: 0,
  periodLabel: "Période 1",
  start: "01_09_2026",
  end: "16_10_2026",
  counts: { totalSessions: 5, generatedSessions: 5, compiledSessions: 0, sessionDates: DATES, ...counts },
});

/** The compilation dialog of `t` with the notices it sends. */
const renderCompile = (t = target(), onClose: () => void = () => undefined, onDone: () => void = () => undefined) =>
  render(
    <>
      <Notices />
      <CompileDialog target={t} onClose={onClose} onDone={onDone} />
    </>,
  );

describe("compilation dialog", { timeout: 20_000 }, () => {
  it("runs with progress from its events, stops, resumes and lists the failures of its end", async () => {
    answer = (cmd) => (cmd === "compile_progression_batch" ? { ok: true, value: "started" } : { ok: true, value: null });
    const onDone = vi.fn();
    const onClose = vi.fn();
    renderCompile(target(), onClose, onDone);
    // Nothing compiled yet: "Continuer" is chosen, recompiling everything is not offered.
    expect(screen.getByRole("radio", { name: /^Continuer/ })).toHaveProperty("checked", true);
    expect(screen.getByRole("radio", { name: /^Tout recompiler/ })).toHaveProperty("disabled", true);
    screen.getByText("5 sessions générées sur 5 total · 0 déjà compilées — 5 restantes");

    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    const [first] = calls("compile_progression_batch");
    expect(first.args).toMatchObject({ generatedBase: "/ws/planning", classId: "6a", periodIndex: 0, force: false, lualatexPath: "/usr/bin/lualatex", templatePath: "/ws/models/modele.tex", compressPdf: false });
    expect(first.args.dateRange).toBeUndefined();
    screen.getByText("0/5");

    event("batch-progress", { current: 1, total: 5, currentDate: "07_09_2026", status: "compiled" });
    event("batch-progress", { current: 2, total: 5, currentDate: "10_09_2026", status: "failed" });
    screen.getByText("2/5");
    screen.getByText("En cours : 10/09/2026");
    screen.getByText(/^1 réussis · 1 échecs · \d+s$/);
    expect(screen.getByRole("progressbar").className).toContain("bad");
    // The dialog cannot be left while it runs.
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Arrêter" }));
    await flush();
    expect(calls("cancel_batch_compilation")).toHaveLength(1);
    screen.getByText("Arrêtée");
    // The sessions the stopped run had started finish, and count: their files are rewritten. A new
    // run may start once they are done, then the counts are read again.
    answer = (cmd) =>
      cmd === "compile_progression_batch"
        ? { ok: true, value: "started" }
        : cmd === "count_period_sessions"
          ? { ok: true, value: { totalSessions: 5, generatedSessions: 5, compiledSessions: 2, sessionDates: DATES, itemCount: 0 } }
          : { ok: true, value: null };
    event("batch-progress", { current: 3, total: 5, currentDate: "14_09_2026", status: "compiled" });
    screen.getByText("3/5");
    screen.getByText(/^2 réussis · 1 échecs · \d+s$/);
    expect(screen.getByRole("button", { name: "Reprendre" })).toHaveProperty("disabled", true);
    event("batch-complete", { compiled: 2, failed: 1, errors: ["10_09_2026: Erreur compilation: x"], failedItems: [{ date: "10_09_2026", error: "Erreur compilation: x" }] });
    await flush();
    screen.getByText("Arrêtée");
    // Read at the opening, and again once the stopped run is over.
    expect(calls("count_period_sessions")).toHaveLength(2);
    expect(onDone).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole("button", { name: "Reprendre" }));
    expect(screen.getByRole("radio", { name: /^Continuer/ })).toHaveProperty("checked", true);
    screen.getByText("Compiler les 3 session(s) non compilées");
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    expect(calls("compile_progression_batch")).toHaveLength(2);
    screen.getByText("0/3");

    const failedItems = Array.from({ length: 25 }, (_, i) => ({ date: `${String(i + 1).padStart(2, "0")}_10_2026`, error: "LaTeX a échoué" }));
    event("batch-complete", { compiled: 3, failed: 25, errors: [], failedItems });
    screen.getByText("Terminé");
    screen.getByText("3 PDF compilés avec succès — 25 échecs");
    screen.getByText("Fichiers en erreur (25)");
    expect(screen.getAllByText(/LaTeX a échoué/)).toHaveLength(20);
    screen.getByText("...et 5 autre(s)");
    screen.getByText("Continuer (non compilées)");
    screen.getByText("28 fichiers");
    screen.getByText("Compilation terminée avec 25 erreurs.");
    expect(onDone).toHaveBeenCalledTimes(2);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("goes on when its dialog and screen are left: the frame shows its progress, then its report with the errors", async () => {
    answer = (cmd) => (cmd === "compile_progression_batch" ? { ok: true, value: "started" } : { ok: true, value: null });
    const screenShown = render(<CompileDialog target={target()} onClose={() => undefined} onDone={() => undefined} />);
    render(
      <>
        <Notices />
        <BatchIndicator />
      </>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    // Ctrl+1: the screen and its dialog are gone, the events keep coming.
    screenShown.unmount();
    event("batch-progress", { current: 1, total: 5, currentDate: "07_09_2026", status: "compiled" });
    event("batch-progress", { current: 2, total: 5, currentDate: "10_09_2026", status: "failed", error: "10_09_2026: LaTeX a échoué" });
    screen.getByText("Compilation 6e A · 2/5");
    const failedItems = Array.from({ length: 28 }, (_, i) => ({ date: `${String(i + 1).padStart(2, "0")}_10_2026`, error: "LaTeX a échoué" }));
    event("batch-complete", { compiled: 3, failed: 28, errors: [], failedItems });
    await flush();
    screen.getByText("Compilation terminée · 6e A");
    // The end is told on whichever screen is shown, with a way to its report.
    screen.getByText("Compilation terminée avec 28 erreurs.");
    fireEvent.click(screen.getByRole("button", { name: "Voir le rapport" }));
    await screen.findByText("Fichiers en erreur (28)", undefined, { timeout: 10_000 });
    screen.getByText("3 PDF compilés avec succès — 28 échecs");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Fermer" }));
    expect(screen.queryByText("Fichiers en erreur (28)")).toBeNull();
    // Still at hand from the frame until put away.
    fireEvent.click(screen.getByRole("button", { name: "Rapport de compilation" }));
    await screen.findByText("Fichiers en erreur (28)", undefined, { timeout: 10_000 });
    fireEvent.click(screen.getByRole("button", { name: "Effacer le rapport" }));
    expect(screen.queryByRole("button", { name: "Rapport de compilation" })).toBeNull();

    // The same period's dialog opened again offers a new run.
    render(<CompileDialog target={target()} onClose={() => undefined} onDone={() => undefined} />);
    screen.getByRole("button", { name: "Lancer la compilation" });
  });

  it("is stopped from the frame's indicator, the screen that started it left", async () => {
    answer = (cmd) => (cmd === "compile_progression_batch" ? { ok: true, value: "started" } : { ok: true, value: null });
    const shown = render(<CompileDialog target={target()} onClose={() => undefined} onDone={() => undefined} />);
    render(<BatchIndicator />);
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    shown.unmount();
    event("batch-progress", { current: 1, total: 5, currentDate: "07_09_2026", status: "compiled" });
    fireEvent.click(screen.getByRole("button", { name: /^Progression de la compilation/ }));
    const report = await screen.findByRole("dialog", undefined, { timeout: 10_000 });
    fireEvent.click(within(report).getByRole("button", { name: "Arrêter" }));
    expect(calls("cancel_batch_compilation")).toHaveLength(1);
    within(report).getByText("Arrêt en cours");
    event("batch-complete", { compiled: 1, failed: 0, errors: [], remainingSessions: [{ date: "17_09_2026", zrId: "b" }, { date: "10_09_2026", zrId: "a" }] });
    await flush();
    within(report).getByText("Arrêtée");
    // What the stop left, in date order.
    within(report).getByText("Non compilées : 10/09/2026, 17/09/2026");
    expect(within(report).queryByRole("button", { name: "Arrêter" })).toBeNull();
  });

  it("resumes a stopped recompilation on the sessions it had not rewritten, forced", async () => {
    answer = (cmd) => (cmd === "compile_progression_batch" ? { ok: true, value: "started" } : { ok: true, value: null });
    renderCompile(target({ compiledSessions: 5 }));
    fireEvent.click(screen.getByRole("radio", { name: /^Tout recompiler/ }));
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    event("batch-progress", { current: 1, total: 5, currentDate: "07_09_2026", status: "compiled" });
    fireEvent.click(screen.getByRole("button", { name: "Arrêter" }));
    await flush();
    // Two sessions already started finish after the stop.
    event("batch-progress", { current: 2, total: 5, currentDate: "10_09_2026", status: "compiled" });
    event("batch-progress", { current: 3, total: 5, currentDate: "14_09_2026", status: "compiled" });
    event("batch-complete", { compiled: 3, failed: 0, errors: [] });
    await flush();
    screen.getByText(/^3 réussis · 0 échecs · \d+s$/);
    fireEvent.click(screen.getByRole("button", { name: "Reprendre" }));
    screen.getByText("Reprise de la recompilation : 2 session(s) restant à recompiler, du 17/09/2026 au 21/09/2026.");
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    const resumed = calls("compile_progression_batch").at(-1)!;
    expect(resumed.args).toMatchObject({ force: true, dateRange: ["17_09_2026", "21_09_2026"] });
  });

  it("sends force and range by mode", async () => {
    // Before the period: its sessions are all to come.
    vi.useFakeTimers({ now: new Date(2026, 8, 1), toFake: ["Date"] });
    answer = (cmd) => (cmd === "compile_progression_batch" ? { ok: true, value: "started" } : { ok: true, value: null });
    const today = sessionDate(new Date());
    const cases: { mode: RegExp; force: boolean; range?: string[] }[] = [
      { mode: /^Séances à venir/, force: false, range: [today, "21_09_2026"] },
      { mode: /^Tout recompiler/, force: true },
      { mode: /^Plage de dates/, force: true, range: ["07_09_2026", "21_09_2026"] },
    ];
    for (const c of cases) {
      sent.length = 0;
      const onClose = vi.fn();
      renderCompile(target({ compiledSessions: 2 }), onClose);
      // Three generated sessions wait: the dialog starts on what is left to compile.
      expect(screen.getByRole("radio", { name: /^Continuer/ })).toHaveProperty("checked", true);
      fireEvent.click(screen.getByRole("radio", { name: c.mode }));
      fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
      await flush();
      const [call] = calls("compile_progression_batch");
      expect(call.args.force).toBe(c.force);
      expect(call.args.dateRange).toEqual(c.range);
      event("batch-complete", { compiled: 3, failed: 0, errors: [] });
      expect(screen.getAllByText("Compilation terminée — 3 PDF compilés avec succès.").length).toBeGreaterThan(0);
      expect(onClose).toHaveBeenCalled();
      cleanup();
    }
  });

  it("lists the sessions whose PDF came with LaTeX errors and stays open", async () => {
    answer = (cmd) => (cmd === "compile_progression_batch" ? { ok: true, value: "started" } : { ok: true, value: null });
    const onClose = vi.fn();
    renderCompile(target(), onClose);
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    event("batch-complete", {
      compiled: 3,
      failed: 0,
      errors: ["10_09_2026: ! Undefined control sequence."],
      compiledWithErrors: [{ date: "10_09_2026", zrId: "ZR_10_09_2026_6a", errors: ["! Undefined control sequence.", "l.12 Calculer \\foo"] }],
    });
    screen.getByText("Compilés avec des erreurs LaTeX (1)");
    screen.getByText(/! Undefined control sequence\. l\.12 Calculer \\foo/);
    // Only the clean sessions count as compiled with success, and the headline is not green.
    const headline = screen.getByText("2 PDF compilés avec succès — 1 avec des erreurs LaTeX");
    expect(headline.className).toContain("warn");
    expect(screen.queryByText("Tous les fichiers ont été compilés sans erreur.")).toBeNull();
    screen.getByText("Compilation terminée — 3 PDF compilés, dont 1 avec des erreurs LaTeX.");
    expect(onClose).not.toHaveBeenCalled();
  });

  it("names the sessions drawn from a template mended since and draws them again on demand", async () => {
    answer = (cmd) =>
      cmd === "compile_progression_batch"
        ? { ok: true, value: "started" }
        : cmd === "redraw_changed_template_sessions"
          ? { ok: true, value: { sessionsRedrawn: 2, dates: ["07_09_2026", "10_09_2026"], errors: [] } }
          : { ok: true, value: null };
    renderCompile();
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    expect(calls("compile_progression_batch")[0].args).toMatchObject({ templatesFolder: "/ws/inputs" });
    const changed = [
      { date: "07_09_2026", zrId: "ZR_07_09_2026_6a", templates: ["6eme/a"] },
      { date: "10_09_2026", zrId: "ZR_10_09_2026_6a", templates: ["6eme/a", "6eme/b"] },
    ];
    event("batch-complete", { compiled: 5, failed: 0, errors: [], changedTemplates: changed });
    const box = screen.getByTestId("changed-templates");
    within(box).getByText("2 séances tirées d'un modèle de question modifié depuis : leur texte est celui de l'ancien modèle.");
    // One line per template, with the sessions drawn from it.
    expect(within(box).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["6eme/a — 2 séances : 07/09/2026, 10/09/2026", "6eme/b — 1 séance : 10/09/2026"]);
    fireEvent.click(within(box).getByRole("button", { name: "Tirer à nouveau ces séances" }));
    await flush();
    expect(calls("redraw_changed_template_sessions")[0].args).toEqual({ generatedBase: "/ws/planning", classId: "6a", periodIndex: 0, templatesFolder: "/ws/inputs" });
    within(box).getByText("2 séances tirées à nouveau : recompilez-les (« Tout recompiler »).");
  });

  it("never calls success a run whose every PDF came with LaTeX errors, and a stopped run lists them", async () => {
    answer = (cmd) => (cmd === "compile_progression_batch" ? { ok: true, value: "started" } : { ok: true, value: null });
    const errored = DATES.slice(0, 2).map((d) => ({ date: d, zrId: `ZR_${d}_6a`, errors: ["! Undefined control sequence. (commande \\fracc, question 1, énoncé)", "l.41 }"] }));
    renderCompile();
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    event("batch-progress", { current: 1, total: 5, currentDate: DATES[0], status: "compiled", latexErrors: true });
    // Counted as it comes, before the end's report.
    screen.getByText(/^0 réussis · 1 avec des erreurs LaTeX · 0 échecs/);
    fireEvent.click(screen.getByRole("button", { name: "Arrêter" }));
    await flush();
    event("batch-progress", { current: 2, total: 5, currentDate: DATES[1], status: "compiled", latexErrors: true });
    const left = DATES.slice(2).map((d) => ({ date: d, zrId: `ZR_${d}_6a` }));
    event("batch-complete", { compiled: 2, failed: 0, errors: errored.map((e) => `${e.date}: ${e.errors[0]}`), compiledWithErrors: errored, remaining: 3, remainingSessions: left });
    await flush();
    screen.getByText("Arrêtée");
    screen.getByText(`Non compilées : ${DATES.slice(2).map((d) => d.replace(/_/g, "/")).join(", ")}`);
    screen.getByText(/^0 réussis · 2 avec des erreurs LaTeX · 0 échecs/);
    screen.getByText("Compilés avec des erreurs LaTeX (2)");
    expect(screen.getAllByText(/commande \\fracc, question 1, énoncé/)).toHaveLength(2);
    expect(document.querySelector(".bulk-run")?.textContent).not.toMatch(/succès/);
  });

  it("compiles a layout name with the shipped model of the session's size and names both", async () => {
    const shipped = [3, 5, 8].map((n) => ({ name: `modele_revelation_${n}`, path: `/ws/models/modele_revelation_${n}.tex`, kind: "revelation", capacity: n, hasTimer: false }));
    answer = (cmd) =>
      cmd === "compile_progression_batch" ? { ok: true, value: "started" } : cmd === "list_latex_templates" ? { ok: true, value: shipped } : { ok: true, value: null };
    const before = prefStore().get();
    setPref("compilation", { latexTemplate: "revelation" });
    setPref("dashboard", { questionsPerSession: 4 });
    try {
      renderCompile();
      await flush();
      screen.getByText("Révélation");
      screen.getByText("modele_revelation_5");
      fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
      await flush();
      expect(calls("compile_progression_batch")[0].args.templatePath).toBe("/ws/models/modele_revelation_5.tex");
      event("batch-complete", { compiled: 5, failed: 0, errors: [] });
      expect(screen.getByText("Mise en page", { selector: "th" }).nextElementSibling?.textContent).toBe("Révélation");
      expect(screen.getByText("Modèle", { selector: "th" }).nextElementSibling?.textContent).toBe("modele_revelation_5");
    } finally {
      setPref("compilation", { latexTemplate: before.compilation.latexTemplate });
      setPref("dashboard", { questionsPerSession: before.dashboard.questionsPerSession });
    }
  });

  it("reopened after a run elsewhere shows the fresh counts, and a run that compiles nothing says why", async () => {
    const dates = Array.from({ length: 13 }, (_, i) => `${String(i + 1).padStart(2, "0")}_12_2026`);
    const why = "Aucune session compilée : les 13 séries de la période ont déjà leur PDF.";
    answer = (cmd) =>
      cmd === "compile_progression_batch"
        ? { ok: true, value: "started" }
        : cmd === "count_period_sessions"
          ? { ok: true, value: { totalSessions: 13, generatedSessions: 13, compiledSessions: 13, sessionDates: dates } }
          : { ok: true, value: null };
    const onClose = vi.fn();
    // The screen still holds the counts of before the run.
    renderCompile(target({ totalSessions: 13, generatedSessions: 13, compiledSessions: 7, sessionDates: dates }), onClose);
    await flush();
    screen.getByText("13 sessions générées sur 13 total · 13 déjà compilées — 0 restantes");
    expect(screen.queryByText(/6 restantes/)).toBeNull();
    fireEvent.click(screen.getByRole("radio", { name: /^Continuer/ }));
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    event("batch-complete", { compiled: 0, failed: 0, errors: [], message: why });
    await flush();
    expect(screen.getAllByText(why).length).toBeGreaterThan(0);
    expect(screen.queryByText("Tous les fichiers ont été compilés sans erreur.")).toBeNull();
    expect(within(screen.getByRole("dialog")).queryByText(/avec succès/)).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("shows a refusal of the back end and offers the options again", async () => {
    answer = (cmd) => (cmd === "compile_progression_batch" ? { ok: false, error: "Une compilation batch est déjà en cours" } : { ok: true, value: null });
    renderCompile();
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    screen.getByText("Erreur de compilation : Une compilation batch est déjà en cours");
    screen.getByRole("button", { name: "Lancer la compilation" });
  });
});

describe("generation dialog", { timeout: 20_000 }, () => {
  it("protects the sessions already given and reports the first errors", async () => {
    vi.useFakeTimers({ now: new Date(2026, 8, 1), toFake: ["Date"] });
    const errors = Array.from({ length: 7 }, (_, i) => `1${i}_09_2026: template introuvable`);
    const stored = { initial_stability: 4, stability_multiplier: 1.8, max_stability: 90, template_weights: { "/ws/inputs/6eme/a.sty": 2 }, template_spacing_overrides: {}, template_available_from: {} };
    answer = (cmd) =>
      cmd === "generate_progression_batch"
        ? { ok: true, value: JSON.stringify({ sessionsCreated: 3, errors }) }
        : cmd === "load_progression_config"
          ? { ok: true, value: { zone: "A", schoolYear: "2026-2027", periods: [{ templateIds: ["/ws/inputs/6eme/a.sty"], simulationParams: stored }] } }
          : { ok: true, value: null };
    const onClose = vi.fn();
    render(
      <>
        <Notices />
        <GenerateDialog target={target({ generatedSessions: 2 })} params={null} onClose={onClose} onDone={() => undefined} />
      </>,
    );
    screen.getByText('2 session(s) déjà générée(s). Cochez "Forcer" pour les écraser.');
    expect(screen.getByRole("radio", { name: /^Séances à venir/ })).toHaveProperty("checked", true);
    fireEvent.click(screen.getByRole("checkbox", { name: /Forcer/ }));
    fireEvent.click(screen.getByRole("button", { name: "Générer" }));
    await flush();
    const [call] = calls("generate_progression_batch");
    // Upcoming sessions only: never forced, from today to the last session.
    expect(call.args).toMatchObject({ generatedBase: "/ws/planning", templatesFolder: "/ws/inputs", force: false, dateRange: [sessionDate(new Date()), "21_09_2026"] });
    // Opened from the planning screen: the period's stored parameters, with the questions-per-session
    // setting the progression screen sends too.
    expect(call.args.params).toEqual({ ...stored, templates_per_session: 5 });
    screen.getByText("3 session(s) créée(s), 7 erreur(s)");
    expect(screen.getAllByText(/template introuvable/)).toHaveLength(5);
    screen.getByText("...et 2 autre(s)");
    expect(onClose).not.toHaveBeenCalled();
  });

  it("never calls a generation that made nothing a success: it says why and stays open", async () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 16), toFake: ["Date"] });
    const past = ["02_11_2026", "05_11_2026", "09_11_2026"];
    answer = (cmd) => (cmd === "generate_progression_batch" ? { ok: true, value: JSON.stringify({ sessionsCreated: 0, errors: [] }) } : { ok: true, value: null });
    const onClose = vi.fn();
    render(
      <>
        <Notices />
        <GenerateDialog target={target({ totalSessions: 3, generatedSessions: 1, sessionDates: past })} params={null} onClose={onClose} onDone={() => undefined} />
      </>,
    );
    // Every session is past: the dialog does not open on the upcoming ones, and says why.
    expect(screen.getByRole("radio", { name: /^Toute la période/ })).toHaveProperty("checked", true);
    screen.getByText("Aucune séance à venir dans la période : toutes ses séances sont passées.");
    fireEvent.click(screen.getByRole("radio", { name: /^Séances à venir/ }));
    fireEvent.click(screen.getByRole("button", { name: "Générer" }));
    await flush();
    expect(screen.getAllByText(/^0 session générée : toutes les séances de la période sont passées, et « Séances à venir uniquement » les exclut/).length).toBeGreaterThan(0);
    expect(screen.queryByText(/Vous pouvez maintenant compiler/)).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("says which templates that cannot be read the draw left out, beside the sessions made", async () => {
    const leftOut = [{ path: "6eme/divers/casse.sty", reason: "Format invalide : 1 section au lieu d'au moins 6" }];
    answer = (cmd) => (cmd === "generate_progression_batch" ? { ok: true, value: JSON.stringify({ sessionsCreated: 3, errors: [], leftOut }) } : { ok: true, value: null });
    render(
      <>
        <Notices />
        <GenerateDialog target={target()} params={null} onClose={() => undefined} onDone={() => undefined} />
      </>,
    );
    fireEvent.click(screen.getByRole("radio", { name: /^Toute la période/ }));
    fireEvent.click(screen.getByRole("button", { name: "Générer" }));
    await flush();
    screen.getByText("1 template illisible laissé de côté : 6eme/divers/casse.sty");
    screen.getByText(/3 sessions générées/);
  });

  it("names the series written by hand that Forcer would meet, keeps them unless told, and sends the choice", async () => {
    answer = (cmd) =>
      cmd === "list_hand_written_series"
        ? { ok: true, value: [{ date: "10_09_2026", zrId: "ZR_10_09_2026_6a" }] }
        : cmd === "generate_progression_batch"
          ? { ok: true, value: JSON.stringify({ sessionsCreated: 4, errors: [], keptHandWritten: 1 }) }
          : { ok: true, value: null };
    render(
      <>
        <Notices />
        <GenerateDialog target={target()} params={null} onClose={() => undefined} onDone={() => undefined} />
      </>,
    );
    fireEvent.click(screen.getByRole("radio", { name: /^Toute la période/ }));
    expect(calls("list_hand_written_series")).toHaveLength(0);
    fireEvent.click(screen.getByRole("checkbox", { name: /Forcer/ }));
    await flush();
    expect(calls("list_hand_written_series")[0].args).toEqual({ generatedBase: "/ws/planning", classId: "6a", periodIndex: 0 });
    screen.getByText("1 série écrite ou modifiée dans le générateur : 10/09/2026. Elle est gardée.");
    const replace = screen.getByRole("checkbox", { name: "Remplacer aussi les séries écrites à la main" });
    expect(replace).toHaveProperty("checked", false);
    fireEvent.click(screen.getByRole("button", { name: "Générer" }));
    await flush();
    // Said in so many words: a call without it replaces every series, as a remote caller's does.
    expect(calls("generate_progression_batch")[0].args).toMatchObject({ force: true, replaceHandWritten: false });
  });

  it("replaces the series written by hand only when the teacher ticks it", async () => {
    answer = (cmd) =>
      cmd === "list_hand_written_series"
        ? { ok: true, value: [{ date: "10_09_2026", zrId: "ZR_10_09_2026_6a" }, { date: "17_09_2026", zrId: "ZR_17_09_2026_6a" }] }
        : cmd === "generate_progression_batch"
          ? { ok: true, value: JSON.stringify({ sessionsCreated: 5, errors: [] }) }
          : { ok: true, value: null };
    render(
      <>
        <Notices />
        <GenerateDialog target={target()} params={null} onClose={() => undefined} onDone={() => undefined} />
      </>,
    );
    fireEvent.click(screen.getByRole("radio", { name: /^Toute la période/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: /Forcer/ }));
    await flush();
    fireEvent.click(screen.getByRole("checkbox", { name: "Remplacer aussi les séries écrites à la main" }));
    screen.getByText("2 séries écrites ou modifiées dans le générateur : 10/09/2026, 17/09/2026. Elles seront remplacées.");
    fireEvent.click(screen.getByRole("button", { name: "Générer" }));
    await flush();
    expect(calls("generate_progression_batch")[0].args).toMatchObject({ force: true, replaceHandWritten: true });
  });

  it("refuses a range whose start is after its end", () => {
    render(
      <>
        <Notices />
        <GenerateDialog target={target()} params={null} onClose={() => undefined} onDone={() => undefined} />
      </>,
    );
    fireEvent.click(screen.getByRole("radio", { name: /^Plage de dates/ }));
    fireEvent.change(screen.getByLabelText("Du"), { target: { value: "21_09_2026" } });
    fireEvent.change(screen.getByLabelText("Au"), { target: { value: "07_09_2026" } });
    screen.getByText("La date de début doit être avant la date de fin");
    expect(screen.getByRole("button", { name: "Générer" })).toHaveProperty("disabled", true);
  });
});

describe("a period's dialogs tell what a run will and did do", { timeout: 20_000 }, () => {
  it("a stopped run's report says it stopped, never that it compiled everything, and offers Reprendre", async () => {
    answer = (cmd) =>
      cmd === "compile_progression_batch"
        ? { ok: true, value: "started" }
        : cmd === "count_period_sessions"
          ? { ok: true, value: { totalSessions: 5, generatedSessions: 5, compiledSessions: 2, sessionDates: DATES, itemCount: 0 } }
          : { ok: true, value: null };
    const shown = render(<CompileDialog target={target()} onClose={() => undefined} onDone={() => undefined} />);
    render(<BatchIndicator />);
    fireEvent.click(screen.getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    shown.unmount();
    event("batch-progress", { current: 1, total: 5, currentDate: "07_09_2026", status: "compiled" });
    event("batch-progress", { current: 2, total: 5, currentDate: "10_09_2026", status: "compiled" });
    fireEvent.click(screen.getByRole("button", { name: /^Progression de la compilation/ }));
    const report = await screen.findByRole("dialog", undefined, { timeout: 10_000 });
    fireEvent.click(within(report).getByRole("button", { name: "Arrêter" }));
    event("batch-complete", { compiled: 2, failed: 0, errors: [], remainingSessions: [{ date: "14_09_2026", zrId: "c" }, { date: "17_09_2026", zrId: "d" }, { date: "21_09_2026", zrId: "e" }] });
    await flush();
    within(report).getByText("Arrêtée");
    within(report).getByText("Compilation arrêtée : 2 PDF compilés sans erreur, 3 séances non compilées (« Reprendre » les compile).");
    expect(within(report).queryByText("Tous les fichiers ont été compilés sans erreur.")).toBeNull();
    expect(within(report).queryByText(/^En cours :/)).toBeNull();
    // "Reprendre": the options again, on the sessions not compiled.
    fireEvent.click(within(report).getByRole("button", { name: "Reprendre" }));
    await flush();
    const options = screen.getByRole("dialog");
    expect(within(options).getByRole("radio", { name: /^Continuer/ })).toHaveProperty("checked", true);
    within(options).getByText("Compiler les 3 session(s) non compilées");
    fireEvent.click(within(options).getByRole("button", { name: "Lancer la compilation" }));
    await flush();
    expect(calls("compile_progression_batch")).toHaveLength(2);
    expect(calls("compile_progression_batch")[1].args.force).toBe(false);
    // The new run shows where it was resumed.
    screen.getByText("0/3");
  });

  it("a reuse target's generation tells its own sessions from the reused ones and names the past ones left without a series", async () => {
    vi.useFakeTimers({ now: new Date(2026, 8, 15), toFake: ["Date"] });
    answer = (cmd) =>
      cmd === "count_period_sessions"
        ? { ok: true, value: { totalSessions: 5, generatedSessions: 3, compiledSessions: 0, reusedSessions: 2, reusedFrom: ["6e A"], sessionDates: DATES, missingDates: ["10_09_2026", "17_09_2026"] } }
        : { ok: true, value: null };
    render(
      <>
        <Notices />
        <GenerateDialog target={target({ generatedSessions: 3 })} params={null} onClose={() => undefined} onDone={() => undefined} />
      </>,
    );
    await flush();
    // One series of its own (the others are 6e A's Mondays, never generated here).
    screen.getByText('1 session(s) déjà générée(s). Cochez "Forcer" pour les écraser.');
    screen.getByText("2 séances reprennent les séries de 6e A : jamais générées ici.");
    expect(screen.getByRole("radio", { name: /^Séances à venir/ })).toHaveProperty("checked", true);
    const left = screen.getByTestId("left-without-series");
    expect(left.textContent).toContain("1 séance passée restera sans série : 10/09/2026.");
    fireEvent.click(screen.getByRole("radio", { name: /^Toute la période/ }));
    expect(screen.queryByTestId("left-without-series")).toBeNull();
  });

  it("a short basket is told before generating: each session will hold fewer questions than asked", async () => {
    answer = (cmd) =>
      cmd === "load_progression_config"
        ? { ok: true, value: { zone: "A", schoolYear: "2026-2027", periods: [{ templateIds: ["/ws/inputs/a.sty", "/ws/inputs/b.sty", "/ws/inputs/c.sty"] }] } }
        : { ok: true, value: null };
    render(
      <>
        <Notices />
        <GenerateDialog target={target({ generatedSessions: 0 })} params={null} onClose={() => undefined} onDone={() => undefined} />
      </>,
    );
    await flush();
    expect(screen.getByTestId("short-basket").textContent).toBe("Le panier de la période n'a que 3 templates : chaque séance aura 3 questions sur les 5 demandées.");
  });
});
