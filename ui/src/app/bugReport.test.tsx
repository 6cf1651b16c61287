// "Signaler un bug" with the keyboard: an empty message is not sent silently, and typed text is
// never lost to Escape without a question.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installStandInBridge } from "../screens/progression/standInBridge";
import { BugReportDialog } from "./BugReportDialog";

const sent = installStandInBridge(() => ({ ok: true, value: { status: "sent" } }));
afterEach(cleanup);

describe("bug report dialog", () => {
  it("says what is missing when sent empty and puts the focus on the message", async () => {
    render(<BugReportDialog module="dashboard" onClose={() => undefined} />);
    const send = screen.getByRole("button", { name: "Envoyer" });
    await vi.waitFor(() => expect((send as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(send);
    expect(screen.getByRole("alert").textContent).toBe("Décrivez le problème rencontré avant d'envoyer.");
    const message = screen.getByLabelText("Message *");
    expect(document.activeElement).toBe(message);
    expect(sent.some((s) => s.cmd === "submit_feedback")).toBe(false);
    fireEvent.change(message, { target: { value: "Le bouton ne répond pas" } });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Escape with a typed message asks before the text is lost", () => {
    const onClose = vi.fn();
    render(<BugReportDialog module="dashboard" onClose={onClose} />);
    fireEvent.change(screen.getByLabelText("Message *"), { target: { value: "Texte" } });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    screen.getByText("Le signalement a des modifications non sauvegardées. Que souhaitez-vous faire avant de fermer ?");
  });
});
