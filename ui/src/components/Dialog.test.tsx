// Every dialog with the keyboard: focus in, Tab kept inside, focus back, and a question before
// typed values are lost.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog, useEdited } from "./Dialog";

afterEach(cleanup);

function Page({ onClose = () => undefined, locked = false }: { onClose?: () => void; locked?: boolean }) {
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const edited = useEdited(name);
  const close = () => (onClose(), setOpen(false));
  return (
    <>
      <button onClick={() => setOpen(true)}>Ouvrir</button>
      <input aria-label="Derrière" />
      {open && (
        <Dialog title="Nouvelle classe" onClose={close} dirty={edited} locked={locked}>
          <p>Texte</p>
          <input aria-label="Nom" value={name} onChange={(e) => setName(e.target.value)} />
          <select aria-label="Niveau">
            <option>6e</option>
          </select>
          <button onClick={close}>Annuler</button>
        </Dialog>
      )}
    </>
  );
}

/** The focus goes back once the closing is done. */
const settled = () => new Promise((r) => setTimeout(r, 0));
const tab = (shift = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey: shift });
const escape = () => fireEvent.keyDown(document.activeElement ?? window, { key: "Escape" });

function open() {
  const opener = screen.getByRole("button", { name: "Ouvrir" });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

// A dialog whose first field is drawn anew while it is open: a class list that arrives late turns
// the text field into a choice.
function LateList() {
  const [classes, setClasses] = useState<string[]>([]);
  return (
    <Dialog title="Créer une évaluation" onClose={() => undefined}>
      {classes.length ? (
        <select aria-label="Classe">
          {classes.map((c) => (
            <option key={c}>{c}</option>
          ))}
        </select>
      ) : (
        <input aria-label="Classe" />
      )}
      <input aria-label="Date" />
      <button onClick={() => setClasses(["6e A", "6e B"])}>Arrivée</button>
    </Dialog>
  );
}

describe("dialog", () => {
  it("keeps the focus on its first field when that field is drawn anew", async () => {
    render(<LateList />);
    const dialog = screen.getByRole("dialog", { name: "Créer une évaluation" });
    expect(document.activeElement).toBe(within(dialog).getByLabelText("Classe"));
    // The list arrives (clicked without moving the focus, as a late answer would).
    fireEvent.click(within(dialog).getByRole("button", { name: "Arrivée" }));
    // The dialog looks once the browser is done moving the focus.
    await settled();
    await settled();
    const field = within(dialog).getByLabelText("Classe");
    expect(field.tagName).toBe("SELECT");
    expect(document.activeElement).toBe(field);
  });

  it("takes the focus on its first field, keeps Tab inside and gives the focus back", async () => {
    render(<Page />);
    const opener = open();
    const dialog = screen.getByRole("dialog", { name: "Nouvelle classe" });
    expect(document.activeElement).toBe(within(dialog).getByLabelText("Nom"));
    // jsdom moves no focus on Tab: the dialog's part is the wrap at both ends.
    within(dialog).getByRole("button", { name: "Annuler" }).focus();
    tab();
    expect(document.activeElement).toBe(within(dialog).getByLabelText("Nom"));
    tab(true);
    expect(document.activeElement).toBe(within(dialog).getByRole("button", { name: "Annuler" }));
    // Focus moved behind the dialog comes back into it.
    screen.getByLabelText("Derrière").focus();
    expect(dialog.contains(document.activeElement)).toBe(true);
    escape();
    expect(screen.queryByRole("dialog")).toBeNull();
    await settled();
    expect(document.activeElement).toBe(opener);
  });

  it.each([
    ["Escape", escape],
    ["a click outside", () => fireEvent.mouseDown(document.querySelector(".modal-backdrop")!)],
  ])("%s with typed values asks first: Annuler stays with the text, Abandonner closes", async (_, leave) => {
    const onClose = vi.fn();
    render(<Page onClose={onClose} />);
    open();
    fireEvent.change(screen.getByLabelText("Nom"), { target: { value: "6e B" } });
    leave();
    const ask = screen.getByRole("dialog", { name: "Modifications non sauvegardées" });
    within(ask).getByText("La fenêtre « Nouvelle classe » a des modifications non sauvegardées. Que souhaitez-vous faire avant de fermer ?");
    expect(document.activeElement).toBe(within(ask).getByRole("button", { name: "Annuler" }));
    // No save was given: the question offers none.
    expect(within(ask).queryByRole("button", { name: "Sauvegarder" })).toBeNull();
    // Escape on the question answers it (stay), not the dialog below.
    escape();
    expect(screen.queryByRole("dialog", { name: "Modifications non sauvegardées" })).toBeNull();
    expect((screen.getByLabelText("Nom") as HTMLInputElement).value).toBe("6e B");
    await settled();
    expect(document.activeElement).toBe(screen.getByLabelText("Nom"));
    leave();
    fireEvent.click(within(screen.getByRole("dialog", { name: "Modifications non sauvegardées" })).getByRole("button", { name: "Abandonner" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    await settled();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Ouvrir" }));
  });

  it("closes without asking when nothing was typed, and not at all while its work runs", () => {
    const onClose = vi.fn();
    const { rerender } = render(<Page onClose={onClose} locked />);
    open();
    escape();
    fireEvent.mouseDown(document.querySelector(".modal-backdrop")!);
    expect(onClose).not.toHaveBeenCalled();
    rerender(<Page onClose={onClose} />);
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
