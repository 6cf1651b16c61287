// The number field of every screen. The teacher types freely: an emptied field stays empty, and
// leading zeros go as they are typed ("24" typed after a "0" reads "24", never "024"). While
// typing, a number within the bounds and on the step is handed over as it stands (`live`, so a
// dialog knows it holds typed values); when the field is left (or Enter is pressed) the typed
// number is settled: rounded to the step and brought within min and max, and the field says so
// beside it ("Ramené à 10 : entre 1 et 10") without moving anything around it. A field left empty
// or with no number shows its value again, unless it may stay empty (`onEmpty`: "automatic").
// Enter then submits what holds the field: its form, else its dialog's main button. Decimals are
// shown and typed with a comma ("1,5"); a point is accepted too. ArrowUp and ArrowDown move by
// one step.
import { useEffect, useRef, useState, type InputHTMLAttributes } from "react";
import { frenchNumber, typedNumber } from "../lib/format";
import { submitFrom } from "./Dialog";

export interface Settled {
  value: number;
  /** Why the kept value is not the typed number ("Ramené à 10 : entre 1 et 10"); null when it is. */
  note: string | null;
}

/** What a field holding `value` keeps when left with `text`. */
export function settleNumber(text: string, value: number, o: { min: number; max: number; step?: number }): Settled {
  const step = o.step ?? 1;
  const typed = typedNumber(text);
  if (typed === null) return { value, note: null };
  const stepped = roundTo(Math.round(typed / step) * step, step);
  const kept = Math.min(o.max, Math.max(o.min, stepped));
  if (kept !== stepped) return { value: kept, note: `Ramené à ${frenchNumber(kept)} : entre ${frenchNumber(o.min)} et ${frenchNumber(o.max)}` };
  if (Math.abs(kept - typed) > 1e-9) return { value: kept, note: `Arrondi à ${frenchNumber(kept)}` };
  return { value: kept, note: null };
}

/** The text as typed, without the zeros that lead a whole part ("024" is "24", "007,5" is "7,5"). */
export function withoutLeadingZeros(raw: string): string {
  return raw.replace(/^(\s*-?)0+(?=\d)/, "$1");
}

/** `v` without the binary noise of a decimal step (0.1 * 3 = 0.30000000000000004). */
function roundTo(v: number, step: number): number {
  const digits = (String(step).split(".")[1] ?? "").length;
  return digits ? Number(v.toFixed(digits)) : v;
}

const NOTE_MS = 6000;

type Props = {
  /** null: empty (allowed with `onEmpty`). */
  value: number | null;
  min: number;
  max: number;
  step?: number;
  onValue: (v: number) => void;
  /** The field may be left empty: called then, instead of showing the value again. */
  onEmpty?: () => void;
  /** Hand over valid numbers while they are typed (default), not only when the field is left. */
  live?: boolean;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "min" | "max" | "step" | "onChange" | "type">;

export function NumberField({ value, min, max, step = 1, live = true, onValue, onEmpty, onBlur, onKeyDown, className, ...rest }: Props) {
  const shown = (v: number | null) => (v === null ? "" : frenchNumber(v));
  const [text, setText] = useState(shown(value));
  const [note, setNote] = useState<string | null>(null);
  // A new value from outside replaces the text, unless it is the number being typed ("1," is 1).
  const typing = useRef(text);
  typing.current = text;
  useEffect(() => {
    if (typedNumber(typing.current) !== value) setText(shown(value));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [value]);
  useEffect(() => {
    if (!note) return;
    const t = setTimeout(() => setNote(null), NOTE_MS);
    return () => clearTimeout(t);
  }, [note]);
  function type(typed: string) {
    const raw = withoutLeadingZeros(typed);
    setText(raw);
    setNote(null);
    if (!live) return;
    const n = typedNumber(raw);
    if (n === null || n === value) return;
    const s = settleNumber(raw, value ?? min, { min, max, step });
    if (s.note === null) onValue(s.value);
  }
  function settle(raw: string) {
    if (raw.trim() === "" && onEmpty) {
      setNote(null);
      if (value !== null) onEmpty();
      return;
    }
    const s = settleNumber(raw, value ?? min, { min, max, step });
    const kept = typedNumber(raw) === null && value === null ? null : s.value;
    setText(shown(kept));
    setNote(s.note);
    if (kept !== null && kept !== value) onValue(kept);
  }
  function move(by: number) {
    const from = typedNumber(text) ?? value ?? min;
    settle(frenchNumber(Math.min(max, Math.max(min, from + by))));
  }
  return (
    <span className="number-field">
      <input
        {...rest}
        className={className}
        type="text"
        inputMode={Number.isInteger(step) && min >= 0 ? "numeric" : "decimal"}
        value={text}
        onChange={(e) => type(e.target.value)}
        onBlur={(e) => (settle(e.target.value), onBlur?.(e))}
        onKeyDown={(e) => {
          onKeyDown?.(e);
          if (e.defaultPrevented) return;
          if (e.key === "Enter") {
            e.preventDefault();
            settle((e.target as HTMLInputElement).value);
            // Once the settled number is drawn, so that what submits reads it.
            const field = e.currentTarget;
            setTimeout(() => submitFrom(field), 0);
          } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
            e.preventDefault();
            move(e.key === "ArrowUp" ? step : -step);
          }
        }}
      />
      {note && (
        <small className="number-note" role="status">
          {note}
        </small>
      )}
    </span>
  );
}
