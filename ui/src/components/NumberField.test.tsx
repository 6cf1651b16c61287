// The number field as the teacher types in it, and numbers as the teacher reads them.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { decimal, frenchNumber, seconds, typedNumber } from "../lib/format";
import { Dialog } from "./Dialog";
import { NumberField } from "./NumberField";

afterEach(cleanup);

type Step = ["type", string] | ["leave"] | ["enter"] | ["up"] | ["down"];
type Bounds = { min: number; max: number; step?: number };

/** A field in a form that shows the stored value beside it. */
function Form({ initial, min, max, step, empty }: { initial: number | null; empty?: boolean } & Bounds) {
  const [v, setV] = useState<number | null>(initial);
  return (
    <>
      <NumberField aria-label="Nombre" value={v} min={min} max={max} step={step} onValue={setV} onEmpty={empty ? () => setV(null) : undefined} />
      <output aria-label="Stocké">{String(v)}</output>
    </>
  );
}

describe("number field typing", () => {
  // initial, bounds, the steps, then [shown, stored, what the field says] after each step.
  const cases: [string, number | null, Bounds & { empty?: boolean }, [Step, string, string, string?][]][] = [
    ["cleared then 24 reads 24, stored when typed", 0, { min: 0, max: 9999 }, [[["type", ""], "", "0"], [["type", "2"], "2", "2"], [["type", "24"], "24", "24"], [["leave"], "24", "24"]]],
    ["24 typed after its 0 reads 24", 0, { min: 0, max: 9999 }, [[["type", "024"], "24", "24"], [["type", "0"], "0", "0"], [["type", "00,5"], "0,5", "0"]]],
    ["left empty shows its value again", 12, { min: 3, max: 30 }, [[["type", ""], "", "12"], [["leave"], "12", "12"]]],
    ["below the minimum passes through while typing, brought up when left, and said", 10, { min: 3, max: 30 }, [[["type", "1"], "1", "10"], [["leave"], "3", "3", "Ramené à 3 : entre 3 et 30"]]],
    ["24 in a field of 1 to 10 becomes 10, and said", 3, { min: 1, max: 10 }, [[["type", "24"], "24", "3"], [["leave"], "10", "10", "Ramené à 10 : entre 1 et 10"], [["type", "4"], "4", "4"]]],
    ["Enter settles like leaving", 10, { min: 3, max: 30 }, [[["type", "2"], "2", "10"], [["enter"], "3", "3", "Ramené à 3 : entre 3 et 30"]]],
    ["a whole field rounds a decimal, and says so", 10, { min: 0, max: 100 }, [[["type", "4,6"], "4,6", "10"], [["leave"], "5", "5", "Arrondi à 5"]]],
    ["no number shows the value again", 7, { min: 0, max: 100 }, [[["type", "abc"], "abc", "7"], [["leave"], "7", "7"]]],
    ["decimal comma typed and shown", 1, { min: 0, max: 5, step: 0.1 }, [[["type", "3,"], "3,", "3"], [["type", "3,5"], "3,5", "3.5"], [["leave"], "3,5", "3.5"]]],
    ["decimal point accepted, shown with a comma", 1, { min: 0, max: 5, step: 0.1 }, [[["type", "2.5"], "2.5", "2.5"], [["leave"], "2,5", "2.5"]]],
    ["off the step: the nearest step", 1, { min: 0, max: 2, step: 0.5 }, [[["type", "0,7"], "0,7", "1"], [["leave"], "0,5", "0.5", "Arrondi à 0,5"]]],
    ["arrows move by one step within the bounds", 29, { min: 3, max: 30 }, [[["up"], "30", "30"], [["up"], "30", "30"], [["down"], "29", "29"]]],
    ["a field that may stay empty does", 4, { min: 1, max: 99, empty: true }, [[["type", ""], "", "4"], [["leave"], "", "null"], [["type", "6"], "6", "6"]]],
  ];
  it.each(cases)("%s", (_, initial, bounds, steps) => {
    render(<Form initial={initial} {...bounds} />);
    const field = screen.getByLabelText("Nombre") as HTMLInputElement;
    field.focus();
    for (const [step, shown, stored, said = ""] of steps) {
      if (step[0] === "type") fireEvent.change(field, { target: { value: step[1] } });
      else if (step[0] === "leave") fireEvent.blur(field);
      else if (step[0] === "enter") fireEvent.keyDown(field, { key: "Enter" });
      else fireEvent.keyDown(field, { key: step[0] === "up" ? "ArrowUp" : "ArrowDown" });
      const note = document.querySelector(".number-note")?.textContent ?? "";
      expect([step, field.value, screen.getByLabelText("Stocké").textContent, note]).toEqual([step, shown, stored, said]);
    }
  });

  it("Enter submits its dialog with the settled number", async () => {
    const sent: number[] = [];
    function Asked() {
      const [v, setV] = useState(3);
      return (
        <Dialog title="Réglage" onClose={() => {}}>
          <NumberField aria-label="Nombre" value={v} min={1} max={10} onValue={setV} />
          <div className="actions">
            <button className="btn">Annuler</button>
            <button className="btn primary" onClick={() => sent.push(v)}>
              Enregistrer
            </button>
          </div>
        </Dialog>
      );
    }
    render(<Asked />);
    const field = screen.getByLabelText("Nombre");
    fireEvent.change(field, { target: { value: "24" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect(sent).toEqual([10]));
  });
});

describe("French numbers", () => {
  it.each([
    [() => decimal(3.5), "3,5"],
    [() => decimal(3, 1), "3,0"],
    [() => decimal(2, 2), "2,00"],
    [() => decimal(1.25, 2), "1,25"],
    [() => decimal(-0.75, 1), "-0,8"],
    [() => decimal(Number.NaN), "–"],
    [() => seconds(3000), "3,0 s"],
    [() => seconds(3260), "3,3 s"],
    [() => `Compilé en ${seconds(2950)}`, "Compilé en 3,0 s"],
    [() => frenchNumber(3.5), "3,5"],
    [() => frenchNumber(12), "12"],
    [() => frenchNumber(-0.25), "-0,25"],
    [() => frenchNumber(Number.POSITIVE_INFINITY), "–"],
  ])("%s", (f, text) => expect(f()).toBe(text));

  it.each([
    ["3,5", 3.5],
    [" 3.5 ", 3.5],
    ["24", 24],
    ["-2", -2],
    [",5", 0.5],
    ["3,", 3],
    ["", null],
    ["1,2,3", null],
    ["abc", null],
    ["1e5", null],
  ])("typed %j reads %j", (text, v) => expect(typedNumber(text)).toBe(v));
});
