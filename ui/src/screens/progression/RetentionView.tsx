// The retention of a period as the simulation and retention dialogs show it: mean and band,
// figures, themes of the basket, advice, the curve and the templates from worst to best.
import { useState } from "react";
import { Bar, RetentionCurve } from "../../components/charts/RetentionCurve";
import { advice, band, basketThemes, templateLabel, themeNote, viewsPerTemplate, type Analysis } from "./model";

export function sessionTemplatesOf(a: Analysis) {
  return (date: string) => a.template_curves.filter((c) => c.appearances.includes(date)).map((c) => ({ id: c.template_id, label: templateLabel(c.template_name || c.template_id) }));
}

/** `perSession`: the questions per session the engine was given (the settings' value). */
export function RetentionView({ analysis, basket, perSession, onOpenSession }: { analysis: Analysis; basket: string[]; perSession: number; onOpenSession?: (date: string) => void }) {
  const [chosen, setChosen] = useState<string | null>(null);
  const mean = Math.round(analysis.avg_retention * 100);
  const b = band(mean);
  const themes = basketThemes(basket, analysis);
  const note = themeNote(themes, perSession);
  const curves = [...analysis.template_curves].sort((x, y) => x.avg_retention - y.avg_retention);
  const curve = chosen ? analysis.template_curves.find((c) => c.template_id === chosen) : null;
  return (
    <div className="retention">
      <div className="retention-head">
        <span className={`retention-mean ${b.tone}`}>{mean}%</span>
        <span className={`tag ${b.tone}`}>{b.label}</span>
        <span className="small muted">
          Min : {Math.round(analysis.min_retention * 100)}% · Max : {Math.round(analysis.max_retention * 100)}% · Templates : {analysis.total_templates} · Sessions : {analysis.total_sessions} · Vues/tpl :{" "}
          {viewsPerTemplate(perSession, analysis.total_sessions, analysis.total_templates)}
        </span>
      </div>
      {basket.length > 0 && (
        <p className={`small tone-${note.tone}`}>
          <strong>{themes} thème(s)</strong> — {note.text}
        </p>
      )}
      <p className="small">{advice(mean)}</p>
      <RetentionCurve
        points={curve ? curve.points : analysis.daily_avg_retention}
        title={curve ? `Rétention : ${templateLabel(curve.template_name || curve.template_id)}` : "Rétention moyenne globale"}
        sessionTemplates={sessionTemplatesOf(analysis)}
        highlight={chosen ?? undefined}
        onOpenSession={onOpenSession}
      />
      <h3 className="small">Templates (du moins bon au meilleur)</h3>
      <ul className="retention-list">
        {curves.map((c) => {
          const p = Math.round(c.avg_retention * 100);
          const cb = band(p);
          return (
            <li key={c.template_id}>
              <button className={`list-row ${chosen === c.template_id ? "on" : ""}`} aria-pressed={chosen === c.template_id} onClick={() => setChosen(chosen === c.template_id ? null : c.template_id)}>
                <span>{templateLabel(c.template_name || c.template_id)}</span>
                <Bar value={p} max={100} tone={cb.tone} />
                <span className={`tone-${cb.tone}`}>
                  {p}% {cb.label}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
