// The guided variable dialog, the tips panel and the remark form, as the teacher uses them.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SessionContext, type Session } from "../../../app/session";
import { LatexTips } from "../../../components/LatexTips";
import { RemarkForm } from "../../../components/RemarkForm";
import { installStandInBridge, type Answer } from "../../progression/standInBridge";
import { VariableDialog } from "./VariableDialog";

afterEach(cleanup);

const field = (label: string) => screen.getByText(label).closest("label")!.querySelector("input, select, textarea") as HTMLInputElement;

describe("VariableDialog", () => {
  it("appends the line and its description, refusing equal bounds first", () => {
    const onConfirm = vi.fn();
    render(<VariableDialog variables={"\\def\\n{2<=x<=20 int}\n"} onConfirm={onConfirm} onClose={() => undefined} />);
    expect(screen.getByText("Variables déjà définies (1)", { exact: false })).toBeTruthy();
    expect(screen.getByText("Complétez le formulaire pour voir la prévisualisation…")).toBeTruthy();
    fireEvent.change(field("Nom"), { target: { value: "n" } });
    fireEvent.change(field("Minimum"), { target: { value: "5" } });
    fireEvent.change(field("Maximum (inclus)"), { target: { value: "5" } });
    fireEvent.click(screen.getByText("Ajouter"));
    expect(onConfirm).not.toHaveBeenCalled();
    expect(screen.getByText('Une variable "\\n" existe déjà dans ce template.')).toBeTruthy();
    expect(screen.getByText("Le maximum doit être supérieur au minimum.")).toBeTruthy();
    // The checks follow each later change.
    fireEvent.change(field("Nom"), { target: { value: "k" } });
    fireEvent.change(field("Maximum (inclus)"), { target: { value: "12.50" } });
    expect(screen.queryByText("Le maximum doit être supérieur au minimum.")).toBeNull();
    expect(screen.getByText("\\def\\k{5<=x<=12.5 int}")).toBeTruthy();
    fireEvent.change(field("Description (optionnelle)"), { target: { value: "nombre de billes" } });
    fireEvent.click(screen.getByText("Ajouter"));
    expect(onConfirm).toHaveBeenCalledWith("\\def\\n{2<=x<=20 int}\n% nombre de billes\n\\def\\k{5<=x<=12.5 int}");
  });

  it("resets the bounds when the kind changes", () => {
    render(<VariableDialog variables="" onConfirm={() => undefined} onClose={() => undefined} />);
    fireEvent.change(field("Minimum"), { target: { value: "7" } });
    fireEvent.change(field("Type"), { target: { value: "decimal" } });
    expect(field("Minimum").value).toBe("1");
    expect(field("Maximum (inclus)").value).toBe("10");
    expect(field("Décimales").value).toBe("2");
  });
});

describe("LatexTips", () => {
  it.each([
    ["Variables", "\\def\\m[a, b, c]", "\\def\\m[valeur1, valeur2, valeur3]", "variables"],
    ["ArithmeticNumber", "ArithmeticNumber(...)", 'ArithmeticNumber(\n\tallowed_generators=[2, 3, 5, 7],\n\tprime_length=[2, 4],\n\tinf=10,\n\tsup=500,\n\tname="n"\n)', "variables"],
    ["LaTeX maths", "$...$", "$  $", "statement"],
    ["Environnements LaTeX", "tabular", "\\begin{tabular}{|c|c|}\n\t\\hline\n\t& \\\\\n\t\\hline\n\\end{tabular}", "solution"],
    ["Environnements LaTeX", "align*", "\\begin{align*}\n\t& = \\\\\n\\end{align*}", "solution"],
    ["Structure .sty", "%court", "%court", null],
  ])("%s / %s", async (group, shown, text, target) => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const onInsert = vi.fn();
    render(<LatexTips onInsert={onInsert} />);
    if (!screen.queryByText(shown)) fireEvent.click(screen.getByText(group));
    fireEvent.click(screen.getByText(shown));
    expect(writeText).toHaveBeenCalledWith(text);
    if (target) expect(onInsert).toHaveBeenCalledWith(text, target);
    else expect(onInsert).not.toHaveBeenCalled();
  });

  it("opens the first, fourth and fifth groups at first", () => {
    render(<LatexTips />);
    const open = screen.getAllByRole("button", { expanded: true }).map((b) => b.textContent?.slice(2));
    expect(open).toEqual(["Variables", "Utiliser les variables", "LaTeX maths"]);
    expect(screen.getByText("Click = copier dans le presse-papier")).toBeTruthy();
  });
});

describe("RemarkForm", () => {
  const template = { name: "fractions.sty", displayName: "fractions", relativePath: "6eme/nombres/fractions.sty", path: "/b/6eme/nombres/fractions.sty", theme: "Fractions", versionCount: 2, variableCount: 3 };
  const session: Session = { root: "/ws", configRoot: "/ws/config", appPaths: null, navigate: () => undefined, reportBug: () => undefined, mode: "progression" };

  // The page keeps the first bridge it finds: one stand-in, answering as the running test says.
  let answer: (cmd: string) => Answer = () => ({ ok: true });
  const all = installStandInBridge((cmd) => answer(cmd));

  async function send(answerWith: (cmd: string) => Answer, mode?: string) {
    answer = answerWith;
    all.length = 0;
    const sent = all;
    const onClose = vi.fn();
    render(
      <SessionContext.Provider value={session}>
        <RemarkForm template={template} source="progression" onClose={onClose} />
      </SessionContext.Provider>,
    );
    if (mode) fireEvent.click(screen.getByLabelText(mode));
    fireEvent.click(screen.getByText("Envoyer"));
    expect(screen.getByText("Veuillez saisir une description.")).toBeTruthy();
    fireEvent.change(field("Description *"), { target: { value: "  La solution est fausse  " } });
    await act(async () => {
      fireEvent.click(screen.getByText("Envoyer"));
      await new Promise((r) => setTimeout(r, 20));
    });
    return { sent, onClose };
  }

  it("saves a modification request in the remarks folder, then sends it as feedback", async () => {
    const { sent, onClose } = await send(() => ({ ok: true, value: "x" }), "Demande de modification");
    const save = sent.find((s) => s.cmd === "save_template_remark")!;
    expect(save.args.remarksDir).toBe("/ws/remarks");
    expect(save.args.remark).toMatchObject({ template_id: "fractions", type: "modification-request", category: "amelioration", status: "ouvert", source: "progression", description: "La solution est fausse", template });
    expect((save.args.remark as { id: string }).id).toMatch(/^MOD-\d{8}-\d{6}-\d{3}$/);
    const fb = sent.find((s) => s.cmd === "submit_feedback")!;
    expect(fb.args.envelope).toEqual({ type: "zr_feedback", message: "La solution est fausse", context: { mode: "modification", category: "amelioration", source: "progression", template } });
    expect(onClose).toHaveBeenCalled();
  });

  it("copies the problem to the clipboard when neither the write nor the sending works", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { sent, onClose } = await send(() => ({ ok: false, error: "disque plein" }));
    expect(sent.find((s) => s.cmd === "save_bug_report")!.args.bugReportsDir).toBe("/ws/bug-reports");
    expect(JSON.parse((writeText.mock.calls[0] as unknown as [string])[0])).toMatchObject({ type: "template-bug", category: "bug", status: "ouvert" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
