// A whole-number field that lets the teacher type freely and brings the value within its bounds
// when the field is left (or Enter is pressed), never on each keystroke: typing "12" passes
// through "1" without becoming the minimum.
import { useEffect, useState, type InputHTMLAttributes } from "react";

export function ClampedNumber({ value, min, max, onValue, ...rest }: { value: number; min: number; max: number; onValue: (v: number) => void } & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "min" | "max" | "onChange" | "type">) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  function commit() {
    const typed = Math.round(Number(text));
    const v = text.trim() === "" || !Number.isFinite(typed) ? value : Math.min(max, Math.max(min, typed));
    setText(String(v));
    if (v !== value) onValue(v);
  }
  return (
    <input
      {...rest}
      type="number"
      min={min}
      max={max}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => e.key === "Enter" && commit()}
    />
  );
}
