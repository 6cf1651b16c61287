// "Dashboard": the official question bank (installed revision, check and installation), the
// teacher's production (counts, themes per level as a pie or bars, levels, monthly activity,
// recent series) and the release notes of the program.
import { useCallback, useEffect, useState } from "react";
import { useSession } from "../../app/session";
import { BarChart, PieChart, type Slice } from "../../components/charts/ThemeCharts";
import { refresh } from "../../lib/events";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { displayDate } from "../generator/shared";
import {
  CHECK_CACHE_MS,
  chartThemes,
  monthlyActivity,
  monthName,
  OTHERS,
  stripView,
  syncedText,
  type BankCheck,
  type BankPhase,
  type ThemeCount,
} from "./model";
import { productionArgs, productionKey, readyProduction, takeProduction, type LevelSummary, type Production } from "./production";
import "./dashboard.css";

// The last check, kept for five minutes while the application runs.
let lastCheck: { at: number; value: BankCheck } | null = null;

export const RELEASE_NOTES: { version: string; notes: string[] }[] = [
  {
    version: "Nouveautés",
    notes: [
      "Tableau de bord : production par niveau, thèmes en camembert ou en barres, activité mensuelle.",
      "Catalogue officiel : vérification et mise à jour depuis l'accueil.",
      "Progression annuelle : paniers par période, simulation de rétention et génération en lot.",
      "Générateur : historique des séries, compilation dans toutes les mises en page.",
    ],
  },
];

