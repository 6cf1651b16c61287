// The generator's bar above the series: class, date, previous/next, new series, save, the model of
// this series, compile; then the link of the browsed level to a class of the planning.
import { useMemo } from "react";
import { sortedModels } from "../../components/ModelPicker";
import { userMessage } from "../../lib/invoke";
import { usePrefs } from "../../lib/store";
import { useKept, useKeptField } from "../../lib/kept";
import { classesOfLevel } from "./classChoice";
import { work } from "./keep";
import { fromIsoDate, KINDS, modelForKind, toIsoDate, type LatexModelEntry } from "./series";
import type { SeriesBrowser } from "./useSeriesBrowser";

export function SeriesToolbar({ browser, models, modelsError, compiling, onCompile }: { browser: SeriesBrowser; models: LatexModelEntry[]; modelsError: unknown; compiling: boolean; onCompile: () => void }) {
  const ui = usePrefs((p) => p.ui);
  const st = useKept(work).series;
  const [override, setOverride] = useKeptField(work, "override");
  const { level, classes: planned, date, busy, link, base, changeTo, step, newSeries, save, move, linkManually } = browser;
  const ofLevel = classesOfLevel(planned, level);
  const classes = useMemo(() => [...ui.classLevels.map((l) => ({ id: l, label: l })), ...ui.technoLevels.map((t) => ({ id: t.id, label: t.label }))], [ui.classLevels, ui.technoLevels]);
  const n = st.set?.questions.length ?? 0;
  const kindChoices = KINDS.map((k) => ({ ...k, pick: modelForKind(models, k.id, Math.max(1, n)) }));
  // The model files, sorted by their French names: sorted again only when the list or the series'
  // size changes, not when the bar is drawn again at a compile's start and answer.
  const modelOptions = useMemo(
    () =>
      sortedModels(models)
        // Every model file, flash cards included (the kind list above leaves them out).
        .filter((m) => !m.name.startsWith("lumidexpoints_"))
        .map((m) => (
          <option key={m.path} value={m.path} disabled={typeof m.capacity === "number" && m.capacity > 0 && m.capacity < n}>
            {m.name} ({m.capacity ?? "?"} q.)
          </option>
        )),
    [models, n],
  );

  return (
    <>
      <div className="gen-toolbar" role="toolbar" aria-label="Série">
        <label className="field inline">
          <span>Classe</span>
          {/* Like the date, not disabled while the series loads (that would drop the keyboard focus):
              a choice made meanwhile is ignored, and the list shows the class being loaded. */}
          <select aria-label="Classe" value={level} aria-disabled={busy || undefined} onChange={(e) => !busy && changeTo({ level: e.target.value })}>
            <option value="">— choisir —</option>
            {classes.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        {ofLevel.length > 0 && (
          <label className="field inline">
            <span>Classe du planning</span>
            <select
              aria-label="Classe du planning"
              value={link && ofLevel.some((c) => c.id === link.classId) ? link.classId : ""}
              aria-disabled={busy || undefined}
              onChange={(e) => {
                if (busy) return;
                const c = ofLevel.find((x) => x.id === e.target.value);
                changeTo({ link: c ? { classId: c.id, label: c.label, manual: true } : null });
              }}
            >
              <option value="">— aucune —</option>
              {ofLevel.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                </option>
              ))}
            </select>
          </label>
        )}
        <label className="field inline">
          <span>Date</span>
          <input
            type="date"
            aria-label="Date de la série"
            value={toIsoDate(date)}
            // Not disabled while the series loads: a disabled field drops the keyboard focus, and a
            // date typed part by part (day, month, year) loads after each part.
            readOnly={busy}
            onChange={(e) => {
              const d = fromIsoDate(e.target.value);
              if (d) changeTo({ date: d });
            }}
          />
        </label>
        <button className="btn" aria-label="Série précédente" title="Série précédente" aria-disabled={busy || undefined} onClick={() => !busy && void step(-1)}>
          ‹
        </button>
        <button className="btn" aria-label="Série suivante" title="Série suivante" aria-disabled={busy || undefined} onClick={() => !busy && void step(1)}>
          ›
        </button>
        <button className="btn" onClick={newSeries} title="Ctrl+N">
          Nouvelle série
        </button>
        <div className="gen-split">
          <button className="btn" onClick={() => void save()} title="Ctrl+S" disabled={!st.set}>
            Sauvegarder
          </button>
          <button className="btn small" onClick={() => void save(true)} disabled={!st.set} title="Sauvegarder sous un nouvel identifiant, la série ouverte restant telle quelle">
            Sauvegarder comme nouvelle série
          </button>
        </div>
        <label className="field inline">
          <span>Modèle (ponctuel)</span>
          <select aria-label="Modèle de cette série" value={override} onChange={(e) => setOverride(e.target.value)}>
            <option value="">Modèle par défaut</option>
            {kindChoices.map((k) => (
              <option key={k.id} value={k.id} disabled={"reason" in k.pick} title={"reason" in k.pick ? k.pick.reason : k.desc}>
                {k.label}
                {"reason" in k.pick ? ` — ${k.pick.reason}` : ""}
              </option>
            ))}
            {modelOptions}
          </select>
        </label>
        <button className="btn primary" onClick={onCompile} disabled={compiling} title="Ctrl+B">
          {compiling ? "Compilation…" : "Compiler en PDF"}
        </button>
      </div>
      {modelsError !== null && <p className="muted small">Modèles LaTeX indisponibles : {userMessage(modelsError)}</p>}
      <div className="gen-link muted small">
        {link ? (
          <>
            Lié au planning : <strong>{link.label}</strong>{" "}
            <button className="btn small ghost" onClick={() => void move({ link: null })}>
              Délier
            </button>
          </>
        ) : (
          <>
            Pas de classe de planning liée{" "}
            <button className="btn small ghost" disabled={!level || !base} onClick={() => void linkManually()}>
              Lier au planning
            </button>
          </>
        )}
      </div>
    </>
  );
}
