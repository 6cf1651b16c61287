// Values from 0 to 100 over time, as a line with one coloured dot and one date label per point.
import "./charts.css";

export interface TimelinePoint {
  label: string;
  value: number;
  color?: string;
}

export function Timeline({ points, title }: { points: TimelinePoint[]; title: string }) {
  if (points.length === 0) return null;
  const w = 320, h = 120;
  const x = (i: number) => (points.length === 1 ? w / 2 : 20 + (i * (w - 40)) / (points.length - 1));
  const y = (v: number) => h - 16 - (Math.max(0, Math.min(100, v)) / 100) * (h - 30);
  return (
    <figure className="chart timeline-chart">
      <svg role="img" aria-label={title} viewBox={`0 0 ${w} ${h}`}>
        {[0, 50, 100].map((g) => (
          <line key={g} x1={10} x2={w - 10} y1={y(g)} y2={y(g)} className="grid dashed" />
        ))}
        <polyline points={points.map((p, i) => `${x(i)},${y(p.value)}`).join(" ")} className="line" fill="none" />
        {points.map((p, i) => (
          <g key={i}>
            <circle cx={x(i)} cy={y(p.value)} r={3.5} fill={p.color ?? "var(--accent)"}>
              <title>{`${p.label} : ${Math.round(p.value)}`}</title>
            </circle>
            <text x={x(i)} y={h - 2} textAnchor="middle" className="axis">
              {p.label}
            </text>
          </g>
        ))}
      </svg>
    </figure>
  );
}
