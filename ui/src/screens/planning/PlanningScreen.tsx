// "Planning": the classes of the year with their weekly slots and validity, the reuse rules
// between classes, each class's sessions by school period, and the bulk generation and
// compilation of a period.
import { useCallback, useEffect, useState } from "react";
import { classLabel } from "../../lib/classLabels";
import { useSession } from "../../app/session";
import { onRefresh } from "../../lib/events";
import { call, userMessage } from "../../lib/invoke";
import { kept, useKeptField } from "../../lib/kept";
import { notify } from "../../lib/notices";
import { usePrefs } from "../../lib/store";
import { Modal } from "../generator/shared";
import { useEdited } from "../../components/Dialog";
import { CompileDialog, GenerateDialog, NoBase, type BulkTarget } from "../progression/bulk";
import { fromIso, planningBase, slashed, toIso, type SessionCounts } from "../progression/model";
import { longDay, shownLabel } from "../../lib/format";
import { openGenerator, openProgression } from "../progression/state";
import {
  CLASS_COLORS,
  classRecord,
  compileLabel,
  idleReason,
  longDayName,
  servingRule,
  servingSourceSlots,
  DAYS,
  dayLabel,
  emptyForm,
  formError,
  defaultRule,
  formOf,
  generationBlock,
  importColor,
  progressionNote,
  progressionOrigin,
  readPlanning,
  SLOTS,
  toggleSlot,
  defaultValidity,
  type ClassForm,
  type PlanningClass,
  type PlanningDoc,
  type RuleState,
  type ReuseRule,
  type Slot,
} from "./model";
import "./planning.css";
import { SCHOOL_LEVEL_FOLDERS } from "../../lib/tables";

interface Status {
  overallPercent?: number;
  totalSessions?: number;
  totalCompleted?: number;
  totalRemaining?: number;
  classes?: { classId: string; completionPercent: number; completedSessions: number; totalSessions: number }[];
}
interface PeriodSessions {
  label: string;
  start: string;
  end: string;
  index: number;
  /** `latexErrors`: a compiled session whose PDF came with LaTeX errors; `pdfOutdated`: a generated
   *  session whose PDF shows the series as it was before it was written again. */
  sessions: { date: string; dayName: string; status: "missing" | "generated" | "compiled"; latexErrors?: boolean; pdfOutdated?: boolean }[];
  total: number;
  generated: number;
  compiled: number;
}
interface ByPeriod {
  periods: PeriodSessions[];
  focusPeriodIndex: number;
}
/** The level folders a workspace is made with. */
const LEVEL_FOLDERS = SCHOOL_LEVEL_FOLDERS;

interface Detected {
  folderName: string;
  level: string;
  suggestedLabel: string;
  seriesCount: number;
}

// What lasts while the application runs: the chosen class, its tab, the open form and bulk dialog.
interface PlanningWork {
  selected: string;
  tab: "schedule" | "sessions";
  form: { form: ClassForm; editing: boolean } | null;
  bulk: { kind: "generate" | "compile"; target: BulkTarget } | null;
}
const work = kept<PlanningWork>("planning", () => ({ selected: "", tab: "schedule", form: null, bulk: null }));

