// The progression screen's choices: the level, the class, its zone and school year, the period,
// and the built-in default progression.
import { useState } from "react";
import { shownLabel } from "../../lib/format";
import { slashed } from "./model";
import type { Progression } from "./useProgression";

/** The level, the class and, once a class is loaded, its zone and school year. */
export function ChooseBar({ state }: { state: Progression }) {
  const { ch, set, levels, classes, loaded, loadClass, scheduleSave, years } = state;
  return (
    <div className="row prog-choose">
      <label className="field">
        <span>Niveau</span>
        <select aria-label="Niveau" value={ch.level} onChange={(e) => set({ level: e.target.value, classId: "", periodIndex: 0 })}>
          <option value="">—</option>
          {levels.map((l) => (
            <option key={l.id} value={l.id}>
              {l.label}
              {l.techno ? " (techno)" : ""}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>Classe</span>
        <select aria-label="Classe" value={ch.classId} disabled={!ch.level} onChange={(e) => set({ classId: e.target.value, periodIndex: 0 })}>
          <option value="">—</option>
          {classes.map(([id, c]) => (
            <option key={id} value={id}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      {ch.level && classes.length === 0 && <span className="muted">Aucune classe pour ce niveau</span>}
      {loaded && (
        <>
          <label className="field">
            <span>Zone</span>
            <select aria-label="Zone" value={loaded.zone} onChange={(e) => void loadClass(loaded.classId, { zone: e.target.value, year: loaded.year }).then(scheduleSave)}>
              {["A", "B", "C"].map((z) => (
                <option key={z}>{z}</option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>Année scolaire</span>
            <select aria-label="Année scolaire" value={loaded.year} onChange={(e) => void loadClass(loaded.classId, { zone: loaded.zone, year: e.target.value }).then(scheduleSave)}>
              {[...new Set([loaded.year, ...years])].map((y) => (
                <option key={y}>{y}</option>
              ))}
            </select>
          </label>
        </>
      )}
    </div>
  );
}

/** The class's school periods, each with its dates and basket size. */
export function PeriodTabs({ state }: { state: Progression }) {
  const { ch, set, loaded } = state;
  if (!loaded) return null;
  return (
    <div className="prog-periods" role="tablist" aria-label="Périodes">
      {loaded.periods.map((p, i) => (
        <button key={i} role="tab" aria-selected={i === ch.periodIndex} className="prog-period" onClick={() => set({ periodIndex: i })}>
          <strong>{shownLabel(p.label) || `Période ${i + 1}`}</strong>
          <small>
            {slashed(p.start)} → {slashed(p.end)}
          </small>
          <small>{loaded.baskets[i]?.length ?? 0} template(s)</small>
        </button>
      ))}
    </div>
  );
}

/** The built-in default progression of the level, for this period or the whole year. */
export function DefaultProgression({ available, onApply }: { available: boolean; onApply: (wholeYear: boolean) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="row prog-default">
      <button
        className="btn small"
        disabled={!available}
        title={available ? undefined : "Aucune progression par défaut pour ce niveau"}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        Progression par défaut
      </button>
      {!available && <span className="small muted">Aucune progression par défaut pour ce niveau</span>}
      {available && open && (
        <>
          <button className="btn small ghost" onClick={() => (setOpen(false), onApply(false))}>
            Pour cette période
          </button>
          <button className="btn small ghost" onClick={() => (setOpen(false), onApply(true))}>
            Pour toute l'année
          </button>
        </>
      )}
    </div>
  );
}