function OfficialBank() {
  const [phase, setPhase] = useState<BankPhase>(lastCheck ? "idle" : "checking");
  const [check, setCheck] = useState<BankCheck | null>(lastCheck?.value ?? null);

  const runCheck = useCallback(async (useCache: boolean) => {
    if (useCache && lastCheck && Date.now() - lastCheck.at < CHECK_CACHE_MS) {
      setCheck(lastCheck.value);
      setPhase("idle");
      return;
    }
    setPhase("checking");
    try {
      const value = await call<BankCheck>("check_official_inputs");
      lastCheck = { at: Date.now(), value };
      setCheck(value);
    } catch (e) {
      setCheck({ installedRevision: check?.installedRevision ?? 0, updateAvailable: false, reason: userMessage(e) });
    }
    setPhase("idle");
  }, [check?.installedRevision]);

  useEffect(() => {
    void runCheck(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const install = async (force: boolean) => {
    setPhase("installing");
    try {
      const r = await call<{ revision: number; filesWritten: number }>("sync_official_inputs", { force, allowDev: false });
      notify("success", syncedText(r));
      refresh("templates");
      lastCheck = null;
      await runCheck(false);
    } catch (e) {
      notify("error", `Échec de la mise à jour du catalogue : ${userMessage(e)}`);
      setPhase("idle");
    }
  };

  const v = stripView(phase, check);
  const act = () => (v.action === "update" ? install(true) : v.action === "download" ? install(false) : runCheck(false));
  return (
    <section className="dash-bank card" aria-label="Banque officielle">
      <span className="dash-bank-title">Banque officielle</span>
      <span className="dash-bank-rev">{v.label}</span>
      <span className="dash-bank-status" role="status">
        {v.status}
      </span>
      <button className={v.action === "check" ? "btn small" : "btn small primary"} disabled={v.disabled} title={v.hint} onClick={() => void act()}>
        {v.button}
      </button>
    </section>
  );
}

/** Opens the generator with `theme` in an empty question of the open series (a new one when none is empty). */
async function createQuestion(navigate: (id: string) => void, theme: string) {
  const [{ work, dispatchSeries }, { emptyQuestionIndex }] = await Promise.all([import("../generator/keep"), import("../generator/series")]);
  const s = work.get().series;
  if (s.set) {
    const index = emptyQuestionIndex(s.set.questions, s.current);
    if (index === null) {
      notify("warning", `La série ouverte est complète : aucune question libre pour « ${theme} ».`);
    } else {
      dispatchSeries({ type: "edit", index, patch: { theme } });
      dispatchSeries({ type: "select", index });
    }
  } else notify("info", `Ouvrez ou créez une série pour y ajouter une question « ${theme} ».`);
  navigate("generator");
}

function LevelThemes({ level, themes, view, sort, onCreate }: { level: LevelSummary; themes: ThemeCount[]; view: "pie" | "bar"; sort: "count" | "alpha"; onCreate: (t: string) => void }) {
  const shown = chartThemes(themes, sort);
  const slices: Slice[] = shown.map((t) => ({ label: t.theme, count: t.count, color: t.theme === OTHERS ? "#94a3b8" : t.color }));
  const title = `Thèmes — ${level.levelName}`;
  return (
    <div className="dash-level" aria-label={title}>
      <h3>
        {level.levelName} <small>{level.totalSeries} séries</small>
      </h3>
      {view === "pie" ? <PieChart slices={slices} title={title} /> : <BarChart slices={slices} title={title} distinct />}
      <ul className="dash-theme-actions">
        {shown
          .filter((t) => t.theme !== OTHERS)
          .map((t) => (
            <li key={t.theme}>
              <span>{t.theme}</span>
              <button className="btn small ghost" aria-label={`Créer une question — ${t.theme}`} onClick={() => onCreate(t.theme)}>
                Créer une question
              </button>
            </li>
          ))}
      </ul>
    </div>
  );
}

export default function DashboardScreen() {
  const session = useSession();
  const paths = usePrefs((p) => p.paths);
  const ui = usePrefs((p) => p.ui);
  const prefs = usePrefs((p) => p.dashboard);
  const [view, setView] = useState<"pie" | "bar">(prefs.defaultView);
  const [sort, setSort] = useState<"count" | "alpha">(prefs.defaultSort);
  const args = productionArgs({ paths, ui });
  // The figures the start-up already has for these arguments are drawn with the screen itself.
  const [prod, setProd] = useState<Production | null>(() => readyProduction(args));
  const [error, setError] = useState<string | null>(null);
  // The folder of the generated series is not there (moved, renamed, another disk): said, not zeros.
  const [missing, setMissing] = useState(false);
  const [version, setVersion] = useState("");
  const base = args.base;
  const key = productionKey(args);

  useEffect(() => {
    call<string>("plugin:app|version").then((v) => setVersion(String(v ?? "")), () => setVersion(""));
  }, []);
  useEffect(() => {
    if (!base) return;
    let live = true;
    setMissing(false);
    // The calls the start-up began for these very arguments, else new ones. The figures are shown
    // once the folder's check has answered: a folder that is gone never flashes figures first.
    const { there, production } = takeProduction(args);
    void there.then((v) => live && v === false && setMissing(true));
    production.then(
      (p) => there.then(() => live && (setProd(p), setError(null))),
      (e) => there.then(() => live && setError(userMessage(e))),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const months = prod ? monthlyActivity(prod.levelStats) : [];
  const series = prod ? prod.stats.levels.reduce((n, l) => n + l.totalSeries, 0) : 0;
  const counts: [string, number][] = prod
    ? [
        ["Questions", prod.stats.totalQuestions],
        ["Séries", series],
        ["Templates", prod.templates],
        ["Classes", prod.classes],
        ["Évaluations", prod.evaluations],
        ["Niveaux", prod.stats.levels.length],
      ]
    : [];

  return (
    <div className="screen dashboard">
      <header className="screen-header">
        <h1>Accueil</h1>
        <p>Statistiques</p>
      </header>
      <OfficialBank />

      <section className="card" aria-label="Votre production">
        <h2>Votre production</h2>
        {!base ? (
          <p className="alert info">Dashboard non configuré</p>
        ) : missing ? (
          <div className="alert error" role="alert">
            <p>
              Le dossier des séries générées est introuvable : <span className="mono">{base}</span>
            </p>
            <p className="small">Choisissez le bon dossier dans Paramètres › Chemins, « Dossier des séries générées ».</p>
            <button className="btn small" onClick={() => session.navigate("settings")}>
              Ouvrir les paramètres
            </button>
          </div>
        ) : error ? (
          <p className="alert error">{error}</p>
        ) : !prod ? (
          <p className="desc">Chargement…</p>
        ) : (
          <>
            <dl className="dash-counts">
              {counts.map(([label, n]) => (
                <div key={label}>
                  <dt>{label}</dt>
                  <dd>{n}</dd>
                </div>
              ))}
            </dl>
            <div className="dash-toolbar">
              <div className="seg" role="group" aria-label="Graphique">
                {(
                  [
                    ["pie", "Camembert"],
                    ["bar", "Barres"],
                  ] as const
                ).map(([v, label]) => (
                  <button key={v} className={view === v ? "btn small primary" : "btn small"} aria-pressed={view === v} onClick={() => setView(v)}>
                    {label}
                  </button>
                ))}
              </div>
              <div className="seg" role="group" aria-label="Tri">
                {(
                  [
                    ["count", "Nombre"],
                    ["alpha", "Alphabétique"],
                  ] as const
                ).map(([v, label]) => (
                  <button key={v} className={sort === v ? "btn small primary" : "btn small"} aria-pressed={sort === v} onClick={() => setSort(v)}>
                    {label}
                  </button>
                ))}
              </div>
            </div>
            {prod.stats.levels.length === 0 ? (
              <p className="desc">Aucune série générée pour le moment.</p>
            ) : (
              <div className="dash-levels">
                {prod.stats.levels.map((l) => (
                  <LevelThemes key={l.levelId} level={l} themes={prod.stats.themesByLevel[l.levelId] ?? []} view={view} sort={sort} onCreate={(t) => void createQuestion(session.navigate, t)} />
                ))}
              </div>
            )}
            {prefs.showLevelBars && prod.stats.levels.length > 0 && (
              <div className="dash-block">
                <h3>Répartition par niveau</h3>
                <BarChart slices={prod.stats.levels.map((l) => ({ label: l.levelName, count: l.totalSeries, color: l.color }))} title="Répartition par niveau" distinct />
              </div>
            )}
            {months.length > 0 && (
              <div className="dash-block">
                <h3>Activité mensuelle</h3>
                <BarChart slices={months.map((m) => ({ label: monthName(m.month), count: m.count, color: "#8b5cf6" }))} title="Activité mensuelle" />
              </div>
            )}
            {prod.recent.length > 0 && (
              <div className="dash-block">
                <h3>Séries récentes</h3>
                <ul className="dash-recent">
                  {prod.recent.map((r) => (
                    <li key={r.classe}>
                      <strong>{r.label}</strong> {r.dates.map(displayDate).join(" · ")}
                    </li>
                  ))}
                </ul>
              </div>
            )}
            {prod.levelStats.length > 0 && (
              <table className="dash-table">
                <thead>
                  <tr>
                    <th>Niveau</th>
                    <th>Séries</th>
                    <th>Mois actifs</th>
                  </tr>
                </thead>
                <tbody>
                  {prod.levelStats.map((l) => (
                    <tr key={l.levelId}>
                      <td>{prod.stats.levels.find((x) => x.levelId === l.levelId)?.levelName ?? l.levelId}</td>
                      <td>{l.totalSeries}</td>
                      <td>{l.seriesByMonth.length}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </>
        )}
      </section>

      <section className="card" aria-label="Mises à jour & nouveautés">
        <h2>Mises à jour &amp; nouveautés</h2>
        <p>
          Version actuelle : <strong className="mono">{version || "—"}</strong>
        </p>
        {RELEASE_NOTES.map((r) => (
          <div key={r.version}>
            <h3>{r.version}</h3>
            <ul>
              {r.notes.map((n) => (
                <li key={n}>{n}</li>
              ))}
            </ul>
          </div>
        ))}
      </section>
    </div>
  );
}
