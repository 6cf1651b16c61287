// Counts by label drawn in SVG, as a pie or as horizontal bars, with a legend of the labels and
// their counts. Colours come with the data or from a small palette.
import { frenchNumber } from "../../lib/format";
import "./charts.css";

export interface Slice {
  label: string;
  count: number;
  color?: string;
}

const PALETTE = ["#8b5cf6", "#3b82f6", "#10b981", "#f59e0b", "#ef4444", "#ec4899", "#14b8a6", "#6366f1", "#94a3b8"];
export const sliceColor = (s: Slice, i: number) => s.color || PALETTE[i % PALETTE.length];

function arc(cx: number, cy: number, r: number, from: number, to: number): string {
  const p = (a: number) => `${(cx + r * Math.sin(a)).toFixed(2)},${(cy - r * Math.cos(a)).toFixed(2)}`;
  const large = to - from > Math.PI ? 1 : 0;
  return `M${cx},${cy} L${p(from)} A${r},${r} 0 ${large} 1 ${p(to)} Z`;
}

function Legend({ slices }: { slices: Slice[] }) {
  return (
    <ul className="chart-legend">
      {slices.map((s, i) => (
        <li key={s.label}>
          <span className="swatch" style={{ background: sliceColor(s, i) }} />
          <span className="legend-label">{s.label}</span>
          <span className="legend-count">{frenchNumber(s.count)}</span>
        </li>
      ))}
    </ul>
  );
}

export function PieChart({ slices, title }: { slices: Slice[]; title: string }) {
  const total = slices.reduce((n, s) => n + s.count, 0);
  if (total === 0) return <p className="chart-empty">Aucune donnée.</p>;
  let angle = 0;
  return (
    <figure className="chart pie-chart">
      <svg viewBox="0 0 200 200" role="img" aria-label={title}>
        {slices.map((s, i) => {
          const from = angle;
          angle += (s.count / total) * 2 * Math.PI;
          return slices.length === 1 ? (
            <circle key={s.label} className="slice" cx={100} cy={100} r={90} fill={sliceColor(s, i)} />
          ) : (
            <path key={s.label} className="slice" d={arc(100, 100, 90, from, angle)} fill={sliceColor(s, i)}>
              <title>{`${s.label} : ${frenchNumber(s.count)}`}</title>
            </path>
          );
        })}
      </svg>
      <Legend slices={slices} />
    </figure>
  );
}

/** Horizontal bars; `max` fixes the scale (100 for rates), `unit` follows each value. */
export function BarChart({ slices, title, max: scale, unit = "", legend = true }: { slices: Slice[]; title: string; max?: number; unit?: string; legend?: boolean }) {
  const max = scale ?? Math.max(0, ...slices.map((s) => s.count));
  if (max === 0 || slices.length === 0) return <p className="chart-empty">Aucune donnée.</p>;
  const row = 26;
  const W = 420;
  const L = 150;
  return (
    <figure className="chart bar-chart">
      <svg viewBox={`0 0 ${W} ${slices.length * row + 8}`} role="img" aria-label={title}>
        {slices.map((s, i) => (
          <g key={`${i}-${s.label}`} transform={`translate(0,${i * row + 4})`}>
            <text className="axis" x={L - 6} y={row / 2 + 2} textAnchor="end">
              {s.label.length > 22 ? `${s.label.slice(0, 21)}…` : s.label}
              <title>{s.label}</title>
            </text>
            <rect className="bar" x={L} y={4} height={row - 10} width={((W - L - 40) * Math.min(s.count, max)) / max} fill={sliceColor(s, i)} rx={3}>
              <title>{`${s.label} : ${frenchNumber(s.count)}${unit}`}</title>
            </rect>
            <text className="axis" x={L + ((W - L - 40) * Math.min(s.count, max)) / max + 4} y={row / 2 + 2}>
              {`${frenchNumber(s.count)}${unit}`}
            </text>
          </g>
        ))}
      </svg>
      {legend && <Legend slices={slices} />}
    </figure>
  );
}