export default function PlanningScreen() {
  const session = useSession();
  const paths = usePrefs((p) => p.paths);
  const ui = usePrefs((p) => p.ui);
  const base = planningBase(paths);
  const [doc, setDoc] = useState<PlanningDoc | null>(null);
  const [status, setStatus] = useState<Status | null>(null);
  const [selected, setSelected] = useKeptField(work, "selected");
  const [tab, setTab] = useKeptField(work, "tab");
  const [form, setForm] = useKeptField(work, "form");
  const [bulk, setBulk] = useKeptField(work, "bulk");
  const [rule, setRule] = useState<ReuseRule | null>(null);
  const [detected, setDetected] = useState<{ list: Detected[]; ticked: Set<string> } | null>(null);
  // The confirmation of a class's removal: what it takes with it (the sessions other classes reuse).
  const [confirmRemove, setConfirmRemove] = useState<{ message: string } | null>(null);
  const [ruleStates, setRuleStates] = useState<RuleState[]>([]);
  const [sessions, setSessions] = useState<{ data: ByPeriod | null; error: string | null } | null>(null);

  const reload = useCallback(() => {
    if (!base) return;
    call("load_planning_config", { generatedBase: base }).then(
      (v) => setDoc(readPlanning(v)),
      (e) => notify("error", `Erreur de chargement du planning : ${userMessage(e)}`),
    );
    call<Status>("get_planning_status", { generatedBase: base }).then(setStatus, () => setStatus(null));
    call<RuleState[]>("get_reuse_rule_states", { generatedBase: base }).then((s) => setRuleStates(s ?? []), () => setRuleStates([]));
  }, [base]);
  const reloadSessions = useCallback(() => {
    if (!base || !selected) return setSessions(null);
    call<ByPeriod>("get_class_sessions_by_period", { generatedBase: base, classId: selected }).then(
      (data) => setSessions({ data, error: null }),
      (e) => setSessions({ data: null, error: userMessage(e) }),
    );
  }, [base, selected]);
  useEffect(() => reload(), [reload]);
  useEffect(() => reloadSessions(), [reloadSessions]);
  useEffect(() => onRefresh("database", () => (reload(), reloadSessions())), [reload, reloadSessions]);

  const levels = [...ui.classLevels.map((l) => ({ id: l, label: l })), ...ui.technoLevels.map((t) => ({ id: t.id, label: `${t.label} (techno)` }))];
  const classes = Object.entries(doc?.classes ?? {});
  const cls = selected ? doc?.classes[selected] : undefined;

  async function saveForm() {
    if (!form) return;
    const err = formError(form.form);
    if (err) return notify("error", err);
    const id = form.form.id.trim();
    // A new class never replaces one of the same identifier ("Modifier" changes that one).
    if (!form.editing && doc?.classes[id]) return notify("error", `La classe « ${id} » existe déjà : choisissez un autre identifiant, ou modifiez-la avec « Modifier ».`);
    try {
      await call("upsert_planning_class", { generatedBase: base, classId: id, classConfig: classRecord(form.form), isNew: !form.editing });
      setSelected(form.form.id.trim());
      setForm(null);
      reload();
    } catch (e) {
      notify("error", `Erreur lors de la sauvegarde de la classe : ${userMessage(e) || "Erreur lors de la sauvegarde."}`);
    }
  }
  async function askRemoveClass() {
    try {
      const effects = await call<{ message: string }>("get_class_removal_effects", { generatedBase: base, classId: selected });
      setConfirmRemove({ message: effects?.message || `Supprimer la classe ${cls?.label ?? selected} du planning ?` });
    } catch (e) {
      notify("error", `Erreur lors de la suppression de la classe : ${userMessage(e)}`);
    }
  }
  async function removeClass() {
    setConfirmRemove(null);
    try {
      await call("remove_planning_class", { generatedBase: base, classId: selected });
      setSelected("");
      reload();
    } catch (e) {
      notify("error", `Erreur lors de la suppression de la classe : ${userMessage(e)}`);
    }
  }
  async function addRule() {
    if (!rule) return;
    try {
      await call("add_reuse_rule", { generatedBase: base, rule: { targetClass: rule.target_class, targetDay: rule.target_day, targetSlot: rule.target_slot, sourceClass: rule.source_class, sourceDay: rule.source_day, sourceSlot: rule.source_slot } });
      setRule(null);
      reload();
    } catch (e) {
      notify("error", `Erreur lors de l'ajout de la règle : ${userMessage(e)}`);
    }
  }
  async function removeRule(r: ReuseRule) {
    try {
      await call("remove_reuse_rule", { generatedBase: base, targetClass: r.target_class, targetDay: r.target_day, targetSlot: r.target_slot });
      reload();
    } catch (e) {
      notify("error", `Erreur lors de la suppression de la règle : ${userMessage(e)}`);
    }
  }
  async function detect() {
    try {
      const list = (await call<Detected[]>("detect_existing_classes", { generatedBase: base })) ?? [];
      // A level's own folder ("6eme", "4eme") holds the level's series, it is not a class.
      const levelNames = new Set([...LEVEL_FOLDERS, ...levels.map((l) => l.id)].map((n) => n.toLowerCase()));
      const fresh = list.filter((d) => !doc?.classes[d.folderName] && !levelNames.has(d.folderName.toLowerCase()) && d.folderName.toLowerCase() !== d.level.toLowerCase());
      setDetected({ list: fresh, ticked: new Set(fresh.map((d) => d.folderName)) });
    } catch (e) {
      notify("error", userMessage(e));
    }
  }
  async function importDetected() {
    if (!detected) return;
    const chosen = detected.list.filter((d) => detected.ticked.has(d.folderName));
    const existing = classes.length;
    setDetected(null);
    for (const [i, d] of chosen.entries()) {
      try {
        // A class needs readable validity dates: the current school year.
        await call("upsert_planning_class", {
          generatedBase: base,
          classId: d.folderName,
          isNew: true,
          classConfig: { label: d.suggestedLabel, level: d.level, schedule: [{ day: "lun", slot: 1 }], validity: defaultValidity(), color: importColor(existing, i) },
        });
      } catch (e) {
        notify("error", `Erreur lors de la sauvegarde de la classe : ${userMessage(e)}`);
      }
    }
    reload();
  }

  const periodTarget = (p: PeriodSessions, kind: "generate" | "compile"): BulkTarget => {
    const dates = p.sessions.filter((s) => kind === "generate" || s.status !== "missing").map((s) => s.date);
    const counts: SessionCounts = { totalSessions: p.total, generatedSessions: p.generated, compiledSessions: p.compiled, sessionDates: dates };
    return { classId: selected, classLabel: cls?.label ?? selected, periodIndex: p.index, periodLabel: shownLabel(p.label) || `Période ${p.index + 1}`, start: p.start, end: p.end, counts };
  };
  const closeBulk = useCallback(() => setBulk(null), [setBulk]);
  const afterBulk = useCallback(() => (reload(), reloadSessions()), [reload, reloadSessions]);

  if (!base) return <NoBase title="Planning" />;

  const rules = doc?.reuse_rules ?? [];
  const labelOf = (id: string) => classLabel(classes.map(([cid, c]) => ({ id: cid, label: c.label })), id);
  const receives = rules.filter((r) => r.target_class === selected);
  const gives = rules.filter((r) => r.source_class === selected);
  // A class whose sessions a reuse rule takes from another class follows that class's progression.
  const origin = doc && selected ? progressionOrigin(doc, selected) : null;
  const hasProgression = !!origin?.id;
  const note = origin ? progressionNote(origin, labelOf) : null;

  return (
    <div className="screen plan">
      <header className="screen-header">
        <h1>Planning</h1>
        <p>Classes, créneaux hebdomadaires et réutilisation des séances.</p>
      </header>
      {status && (
        <div className="card plan-global">
          <div className="row">
            <strong>Progression globale</strong>
            <span className="muted small">
              {/* Done: generated or reused from another class, as the percentage counts them. */}
              {Math.max(0, (status.totalSessions ?? 0) - (status.totalRemaining ?? status.totalSessions ?? 0))}/{status.totalSessions ?? 0} séances · {Math.round(status.overallPercent ?? 0)}%
            </span>
          </div>
          <div className="progress">
            <div style={{ width: `${Math.min(100, status.overallPercent ?? 0)}%` }} />
          </div>
        </div>
      )}
      <div className="plan-body">
        <aside className="card plan-classes" aria-label="Classes">
          <h2>
            Classes ({classes.length})
          </h2>
          <div className="row">
            <button className="btn primary small" onClick={() => setForm({ form: emptyForm(), editing: false })}>
              Ajouter une classe
            </button>
            <button className="btn small" onClick={() => void detect()}>
              Détecter les classes existantes
            </button>
          </div>
          {classes.length === 0 && <p className="muted">Aucune classe configurée</p>}
          <ul className="plan-class-list">
            {classes.map(([id, c]) => {
              const st = status?.classes?.find((s) => s.classId === id);
              return (
                <li key={id}>
                  <button className={`plan-class ${id === selected ? "on" : ""}`} aria-pressed={id === selected} onClick={() => setSelected(id)}>
                    <span className="plan-dot" style={{ background: c.color ?? CLASS_COLORS[0] }} />
                    <span className="plan-class-name">
                      <strong>{c.label}</strong>
                      <small>{c.level}</small>
                    </span>
                    {st && <small className="muted">{Math.round(st.completionPercent)}%</small>}
                  </button>
                </li>
              );
            })}
          </ul>
          <button className="btn small" disabled={classes.length === 0} onClick={() => setRule(defaultRule(classes, selected))}>
            Ajouter une règle de réutilisation
          </button>
        </aside>

        <section className="card plan-detail">
          {!cls ? (
            <p className="muted">Choisissez une classe pour voir son emploi du temps et ses séances.</p>
          ) : (
            <>
              <div className="row plan-detail-head">
                <span className="plan-dot big" style={{ background: cls.color ?? CLASS_COLORS[0] }} />
                <h2>{cls.label}</h2>
                <span className="muted">
                  {cls.level}
                  {cls.validity?.start ? ` · ${slashed(cls.validity.start)} → ${slashed(cls.validity.end)}` : ""}
                </span>
                <span className="spacer" />
                <button className="btn small" onClick={() => openProgression(session.navigate, selected, cls.level)}>
                  {hasProgression ? "Voir la progression" : "Configurer la progression"}
                </button>
                <button className="btn small" onClick={() => setForm({ form: formOf(selected, cls), editing: true })}>
                  Modifier
                </button>
                <button className="btn small danger" onClick={() => void askRemoveClass()}>
                  Supprimer
                </button>
              </div>
              {note && (
                <p className="alert info small plan-origin" role="note">
                  {note}{" "}
                  {!hasProgression && (
                    <button className="btn small" onClick={() => openProgression(session.navigate, selected, cls.level)}>
                      Configurer la progression maintenant
                    </button>
                  )}
                </p>
              )}
              {(receives.length > 0 || gives.length > 0) && (
                <div className="plan-rules">
                  {receives.map((r) => (
                    <div key={`r${r.target_day}${r.target_slot}`} className="row small">
                      <strong>Reçoit de</strong> {labelOf(r.source_class)} ({dayLabel(r.source_day)} C{r.source_slot}) → {dayLabel(r.target_day)} C{r.target_slot}
                      {idleReason(ruleStates, r) && <span className="tag warn" role="note">{idleReason(ruleStates, r)}</span>}
                      <button className="btn small ghost" onClick={() => void removeRule(r)} aria-label={`Supprimer la règle ${dayLabel(r.target_day)} C${r.target_slot}`}>
                        ×
                      </button>
                    </div>
                  ))}
                  {gives.map((r) => (
                    <div key={`g${r.target_class}${r.target_day}${r.target_slot}`} className="row small">
                      <strong>Fournit à</strong> {labelOf(r.target_class)} ({dayLabel(r.target_day)} C{r.target_slot}) ← {dayLabel(r.source_day)} C{r.source_slot}
                      {idleReason(ruleStates, r) && <span className="tag warn" role="note">{idleReason(ruleStates, r)}</span>}
                    </div>
                  ))}
                </div>
              )}
              <div className="tabs" role="tablist">
                <button role="tab" className="tab" aria-selected={tab === "schedule"} onClick={() => setTab("schedule")}>
                  Emploi du temps
                </button>
                <button role="tab" className="tab" aria-selected={tab === "sessions"} onClick={() => setTab("sessions")}>
                  Sessions
                </button>
              </div>
              {tab === "schedule" ? (
                <WeekGrid schedule={cls.schedule} />
              ) : (
                <SessionsTab
                  state={sessions}
                  onProgression={() => session.navigate("progression")}
                  onOpen={(date) => void openGenerator(session.navigate, { classId: selected, label: cls.label || selected, level: cls.level }, date)}
                  onBulk={(p, kind) => setBulk({ kind, target: periodTarget(p, kind) })}
                  blocked={(index) => generationBlock(doc, selected, index)}
                />
              )}
            </>
          )}
        </section>
      </div>

      {form && <ClassFormDialog form={form.form} editing={form.editing} levels={levels} onChange={(f) => setForm({ ...form, form: f })} onSave={() => void saveForm()} onClose={() => setForm(null)} />}
      {confirmRemove && (
        <Modal title={`Supprimer ${cls?.label ?? selected}`} onClose={() => setConfirmRemove(null)}>
          {confirmRemove.message.split("\n").map((line, i) => (
            <p key={i}>{line}</p>
          ))}
          <div className="actions">
            <button className="btn" onClick={() => setConfirmRemove(null)}>
              Annuler
            </button>
            <button className="btn primary danger" onClick={() => void removeClass()}>
              Supprimer la classe
            </button>
          </div>
        </Modal>
      )}
      {rule && <RuleDialog rule={rule} classes={classes.map(([id, c]) => ({ id, label: c.label }))} planClasses={classes} onChange={setRule} onSave={() => void addRule()} onClose={() => setRule(null)} />}
      {detected && (
        <Modal title="Classes détectées" onClose={() => setDetected(null)}>
          <p>{detected.list.length} nouvelle(s) classe(s) détectée(s). Sélectionnez celles à ajouter.</p>
          <ul className="plan-detected">
            {detected.list.map((d) => (
              <li key={d.folderName}>
                <label className="row">
                  <input
                    type="checkbox"
                    checked={detected.ticked.has(d.folderName)}
                    onChange={(e) => {
                      const t = new Set(detected.ticked);
                      if (e.target.checked) t.add(d.folderName);
                      else t.delete(d.folderName);
                      setDetected({ ...detected, ticked: t });
                    }}
                  />
                  Dossier : {d.folderName} — Niveau : {d.level}
                  {d.seriesCount > 0 ? ` — ${d.seriesCount} série(s)` : ""}
                </label>
              </li>
            ))}
          </ul>
          <div className="actions">
            <button className="btn" onClick={() => setDetected(null)}>
              Annuler
            </button>
            <button className="btn primary" disabled={detected.ticked.size === 0} onClick={() => void importDetected()}>
              Ajouter ({detected.ticked.size})
            </button>
          </div>
        </Modal>
      )}
      {bulk?.kind === "generate" && <GenerateDialog target={bulk.target} params={null} onClose={closeBulk} onDone={afterBulk} />}
      {bulk?.kind === "compile" && <CompileDialog target={bulk.target} onClose={closeBulk} onDone={afterBulk} />}
    </div>
  );
}

