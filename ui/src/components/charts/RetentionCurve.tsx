// Retention over the days of a period, drawn in SVG: bands at 80 and 50 %, the 90 % target,
// activation points drawn larger, the last value at the end of the line. Pointing at a session
// shows its date, retention and questions, with a way to open that session.
import { useState } from "react";
import "./charts.css";

export interface CurvePoint {
  day_offset: number;
  retention: number;
  is_activation?: boolean;
  date?: string | null;
}

const W = 640;
const H = 240;
const PAD = { l: 40, r: 48, t: 12, b: 26 };

export function xTicks(maxDay: number): number[] {
  const step = maxDay <= 20 ? 5 : maxDay <= 60 ? 10 : 15;
  const out: number[] = [];
  for (let d = 0; d <= maxDay; d += step) out.push(d);
  return out;
}

export const toneOf = (percent: number) => (percent >= 80 ? "good" : percent >= 50 ? "mid" : "low");

const MONTHS = ["janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.", "déc."];
function dayText(date: string): string {
  const m = /^(\d{2})_(\d{2})_(\d{4})$/.exec(date);
  return m ? `${Number(m[1])} ${MONTHS[Number(m[2]) - 1]} ${m[3]}` : date;
}

export function RetentionCurve({
  points,
  title,
  sessionTemplates,
  highlight,
  onOpenSession,
}: {
  points: CurvePoint[];
  title: string;
  /** The templates shown in the session of a date. */
  sessionTemplates?: (date: string) => { id: string; label: string }[];
  highlight?: string;
  onOpenSession?: (date: string) => void;
}) {
  const [hover, setHover] = useState<number | null>(null);
  if (points.length === 0) return <p className="chart-empty">Pas assez de données pour tracer la courbe.</p>;

  const maxDay = points.length ? points[points.length - 1].day_offset + 1 : 30;
  const x = (d: number) => PAD.l + (d / maxDay) * (W - PAD.l - PAD.r);
  const y = (p: number) => PAD.t + (1 - p / 100) * (H - PAD.t - PAD.b);
  const pct = (r: number) => Math.max(0, Math.min(100, r * 100));
  const line = points.map((p, i) => `${i ? "L" : "M"}${x(p.day_offset).toFixed(1)},${y(pct(p.retention)).toFixed(1)}`).join(" ");
  const last = points[points.length - 1];
  const lastPct = pct(last.retention);
  const shown = hover !== null ? points[hover] : null;
  // Only a session's point has a tooltip (its questions, "Voir la capsule"): a session is an activation
  // day, or a date with templates in the session list when one is given.
  const isSession = (p: CurvePoint) => !!p.date && (!!p.is_activation || (sessionTemplates ? sessionTemplates(p.date).length > 0 : false));

  return (
    <figure className="chart retention-curve" onMouseLeave={() => setHover(null)}>
      <figcaption>{title}</figcaption>
      <svg viewBox={`0 0 ${W} ${H}`} role="img" aria-label={title}>
        <rect className="band good" x={PAD.l} y={y(100)} width={W - PAD.l - PAD.r} height={y(80) - y(100)} />
        <rect className="band mid" x={PAD.l} y={y(80)} width={W - PAD.l - PAD.r} height={y(50) - y(80)} />
        <rect className="band low" x={PAD.l} y={y(50)} width={W - PAD.l - PAD.r} height={y(0) - y(50)} />
        {[0, 20, 40, 60, 80, 100].map((v) => (
          <g key={v}>
            <line className="grid" x1={PAD.l} x2={W - PAD.r} y1={y(v)} y2={y(v)} />
            <text className="axis" x={PAD.l - 6} y={y(v) + 4} textAnchor="end">
              {v}%
            </text>
          </g>
        ))}
        {xTicks(maxDay).map((d) => (
          <text key={d} className="axis" x={x(d)} y={H - 8} textAnchor="middle">
            j{d}
          </text>
        ))}
        <line className="target" x1={PAD.l} x2={W - PAD.r} y1={y(90)} y2={y(90)} />
        <text className="target-label" x={W - PAD.r - 4} y={y(90) - 4} textAnchor="end">
          Cible 90%
        </text>
        <path className="curve" d={line} />
        {points.map((p, i) =>
          p.is_activation || p.date ? (
            <circle
              key={i}
              className={p.is_activation ? "point activation" : "point"}
              cx={x(p.day_offset)}
              cy={y(pct(p.retention))}
              r={p.is_activation ? 5 : 3}
              onMouseEnter={() => setHover(isSession(p) ? i : null)}
              onClick={() => setHover(isSession(p) ? i : null)}
            />
          ) : null,
        )}
        <text className={`last-value ${toneOf(lastPct)}`} x={x(last.day_offset) + 6} y={y(lastPct) + 4}>
          {Math.round(lastPct)}%
        </text>
      </svg>
      {shown?.date && isSession(shown) && (
        <div className="chart-tip" role="tooltip" style={{ left: `${(x(shown.day_offset) / W) * 100}%`, top: `${(y(pct(shown.retention)) / H) * 100}%` }}>
          <strong>{dayText(shown.date)}</strong>
          <div>Rétention : {Math.round(pct(shown.retention))}%</div>
          {sessionTemplates && (
            <>
              <div className="muted">Questions du jour :</div>
              <ul>
                {sessionTemplates(shown.date).map((t) => (
                  <li key={t.id} className={t.id === highlight ? "hl" : ""}>
                    {t.label}
                  </li>
                ))}
              </ul>
            </>
          )}
          {onOpenSession && (
            <button className="btn small" onClick={() => onOpenSession(shown.date!)}>
              Voir la capsule
            </button>
          )}
        </div>
      )}
    </figure>
  );
}

/** A horizontal bar of `value` over `max`, for the dashboard-style lists. */
export function Bar({ value, max, tone }: { value: number; max: number; tone?: string }) {
  const w = max > 0 ? Math.max(0, Math.min(100, (value / max) * 100)) : 0;
  return (
    <span className={`chart-bar ${tone ?? ""}`} aria-hidden="true">
      <span style={{ width: `${w}%` }} />
    </span>
  );
}
