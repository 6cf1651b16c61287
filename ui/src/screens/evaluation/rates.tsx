// A success rate as the evaluation screen shows it: a number coloured by its band, or bars.
import { BarChart } from "../../components/charts/ThemeCharts";
import { rateTone } from "./model";

/** `label` names what the figure counts (shown as its tooltip and read by assistive technology). */
export function Rate({ value, label }: { value: number | null | undefined; label?: string }) {
  if (value === null || value === undefined) return <span className="muted">—</span>;
  const v = Math.round(value);
  return (
    <span className={`eval-rate ${rateTone(v)}`} title={label} data-measure={label}>
      {v}%
    </span>
  );
}

// Rates drawn as bars coloured by their band.
export const TONE_COLOR: Record<string, string> = { good: "#10b981", middling: "#f59e0b", poor: "var(--err)" };
export function Bars({ rows, label }: { rows: { name: string; rate: number }[]; label: string }) {
  const slices = rows.map((r) => ({ label: r.name, count: Math.round(r.rate), color: TONE_COLOR[rateTone(r.rate)] }));
  return <BarChart slices={slices} title={label} max={100} unit="%" legend={false} />;
}
