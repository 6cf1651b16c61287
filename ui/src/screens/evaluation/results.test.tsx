// The results dialog keeps typed values: Escape or a click outside asks before closing.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installStandInBridge } from "../progression/standInBridge";
import { ResultsDialog } from "./dialogs";
import type { Evaluation } from "./model";

installStandInBridge(() => ({ ok: true, value: null }));
afterEach(cleanup);

const ev: Evaluation = {
  id: "e1",
  classe: "6e-a",
  level: "6eme",
  dateCreated: "15_09_2026",
  dateMin: "01_09_2026",
  dateMax: "15_09_2026",
  questionCount: 2,
  status: "draft",
  questions: [
    { index: 0, date: "07_09_2026", theme: "Fractions", enonce: "a", reponse: "b" },
    { index: 1, date: "10_09_2026", theme: "Aires", enonce: "c", reponse: "d" },
  ],
};

describe("results dialog", { timeout: 20_000 }, () => {
  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["a click outside", () => fireEvent.mouseDown(document.querySelector(".modal-backdrop")!)],
  ])("%s with a typed value asks first; without, it closes", (_, leave) => {
    const onClose = vi.fn();
    render(<ResultsDialog base="/ws" ev={ev} onClose={onClose} onSaved={() => undefined} />);
    fireEvent.change(screen.getByLabelText("Réussi question 2"), { target: { value: "20" } });
    leave();
    expect(onClose).not.toHaveBeenCalled();
    screen.getByText("La saisie des résultats a des modifications non sauvegardées. Que souhaitez-vous faire avant de fermer ?");
    const ask = () => within(screen.getByRole("dialog", { name: "Modifications non sauvegardées" }));
    fireEvent.click(ask().getByRole("button", { name: "Annuler" }));
    expect((screen.getByLabelText("Réussi question 2") as HTMLInputElement).value).toBe("20");
    leave();
    fireEvent.click(ask().getByRole("button", { name: "Abandonner" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();

    const quiet = vi.fn();
    render(<ResultsDialog base="/ws" ev={ev} onClose={quiet} onSaved={() => undefined} />);
    leave();
    expect(quiet).toHaveBeenCalledTimes(1);
  });
});
