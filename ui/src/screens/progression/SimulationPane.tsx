// The simulation beside the basket: the mean retention, its curve and the basket's diagnostic. The
// curve and the diagnostic are memoised on the analysis: a simulation starting (the button disabled)
// does not redraw them.
import { memo } from "react";
import { RetentionCurve, Bar } from "../../components/charts/RetentionCurve";
import { band, oneDecimal, plural, shortBasketText, templateLabel, type Analysis } from "./model";
import type { SimulationState } from "./useProgression";

const Curve = memo(RetentionCurve);

export function SimulationPane({ saved, basket, sim, onRun, perSession = 3 }: { saved: boolean; basket: string[]; sim: SimulationState; onRun: () => void; perSession?: number }) {
  const a = sim.analysis;
  const d = a?.diagnostics;
  const mean = a ? Math.round(a.avg_retention * 100) : 0;
  const b = band(mean);
  return (
    <div className="prog-pane" aria-label="Simulation">
      <div className="row">
        <h3>Simulation</h3>
        {a && (
          <>
            <span className={`retention-mean ${b.tone}`}>{mean}%</span>
            <span className={`tag ${b.tone}`}>{b.label}</span>
          </>
        )}
        <span className="spacer" />
        <button className="btn small" disabled={basket.length === 0 || sim.running} onClick={onRun}>
          Re-simuler
        </button>
      </div>
      {!saved && basket.length === 0 ? (
        // Shown beside the zone, the year and the periods: what is left to do is to fill the basket.
        <p className="muted">Aucune progression configurée pour cette classe. Sélectionnez des templates pour commencer.</p>
      ) : basket.length === 0 ? (
        <p className="muted">Sélectionnez des templates pour simuler</p>
      ) : sim.error ? (
        <p className="alert error small">Simulation : {sim.error}</p>
      ) : !a ? (
        <p className="muted">Simulation en attente...</p>
      ) : (
        <>
          <Curve points={a.daily_avg_retention} title="Rétention moyenne globale" />
          {d && <Diagnostic d={d} perSession={perSession} />}
        </>
      )}
    </div>
  );
}

/** Each template's occurrences and gaps in the simulated sessions. */
const Diagnostic = memo(function Diagnostic({ d, perSession }: { d: NonNullable<Analysis["diagnostics"]>; perSession: number }) {
  // A basket smaller than the questions asked underfills every session: that is the cause to name.
  const short = shortBasketText(d.templates.length, perSession);
  const maxOcc = Math.max(1, ...d.templates.map((t) => t.occurrences));
  return (
    <div className="prog-diag">
      <h4>Diagnostic panier</h4>
      <table>
        <thead>
          <tr>
            <th>Template</th>
            <th>Occ.</th>
            <th>Moy.</th>
            <th>Cib.</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {d.templates.map((t) => (
            <tr key={t.template_id}>
              <td>{templateLabel(t.template_name || t.template_id)}</td>
              <td>
                <Bar value={t.occurrences} max={maxOcc} /> {t.occurrences}×
              </td>
              <td>{oneDecimal(t.avg_gap)}</td>
              <td>{oneDecimal(t.target_gap)}</td>
              <td className="tone-red">{t.same_session_repeats > 0 ? `!${t.same_session_repeats}` : ""}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="small">
        {d.distinct_themes} thème(s) · {d.total_same_session_repeats} {d.total_same_session_repeats > 1 ? "répétitions" : "répétition"}/séance
      </p>
      {d.theme_warning && <p className="small tone-yellow">{d.theme_warning}</p>}
      {d.underfilled_sessions > 0 && (
        <p className="small tone-yellow">
          {d.underfilled_sessions} {plural(d.underfilled_sessions, "séance")} {plural(d.underfilled_sessions, "sous-remplie")} —{" "}
          {short ? `le panier n'a que ${d.templates.length} ${plural(d.templates.length, "template")} : ${short}.` : "des templates ne sont pas encore disponibles à ces dates."}
        </p>
      )}
      <p className="small muted">Occ. = occurrences · Moy. = écart moyen (séances) · Cib. = écart cible</p>
    </div>
  );
});
