// The period report of a class: its themes, rates and suggestions, shown here or as a standalone
// HTML page.
import { useEffect, useRef, useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import { shownTheme } from "../../lib/format";
import { notify } from "../../lib/notices";
import { fromIso, slashed } from "../progression/model";
import { CUSTOM_PRESET, reportPresets, reportTitle, strengthLabel, SUCCESS_LABEL } from "./model";
import { Rate } from "./rates";

interface Report {
  classe: string;
  level: string;
  periodLabel: string;
  dateMin: string;
  dateMax: string;
  totalSessions: number;
  totalQuestionsGenerated: number;
  themesCovered: { theme: string; sessionsCount: number; questionsCount: number; avgSuccessRate?: number | null; status: string }[];
  evaluations: { id: string; date: string; questionCount: number; successRate?: number | null }[];
  overallSuccessRate: number;
  analysis: { suggestions: string[] };
  generatedAt: string;
}

const esc = (s: unknown) => String(s ?? "").replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

/** The report as a standalone HTML page (every received text escaped); the class is named by
 *  `classLabel`, its planning label, never by the id the report carries. */
export function reportHtml(r: Report, title: string, classLabel: string): string {
  const rows = r.themesCovered.map((t) => `<tr><td>${esc(shownTheme(t.theme))}</td><td>${t.sessionsCount}</td><td>${t.questionsCount}</td><td>${t.avgSuccessRate == null ? "—" : `${Math.round(t.avgSuccessRate)}%`}</td><td>${esc(strengthLabel(t.status))}</td></tr>`).join("");
  const tips = r.analysis.suggestions.map((s) => `<li>${esc(s)}</li>`).join("");
  return `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>${esc(title)}</title><style>body{font-family:sans-serif;margin:2rem}table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.3rem .6rem}</style></head><body><h1>${esc(title)} — ${esc(classLabel)}</h1><p>Du ${esc(slashed(r.dateMin))} au ${esc(slashed(r.dateMax))} · ${r.totalSessions} séances · ${r.totalQuestionsGenerated} questions · réussite moyenne ${r.evaluations.some((e) => e.successRate != null) ? `${Math.round(r.overallSuccessRate)}%` : "—"}</p><h2>Thèmes couverts</h2><table><tr><th>Thème</th><th>Séances</th><th>Questions</th><th>Réussite</th><th>Statut</th></tr>${rows}</table><h2>Suggestions</h2><ul>${tips}</ul></body></html>`;
}
export function ReportTab({ base, classNames, labelOf, classFilter }: { base: string; classNames: string[]; labelOf: (id: string) => string; classFilter: string }) {
  const presets = reportPresets(new Date());
  const [classe, setClasse] = useState(classFilter || classNames[0] || "");
  const [preset, setPreset] = useState(presets[0].label);
  const [custom, setCustom] = useState({ start: "", end: "" });
  // The title follows the period chosen until the teacher writes one.
  const [title, setTitleNow] = useState(() => reportTitle(presets[0].label, new Date()));
  const titled = useRef(false);
  const setTitle = (t: string) => ((titled.current = true), setTitleNow(t));
  useEffect(() => {
    if (!titled.current) setTitleNow(reportTitle(preset, new Date()));
  }, [preset]);
  const [report, setReport] = useState<Report | null>(null);
  const [html, setHtml] = useState(false);

  async function generate() {
    const p = presets.find((x) => x.label === preset);
    const dateMin = p ? p.dateMin : fromIso(custom.start);
    const dateMax = p ? p.dateMax : fromIso(custom.end);
    try {
      setReport(await call<Report>("generate_period_report", { generatedBase: base, classe, dateMin: dateMin || null, dateMax: dateMax || null }));
    } catch (e) {
      notify("error", "Erreur lors de la génération du rapport.", userMessage(e));
    }
  }
  return (
    <section className="card">
      <h2>Rapport de période</h2>
      <div className="eval-filters">
        <select aria-label="Classe du rapport" value={classe} onChange={(e) => setClasse(e.target.value)}>
          {classNames.map((c) => (
            <option key={c} value={c}>
              {labelOf(c)}
            </option>
          ))}
        </select>
        <select aria-label="Période" value={preset} onChange={(e) => setPreset(e.target.value)}>
          {[...presets.map((p) => p.label), CUSTOM_PRESET].map((l) => (
            <option key={l}>{l}</option>
          ))}
        </select>
        {preset === CUSTOM_PRESET && (
          <>
            <input type="date" aria-label="Du" value={custom.start} onChange={(e) => setCustom({ ...custom, start: e.target.value })} />
            <input type="date" aria-label="Au" value={custom.end} onChange={(e) => setCustom({ ...custom, end: e.target.value })} />
          </>
        )}
        <input aria-label="Titre du rapport" value={title} onChange={(e) => setTitle(e.target.value)} />
        <button className="btn primary" disabled={!classe} onClick={() => void generate()}>
          Générer le rapport
        </button>
      </div>
      {report && (
        <div className="eval-report">
          <h3>
            {title} — {labelOf(report.classe)}
          </h3>
          <p>
            Du {slashed(report.dateMin)} au {slashed(report.dateMax)} · {report.totalSessions} séances · {report.totalQuestionsGenerated} questions · {SUCCESS_LABEL.toLowerCase()} moyenne <Rate label={SUCCESS_LABEL} value={report.evaluations.some((e) => e.successRate != null) ? report.overallSuccessRate : null} />
          </p>
          <h3>Thèmes couverts</h3>
          <table className="eval-table">
            <thead>
              <tr>
                <th>Thème</th>
                <th>Séances</th>
                <th>Questions</th>
                <th>{SUCCESS_LABEL}</th>
                <th>Statut</th>
              </tr>
            </thead>
            <tbody>
              {report.themesCovered.map((t) => (
                <tr key={t.theme}>
                  <td>{shownTheme(t.theme)}</td>
                  <td>{t.sessionsCount}</td>
                  <td>{t.questionsCount}</td>
                  <td>
                    <Rate label={SUCCESS_LABEL} value={t.avgSuccessRate} />
                  </td>
                  <td>{strengthLabel(t.status)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {report.analysis.suggestions.length > 0 && (
            <>
              <h3>Suggestions</h3>
              <ul className="eval-advice">
                {report.analysis.suggestions.map((s, i) => (
                  <li key={i}>{s}</li>
                ))}
              </ul>
            </>
          )}
          <button className="btn small" onClick={() => setHtml(!html)}>
            {html ? "Masquer la version HTML" : "Afficher en HTML"}
          </button>
          {html && <iframe className="eval-html" title="Rapport HTML" sandbox="" srcDoc={reportHtml(report, title, labelOf(report.classe))} />}
        </div>
      )}
    </section>
  );
}
