// The evaluation list: filters by class, level and text, the table, and the chosen evaluation's detail.
import { slashed } from "../progression/model";
import { Detail } from "./Detail";
import type { ClassChoice } from "./dialogs";
import { sameDayMark, statusLabel, type EvalSummary } from "./model";

export function ListTab(p: {
  base: string;
  list: EvalSummary[];
  classNames: string[];
  /** The planning's classes (none without a planning). */
  classes: ClassChoice[];
  labelOf: (id: string) => string;
  levels: string[];
  filters: { classFilter: string; levelFilter: string; text: string };
  setFilters: { setClassFilter: (v: string) => void; setLevelFilter: (v: string) => void; setText: (v: string) => void };
  selected: string;
  setSelected: (id: string) => void;
  reload: () => void;
  showAnalysis: () => void;
}) {
  const summary = p.list.find((e) => e.id === p.selected) ?? null;
  return (
    <div className="eval-body">
      <section className="card">
        <div className="eval-filters">
          <select aria-label="Filtrer par classe" value={p.filters.classFilter} onChange={(e) => p.setFilters.setClassFilter(e.target.value)}>
            <option value="">Toutes les classes</option>
            {p.classNames.map((c) => (
              <option key={c} value={c}>
                {p.labelOf(c)}
              </option>
            ))}
          </select>
          <select aria-label="Filtrer par niveau" value={p.filters.levelFilter} onChange={(e) => p.setFilters.setLevelFilter(e.target.value)}>
            <option value="">Tous les niveaux</option>
            {p.levels.map((l) => (
              <option key={l}>{l}</option>
            ))}
          </select>
          <input aria-label="Rechercher" placeholder="Rechercher…" value={p.filters.text} onChange={(e) => p.setFilters.setText(e.target.value)} />
        </div>
        {p.list.length === 0 ? (
          <p className="muted">Aucune évaluation.</p>
        ) : (
          <table className="eval-table eval-list">
            <thead>
              <tr>
                <th>Date</th>
                <th>Classe</th>
                <th>Questions</th>
                <th>Statut</th>
              </tr>
            </thead>
            <tbody>
              {p.list.map((e) => (
                <tr key={e.id} className={e.id === p.selected ? "on" : ""} aria-selected={e.id === p.selected} onClick={() => p.setSelected(e.id)}>
                  <td>
                    {slashed(e.dateCreated)}
                    {sameDayMark(e, p.list) && <small className="muted"> · {sameDayMark(e, p.list)}</small>}
                  </td>
                  <td>{p.labelOf(e.classe)}</td>
                  <td>{e.questionCount}</td>
                  <td>
                    <span className={`eval-status ${e.status}`}>{statusLabel(e.status)}</span>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>
      {summary ? <Detail key={summary.id} base={p.base} summary={summary} classNames={p.classNames} classes={p.classes} labelOf={p.labelOf} onChanged={p.reload} onDeleted={() => (p.setSelected(""), p.reload())} showAnalysis={p.showAnalysis} /> : <section className="card muted">Sélectionnez une évaluation.</section>}
    </div>
  );
}
