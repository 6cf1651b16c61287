// The number field of every screen. The teacher types freely: an emptied field stays empty and
// "24" typed after clearing reads "24", never "024". While typing, a number within the bounds and on
// the step is handed over as it stands (`live`, so a dialog knows it holds typed values); when the
// field is left (or Enter is pressed) the typed number is settled: rounded to the step and brought
// within min and max (`outside="refuse"`: a number outside is refused instead, and the field shows
// the value it had, marked invalid). A field left empty or with no number shows its value again.
// Decimals are shown and typed with a comma ("1,5"); a point is accepted too. ArrowUp and
// ArrowDown move by one step.
import { useEffect, useRef, useState, type InputHTMLAttributes } from "react";
import { frenchNumber, typedNumber } from "../lib/format";

export interface Settled {
  value: number;
  /** The typed number was outside the bounds or off the step and was refused. */
  refused: boolean;
}

/** What a field holding `value` keeps when left with `text`. */
export function settleNumber(text: string, value: number, o: { min: number; max: number; step?: number; outside?: "clamp" | "refuse" }): Settled {
  const step = o.step ?? 1;
  const typed = typedNumber(text);
  if (typed === null) return { value, refused: text.trim() !== "" && o.outside === "refuse" };
  const stepped = roundTo(Math.round(typed / step) * step, step);
  if (o.outside === "refuse") {
    const ok = typed >= o.min && typed <= o.max && Math.abs(stepped - typed) < 1e-9;
    return ok ? { value: stepped, refused: false } : { value, refused: true };
  }
  return { value: Math.min(o.max, Math.max(o.min, stepped)), refused: false };
}

/** `v` without the binary noise of a decimal step (0.1 * 3 = 0.30000000000000004). */
function roundTo(v: number, step: number): number {
  const digits = (String(step).split(".")[1] ?? "").length;
  return digits ? Number(v.toFixed(digits)) : v;
}

type Props = {
  value: number;
  min: number;
  max: number;
  step?: number;
  outside?: "clamp" | "refuse";
  onValue: (v: number) => void;
  /** Hand over valid numbers while they are typed (default), not only when the field is left. */
  live?: boolean;
  /** Told whether the last settled text was refused (for a message beside the field). */
  onRefused?: (refused: boolean) => void;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "min" | "max" | "step" | "onChange" | "type">;

export function NumberField({ value, min, max, step = 1, outside = "clamp", live = true, onValue, onRefused, onBlur, onKeyDown, ...rest }: Props) {
  const [text, setText] = useState(frenchNumber(value));
  const [refused, setRefused] = useState(false);
  // A new value from outside replaces the text, unless it is the number being typed ("1," is 1).
  const typing = useRef(text);
  typing.current = text;
  useEffect(() => {
    if (typedNumber(typing.current) !== value) setText(frenchNumber(value));
  }, [value]);
  function type(raw: string) {
    setText(raw);
    if (!live) return;
    const typed = typedNumber(raw);
    if (typed === null || typed === value) return;
    const s = settleNumber(raw, value, { min, max, step, outside: "refuse" });
    if (!s.refused) onValue(s.value);
  }
  function settle(raw: string) {
    const s = settleNumber(raw, value, { min, max, step, outside });
    setText(frenchNumber(s.value));
    setRefused(s.refused);
    onRefused?.(s.refused);
    if (s.value !== value) onValue(s.value);
  }
  function move(by: number) {
    const from = typedNumber(text) ?? value;
    settle(frenchNumber(Math.min(max, Math.max(min, from + by))));
  }
  return (
    <input
      aria-invalid={refused || undefined}
      {...rest}
      type="text"
      inputMode={Number.isInteger(step) && min >= 0 ? "numeric" : "decimal"}
      value={text}
      onChange={(e) => type(e.target.value)}
      onBlur={(e) => (settle(e.target.value), onBlur?.(e))}
      onKeyDown={(e) => {
        if (e.key === "Enter") settle((e.target as HTMLInputElement).value);
        else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
          e.preventDefault();
          move(e.key === "ArrowUp" ? step : -step);
        }
        onKeyDown?.(e);
      }}
    />
  );
}
