// Numbers as the teacher reads them: French decimal comma.

/** `value` with `digits` decimals and a decimal comma ("1,3"). */
export function decimal(value: number, digits = 1): string {
  if (!Number.isFinite(value)) return "–";
  return value.toFixed(digits).replace(".", ",");
}

/** A duration in milliseconds as seconds with one decimal ("1,3 s"). */
export function seconds(ms: number): string {
  return `${decimal(ms / 1000, 1)} s`;
}
