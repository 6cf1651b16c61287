// Identifiers of the remarks written by the teacher: prefix, UTC date, UTC time, milliseconds.

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

/** "BUG-20260315-142501-007": the UTC date as YYYYMMDD, the time as HHMMSS, then the milliseconds. */
export function reportId(prefix: "BUG" | "MOD", now: Date = new Date()): string {
  const date = `${now.getUTCFullYear()}${pad(now.getUTCMonth() + 1)}${pad(now.getUTCDate())}`;
  const time = `${pad(now.getUTCHours())}${pad(now.getUTCMinutes())}${pad(now.getUTCSeconds())}`;
  return `${prefix}-${date}-${time}-${pad(now.getUTCMilliseconds(), 3)}`;
}
