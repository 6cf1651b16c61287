// The evaluation's detail and the creation dialog read their figures from the back end: a question's
// rate is the analysis's (successes over participants, partial answers not counted), a test that
// cannot be read says so, and the chosen questions give the dialog's count and duration.
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installStandInBridge, type Answer } from "../progression/standInBridge";
import { Detail } from "./Detail";
import { CreateDialog } from "./dialogs";
import type { EvalQuestion, Evaluation, EvalSummary } from "./model";

// One stand-in bridge for the file (the page's bridge is taken once); each test sets its answers.
let answer: (cmd: string) => Answer = () => ({ ok: true, value: null });
const sent = installStandInBridge((cmd) => answer(cmd));
function answering(a: (cmd: string) => Answer) {
  answer = a;
  sent.length = 0;
  return sent;
}
afterEach(cleanup);
// A state is waited for, however busy the machine.
const WAIT = { timeout: 15_000 };

const summary: EvalSummary = { id: "e1", classe: "6a", level: "6eme", dateCreated: "15_09_2026", questionCount: 2, status: "results_entered" };
const ev: Evaluation = {
  ...summary,
  dateMin: "01_09_2026",
  dateMax: "15_09_2026",
  questions: [
    { index: 0, date: "07_09_2026", theme: "Fractions", enonce: "a", reponse: "b" },
    { index: 1, date: "10_09_2026", theme: "Aires", enonce: "c", reponse: "d" },
  ],
  // 15 right, 3 partly right, 2 wrong out of 20: 75 % (a partial answer is not a success), not 83 %.
  results: { participants: 20, perQuestion: [ { index: 0, success: 15, partial: 3, failure: 2 }, { index: 1, success: 17, partial: 0, failure: 3 } ] },
};

function detail(a: (cmd: string) => Answer) {
  const sent = answering(a);
  render(<Detail base="/ws" summary={summary} classNames={["6a"]} labelOf={(c) => c} onChanged={() => undefined} onDeleted={() => undefined} showAnalysis={() => undefined} />);
  return sent;
}