function WeekGrid({ schedule, onToggle }: { schedule: Slot[]; onToggle?: (day: string, slot: number) => void }) {
  const on = (d: string, s: number) => schedule.some((x) => x.day === d && x.slot === s);
  return (
    <table className="plan-grid" aria-label="Créneaux hebdomadaires">
      <thead>
        <tr>
          <th />
          {DAYS.map((d) => (
            <th key={d}>{dayLabel(d)}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {SLOTS.map((s) => (
          <tr key={s}>
            <th>C{s}</th>
            {DAYS.map((d) => (
              <td key={d}>
                {onToggle ? (
                  <button className={`plan-cell ${on(d, s) ? "on" : ""}`} aria-pressed={on(d, s)} aria-label={`${dayLabel(d)} C${s}`} onClick={() => onToggle(d, s)} />
                ) : (
                  <span className={`plan-cell ${on(d, s) ? "on" : ""}`} aria-label={on(d, s) ? `${dayLabel(d)} C${s}` : undefined} />
                )}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function SessionsTab({ state, onOpen, onBulk, onProgression, blocked }: { state: { data: ByPeriod | null; error: string | null } | null; onOpen: (date: string) => void; onBulk: (p: PeriodSessions, kind: "generate" | "compile") => void; onProgression: () => void; blocked: (periodIndex: number) => string | null }) {
  if (!state) return <div className="spinner" />;
  // A class without a progression yet is an ordinary state, not a failure: say what to do next.
  if (state.error && /^Aucune progression configurée/.test(state.error))
    return (
      <div className="empty-state">
        <p>Cette classe n'a pas encore de progression : ses séances apparaîtront ici une fois la progression choisie.</p>
        <p className="muted small">Choisissez sa progression dans l'écran Progression, ou faites-lui reprendre les séances d'une autre classe avec une règle de réutilisation.</p>
        <button className="btn small primary" onClick={onProgression}>
          Ouvrir la progression
        </button>
      </div>
    );
  if (state.error) return <p className="alert error small">{state.error}</p>;
  const data = state.data;
  if (!data || data.periods.length === 0) return <p className="muted">Aucune séance pour cette classe.</p>;
  return (
    <div className="plan-periods">
      {data.periods.map((p) => {
        const active = p.index === data.focusPeriodIndex;
        const missing = p.total - p.generated;
        return (
          <div key={p.index} className={`plan-period ${active ? "active" : ""}`}>
            <div className="row">
              <strong>
                P{p.index + 1}
                {active && <span className="plan-active-dot" title="Période active" />}
              </strong>
              <span>{shownLabel(p.label)}</span>
              {active && <span className="tag">Période active</span>}
              <span className="muted small">
                {p.generated}/{p.total} gen. — {p.compiled}/{p.total} comp.
              </span>
              <span className="spacer" />
              {missing > 0 && blocked(p.index) ? (
                <span className="muted small" role="note">
                  {missing} session(s) manquante(s) — génération impossible : {blocked(p.index)}
                </span>
              ) : (
                <button className="btn small" disabled={missing === 0} onClick={() => onBulk(p, "generate")}>
                  {missing > 0 ? `Générer ${missing} session(s) manquante(s)` : "Toutes les sessions sont générées"}
                </button>
              )}
              <button className="btn small" disabled={p.generated === 0} onClick={() => onBulk(p, "compile")}>
                {compileLabel(p)}
              </button>
            </div>
            <div className="plan-session-list">
              {p.sessions.map((s) => (
                <button key={s.date} className={`plan-session ${s.status}${s.status === "compiled" && s.latexErrors ? " with-errors" : ""}`} onClick={() => onOpen(s.date)} data-tip={longDay(s.date)}>
                  {slashed(s.date).slice(0, 5)}{" "}
                  <small>{s.status === "compiled" ? (s.latexErrors ? "Compilé avec erreurs" : "Compilé") : s.status === "generated" ? (s.pdfOutdated ? "PDF périmé" : "Généré") : "Manquant"}</small>
                </button>
              ))}
            </div>
          </div>
        );
      })}
    </div>
  );
}

function ClassFormDialog({ form, editing, levels, onChange, onSave, onClose }: { form: ClassForm; editing: boolean; levels: { id: string; label: string }[]; onChange: (f: ClassForm) => void; onSave: () => void; onClose: () => void }) {
  const err = formError(form);
  const [tried, setTried] = useState(false);
  const edited = useEdited(form);
  // The class as it was named when the dialog opened, by its label.
  const [named] = useState(() => form.label.trim() || form.id);
  const save = () => {
    setTried(true);
    if (!err) onSave();
  };
  return (
    <Modal title={editing ? `Modifier la classe ${named}` : "Nouvelle classe"} onClose={onClose} dirty={edited} onSave={save} what="La classe">
      <label className="field">
        <span>Identifiant</span>
        <input aria-label="Identifiant" placeholder="3e-a" value={form.id} disabled={editing} onChange={(e) => onChange({ ...form, id: e.target.value })} />
      </label>
      <label className="field">
        <span>Libellé</span>
        <input aria-label="Libellé" value={form.label} onChange={(e) => onChange({ ...form, label: e.target.value })} />
      </label>
      <label className="field">
        <span>Niveau</span>
        <select aria-label="Niveau" value={form.level} onChange={(e) => onChange({ ...form, level: e.target.value })}>
          <option value="">—</option>
          {levels.map((l) => (
            <option key={l.id} value={l.id}>
              {l.label}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>Sous-dossier (optionnel)</span>
        <input aria-label="Sous-dossier" value={form.subfolder} onChange={(e) => onChange({ ...form, subfolder: e.target.value })} />
      </label>
      <div className="row">
        <label className="field">
          <span>Début de validité</span>
          <input type="date" aria-label="Début de validité" value={toIso(form.start)} onChange={(e) => onChange({ ...form, start: fromIso(e.target.value) })} />
        </label>
        <label className="field">
          <span>Fin de validité</span>
          <input type="date" aria-label="Fin de validité" value={toIso(form.end)} onChange={(e) => onChange({ ...form, end: fromIso(e.target.value) })} />
        </label>
      </div>
      <div className="row plan-colors" role="radiogroup" aria-label="Couleur">
        {CLASS_COLORS.map((c) => (
          <button key={c} role="radio" aria-checked={form.color === c} aria-label={c} className={`plan-swatch ${form.color === c ? "on" : ""}`} style={{ background: c }} onClick={() => onChange({ ...form, color: c })} />
        ))}
      </div>
      <p className="small muted">Cliquez sur les créneaux pour les activer ou désactiver.</p>
      <WeekGrid schedule={form.schedule} onToggle={(d, s) => onChange({ ...form, schedule: toggleSlot(form.schedule, d, s) })} />
      {tried && err && <p className="alert error">{err}</p>}
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" onClick={save}>
          Enregistrer
        </button>
      </div>
    </Modal>
  );
}

/**
 * "Ajouter une règle de réutilisation": a session reuses the source's series of the same date, so the
 * source side offers only the source class's slots on the target's day; a source without a class
 * that day is said, and the rule cannot be added.
 */
function RuleDialog({ rule, classes, planClasses, onChange, onSave, onClose }: { rule: ReuseRule; classes: { id: string; label: string }[]; planClasses: [string, PlanningClass][]; onChange: (r: ReuseRule) => void; onSave: () => void; onClose: () => void }) {
  const serving = servingSourceSlots(planClasses, rule);
  const sourceLabel = classes.find((c) => c.id === rule.source_class)?.label ?? rule.source_class;
  const change = (r: ReuseRule) => onChange(servingRule(planClasses, r));
  const sourceSide = (
    <fieldset className="plan-rule-side">
      <legend>Source</legend>
      <select aria-label="Source : classe" value={rule.source_class} onChange={(e) => change({ ...rule, source_class: e.target.value })}>
        {classes.map((c) => (
          <option key={c.id} value={c.id}>
            {c.label}
          </option>
        ))}
      </select>
      <select aria-label="Source : créneau" value={`${rule.source_day}|${rule.source_slot}`} disabled={serving.length === 0} onChange={(e) => {
        const [day, slot] = e.target.value.split("|");
        onChange({ ...rule, source_day: day, source_slot: Number(slot) });
      }}>
        {serving.map((s) => (
          <option key={`${s.day}|${s.slot}`} value={`${s.day}|${s.slot}`}>
            {dayLabel(s.day)} C{s.slot}
          </option>
        ))}
      </select>
      <p className="muted small" role="note">
        {serving.length === 0
          ? `${sourceLabel} n'a pas cours le ${longDayName(rule.target_day)} : cette règle ne servirait jamais (une séance reprend la série de la classe source du même jour).`
          : `Une séance reprend la série que ${sourceLabel} a le même jour : seuls ses créneaux du ${longDayName(rule.target_day)} peuvent servir.`}
      </p>
    </fieldset>
  );
  const side = (who: "target" | "source", title: string) => {
    const k = (f: "class" | "day" | "slot") => `${who}_${f}` as keyof ReuseRule;
    const onChange = change;
    return (
      <fieldset className="plan-rule-side">
        <legend>{title}</legend>
        <select aria-label={`${title} : classe`} value={rule[k("class")]} onChange={(e) => onChange({ ...rule, [k("class")]: e.target.value })}>
          {classes.map((c) => (
            <option key={c.id} value={c.id}>
              {c.label}
            </option>
          ))}
        </select>
        <select aria-label={`${title} : jour`} value={rule[k("day")]} onChange={(e) => onChange({ ...rule, [k("day")]: e.target.value })}>
          {DAYS.map((d) => (
            <option key={d} value={d}>
              {dayLabel(d)}
            </option>
          ))}
        </select>
        <select aria-label={`${title} : créneau`} value={rule[k("slot")]} onChange={(e) => onChange({ ...rule, [k("slot")]: Number(e.target.value) })}>
          {SLOTS.map((s) => (
            <option key={s} value={s}>
              C{s}
            </option>
          ))}
        </select>
      </fieldset>
    );
  };
  const edited = useEdited(rule);
  return (
    <Modal title="Ajouter une règle de réutilisation" onClose={onClose} dirty={edited} onSave={onSave} what="La règle">
      {side("target", "Cible")}
      {sourceSide}
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" onClick={onSave} disabled={serving.length === 0}>
          Ajouter
        </button>
      </div>
    </Modal>
  );
}