describe("evaluation detail", { timeout: 20_000 }, () => {
  it("shows each question's rate as the analysis gives it", async () => {
    const sent = detail((cmd) =>
      cmd === "get_evaluation" ? { ok: true, value: ev } : cmd === "analyze_evaluation" ? { ok: true, value: { participants: 20, globalSuccessRate: 80, themes: [], perQuestionSuccessRate: [75, 85], recommendations: [] } } : { ok: true, value: null },
    );
    await screen.findByText("75%", {}, WAIT);
    screen.getByText("85%");
    expect(screen.queryByText("83%")).toBeNull();
    expect(sent.find((s) => s.cmd === "analyze_evaluation")?.args).toMatchObject({ evalId: "e1", classe: "6a" });
  });

  it("says when the test cannot be read instead of loading for ever", async () => {
    detail((cmd) => (cmd === "get_evaluation" ? { ok: false, error: "Évaluation non trouvée: e1" } : { ok: true, value: null }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("Impossible de lire cette évaluation : Évaluation non trouvée: e1"), WAIT);
    expect(screen.queryByText("Chargement…")).toBeNull();
  });
});

describe("the test's sheet and statements", { timeout: 20_000 }, () => {
  it("marks a sheet compiled before a question was replaced and offers to compile it again", async () => {
    const sent = detail((cmd) =>
      cmd === "get_evaluation" ? { ok: true, value: ev } : cmd === "get_evaluation_pdf_state" ? { ok: true, value: { path: "/ws/6eme/evaluations/pdf/e1.pdf", outdated: true } } : { ok: true, value: null },
    );
    await screen.findByText("PDF périmé", {}, WAIT);
    expect(sent.find((s) => s.cmd === "get_evaluation_pdf_state")?.args).toMatchObject({ evalId: "e1", classe: "6a", level: "6eme" });
    fireEvent.click(screen.getByRole("button", { name: "Sujet de l'évaluation" }));
    await waitFor(() => expect(screen.getAllByRole("alert").some((a) => a.textContent?.includes("PDF périmé"))).toBe(true), WAIT);
    expect(within(screen.getByRole("dialog", { name: "Sujet de l'évaluation" })).getByRole("button", { name: "Recompiler le sujet" }).className).toContain("primary");
  });

  it("shows the program's reading of each statement", async () => {
    const raw: Evaluation = { ...ev, questions: [{ ...ev.questions[0], enonce: "Convertir $\\qty{57}{\\centi\\metre}$" }, ev.questions[1]] };
    const sent = detail((cmd) =>
      cmd === "get_evaluation" ? { ok: true, value: raw } : cmd === "readable_statements" ? { ok: true, value: ["Convertir 57 cm", "b", "c", "d"] } : { ok: true, value: null },
    );
    await screen.findByText("Convertir 57 cm", {}, WAIT);
    expect(sent.find((s) => s.cmd === "readable_statements")?.args).toMatchObject({ texts: expect.arrayContaining(["Convertir $\\qty{57}{\\centi\\metre}$"]) });
  });
});

describe("duplication to another class", { timeout: 20_000 }, () => {
  // 6e A, 6e B, 5e C and 4e B: ids sort "4b" first, the labels read as the program shows them.
  const classes = [
    { id: "4b", label: "4e B", techno: false, level: "4eme" },
    { id: "5c", label: "5e C", techno: false, level: "5eme" },
    { id: "6a", label: "6e A", techno: false, level: "6eme" },
    { id: "6b", label: "6e B", techno: false, level: "6eme" },
  ];
  const labelOf = (id: string) => classes.find((c) => c.id === id)?.label ?? id;

  it("offers the planning's other classes by label, the source's level first, and stores the id", async () => {
    const sent = answering((cmd) =>
      cmd === "get_evaluation" ? { ok: true, value: ev } : cmd === "duplicate_evaluation" ? { ok: true, value: { id: "EVAL_x", classe: "5c", level: "5eme", questionCount: 2 } } : { ok: true, value: null },
    );
    render(<Detail base="/ws" summary={summary} classNames={classes.map((c) => c.id)} classes={classes} labelOf={labelOf} onChanged={() => undefined} onDeleted={() => undefined} showAnalysis={() => undefined} />);
    fireEvent.click(await screen.findByText("Dupliquer vers une autre classe", {}, WAIT));
    const field = screen.getByLabelText("Classe cible") as HTMLSelectElement;
    expect(field.tagName).toBe("SELECT");
    expect([...field.options].map((o) => o.textContent)).toEqual(["6e B", "4e B", "5e C"]);
    expect(field.value).toBe("6b");
    fireEvent.change(field, { target: { value: "5c" } });
    fireEvent.click(screen.getByRole("button", { name: "Dupliquer" }));
    await waitFor(() => expect(sent.find((s) => s.cmd === "duplicate_evaluation")?.args).toMatchObject({ targetClasse: "5c", sourceClasse: "6a" }), WAIT);
  });
});

describe("creation dialog", { timeout: 20_000 }, () => {
  it("with the reinforcement basket, counts and times the chosen questions", async () => {
    answering(() => ({ ok: true, value: { estimatedIndividualQuestions: 6, totalQuestionSets: 3 } }));
    const one: EvalQuestion[] = [{ index: 0, date: "07_09_2026", theme: "Fractions", enonce: "a", reponse: "b" }];
    render(<CreateDialog base="/ws" classes={[{ id: "6a", label: "6e A", techno: false, level: "6eme" }]} initialClass="6a" initialQuestions={one} onClose={() => undefined} onCreated={() => undefined} />);
    screen.getByText("1 question cochée");
    // 1 question x 1.66 min (the default time), never the default count of the settings.
    await screen.findByText(/Durée totale : 2 min/, {}, WAIT);
  });

  it("says why there are fewer questions than asked", async () => {
    const why = "Seulement 6 questions disponibles sur 10 demandées : une évaluation prend au plus les deux premières questions de chaque série, et la période compte 3 séries de la classe. Élargissez la plage de dates pour en avoir davantage.";
    const sent = answering(() => ({ ok: true, value: { estimatedIndividualQuestions: 6, totalQuestionSets: 3, shortfall: why } }));
    render(<CreateDialog base="/ws" classes={[{ id: "6a", label: "6e A", techno: false, level: "6eme" }]} initialClass="6a" onClose={() => undefined} onCreated={() => undefined} />);
    await screen.findByText(why, {}, WAIT);
    expect(sent.find((s) => s.cmd === "count_evaluation_questions")?.args).toMatchObject({ classe: "6a", questionCount: 10 });
  });
});
