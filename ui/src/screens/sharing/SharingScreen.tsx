// "Partage & Publication": the synchronised folder the compiled PDFs go to, when they go there,
// publishing a session now or a whole period later, the pending queue, the history with its
// undo, and the figures of what was published.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { classLabel } from "../../lib/classLabels";
import { useSession } from "../../app/session";
import { shownLabel } from "../../lib/format";
import { onRefresh } from "../../lib/events";
import { dialogs } from "../../lib/host";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { LS } from "../../lib/prefs";
import { readJson } from "../../lib/storage";
import { usePrefs } from "../../lib/store";
import { loadClassSeries } from "../generator/HistoryPanel";
import { CommitInput, Modal } from "../generator/shared";
import { classProgressionId, readPlanning } from "../planning/model";
import { planningBase } from "../progression/model";
import {
  autoProcess,
  byClass,
  erroredSessions,
  sessionKey,
  splitDue,
  cancelAllNotice,
  isTimed,
  mergeLegacy,
  MODES,
  processAfterQueue,
  PROCESS_EVERY_MS,
  publishTime,
  readSettings,
  sessionText,
  stateLabel,
  when,
  type PublishItem,
  type PublishMode,
  type SharingSettings,
} from "./model";
import "./sharing.css";
import { pageStorage } from "../../lib/pageStorage";

interface DirStatus {
  exists: boolean;
  writable: boolean;
  message: string;
}
interface PublishResult {
  success: boolean;
  id: string;
  path?: string | null;
  error?: string | null;
  /** Published, with something to know (PDFs compiled with LaTeX errors). */
  notice?: string;
}

/** Asks before publishing a session whose PDF came with LaTeX errors ("Compilé avec erreurs" in
 *  Planning); true to go on. */
async function confirmErrored(planning: string, classe: string, date: string): Promise<boolean> {
  if (!planning) return true;
  const answer = await call("get_class_sessions_by_period", { generatedBase: planning, classId: classe }).catch(() => null);
  if (!erroredSessions(classe, answer).includes(sessionKey(classe, date))) return true;
  return dialogs.confirm(`Le PDF de la séance du ${sessionText(date)} a été compilé avec des erreurs LaTeX : il peut être incomplet ou faux. Le publier quand même ?`, {
    title: "PDF compilé avec erreurs",
    okLabel: "Publier quand même",
    cancelLabel: "Annuler",
  });
}
interface Stats {
  total: number;
  classes: number;
  thisMonth: number;
}
interface PlanningClass {
  id: string;
  label: string;
  periods: string[];
}

const HINT = "Choisissez un dossier synchronisé avec votre drive (Nuage, Google Drive…) — pas le dossier interne de l'application.";
const COMPRESS_HINT = "Réduit fortement la taille des fichiers (~90 %). Nécessite Ghostscript (paquet Debian ghostscript : sudo apt install ghostscript) ; sinon les PDF sont copiés tels quels.";

/** The planning's classes with the labels of their progression's periods. */
function readClasses(v: unknown): PlanningClass[] {
  const doc = readPlanning(v);
  const progressions = (doc.progressions ?? {}) as Record<string, { periods?: { label?: string }[] }>;
  return Object.entries(doc.classes).map(([id, c]) => {
    const prog = classProgressionId(doc, id);
    const periods = (prog && progressions[prog]?.periods) || [];
    return { id, label: c.label || id, periods: periods.map((p, i) => shownLabel(p.label) || `Période ${i + 1}`) };
  });
}

// The older preferences are merged once per run of the application.
let legacyChecked = false;

export default function SharingScreen() {
  const session = useSession();
  const configRoot = session.configRoot;
  const paths = usePrefs((p) => p.paths);
  const ui = usePrefs((p) => p.ui);
  const generatedBase = paths.generatedBasePath;
  const planning = planningBase(paths);

  const [settings, setSettings] = useState<SharingSettings | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [queue, setQueue] = useState<PublishItem[]>([]);
  const [history, setHistory] = useState<PublishItem[]>([]);
  const [stats, setStats] = useState<Stats | null>(null);
  const [classes, setClasses] = useState<PlanningClass[]>([]);
  const [periodDialog, setPeriodDialog] = useState(false);

  // The lists from the latest reading: an answer to an earlier one, arriving late, is dropped.
  const readings = useRef(0);
  const reloadLists = useCallback(() => {
    const me = ++readings.current;
    const latest = <T,>(set: (v: T) => void) => (v: T) => me === readings.current && set(v);
    call<PublishItem[]>("get_publish_queue").then(latest((q) => setQueue(Array.isArray(q) ? q : [])), () => {});
    // Given the generated folder, an entry whose PDF no longer shows its series comes marked.
    call<PublishItem[]>("get_publish_history", { limit: 10, generatedBase: generatedBase || null }).then(latest((h) => setHistory(Array.isArray(h) ? h : [])), () => {});
    call<Stats>("get_sharing_stats").then(latest(setStats), latest(() => setStats(null)));
  }, [generatedBase]);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        let s = readSettings(await call("get_sharing_settings", { configRoot }));
        if (!legacyChecked) {
          legacyChecked = true;
          const merged = mergeLegacy(s, readJson(pageStorage(), LS.sharingConfig));
          if (merged) {
            await call("save_sharing_settings", { configRoot, settings: merged });
            s = merged;
          }
          pageStorage().removeItem(LS.sharingConfig);
        }
        if (live) setSettings(s);
      } catch (e) {
        if (live) setLoadError(userMessage(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [configRoot]);
  useEffect(() => {
    reloadLists();
    const t = setInterval(reloadLists, PROCESS_EVERY_MS);
    // Whatever changed the queue (this screen, the reminder, the generator), the lists follow it.
    const off = onRefresh("publications", reloadLists);
    return () => (clearInterval(t), off());
  }, [reloadLists]);
  useEffect(() => {
    if (!planning) return;
    call("load_planning_config", { generatedBase: planning }).then((v) => setClasses(readClasses(v)), () => setClasses([]));
  }, [planning]);

  const pending = queue.filter((q) => q.status === "pending");
  const labelOf = (id: string) => classLabel(classes, id);
  // The queued sessions whose PDF came with LaTeX errors, read from the planning's session lists.
  const [errored, setErrored] = useState<Set<string>>(new Set());
  const queuedClasses = [...new Set(pending.map((q) => q.classe))].sort().join("\n");
  useEffect(() => {
    if (!planning || !queuedClasses) return setErrored(new Set());
    let live = true;
    Promise.all(queuedClasses.split("\n").map((c) => call("get_class_sessions_by_period", { generatedBase: planning, classId: c }).then((a) => erroredSessions(c, a), () => [] as string[]))).then(
      (lists) => live && setErrored(new Set(lists.flat())),
    );
    return () => void (live = false);
  }, [planning, queuedClasses, queue]);

  const processDue = useCallback(async () => {
    try {
      const results = await call<PublishResult[]>("process_pending_publishes", { configRoot, generatedBase });
      const list = Array.isArray(results) ? results : [];
      const ok = list.filter((r) => r.success).length;
      if (ok > 0) notify("success", `${ok} PDF publié${ok > 1 ? "s" : ""} vers le dossier`);
      // Published with LaTeX errors in their PDF: said, as for a publication at once.
      for (const r of list) if (r.success && r.notice) notify("warning", "Publication réussie", r.notice);
      const failed = list.find((r) => !r.success);
      if (failed) notify("error", "Erreur de publication", failed.error ?? undefined);
    } catch (e) {
      notify("error", "Erreur de publication", userMessage(e));
    }
    reloadLists();
  }, [configRoot, generatedBase, reloadLists]);

  // Published by the screen itself only without confirmation; otherwise the reminder asks.
  const auto = settings !== null && autoProcess(settings, pending.length);
  useEffect(() => {
    if (!auto) return;
    void processDue();
    const t = setInterval(() => void processDue(), PROCESS_EVERY_MS);
    return () => clearInterval(t);
  }, [auto, processDue]);

  async function save(next: SharingSettings, reschedule = false): Promise<boolean> {
    const before = settings;
    setSettings(next);
    try {
      await call("save_sharing_settings", { configRoot, settings: next });
      if (reschedule) {
        const q = await call<PublishItem[]>("reschedule_pending_publishes", { configRoot });
        if (Array.isArray(q)) setQueue(q);
      }
      return true;
    } catch (e) {
      setSettings(before);
      notify("error", "Erreur lors de l'enregistrement des réglages de partage", userMessage(e));
      return false;
    }
  }

  // The planning's classes by their labels; a workspace without a planning publishes by level.
  const classChoices = useMemo<Choice[]>(() => {
    if (classes.length > 0) return classes.map((c) => ({ id: c.id, label: c.label }));
    return [...ui.classLevels.map((l) => ({ id: l, label: l })), ...ui.technoLevels.map((t) => ({ id: t.id, label: t.label || t.id }))];
  }, [classes, ui.classLevels, ui.technoLevels]);

  const afterQueue = useCallback(() => {
    reloadLists();
    if (settings && processAfterQueue(settings)) void processDue();
  }, [reloadLists, settings, processDue]);

  if (loadError) return <Shell><p className="alert error">{loadError}</p></Shell>;
  if (!settings) return <Shell><div className="spinner" /></Shell>;

  return (
    <Shell>
      {!settings.zr_sharing_enabled ? (
        <Activation settings={settings} onActivate={(s) => save(s)} />
      ) : (
        <>
          <SettingsCard settings={settings} classes={classes} onSave={save} />
          <div className="share-grid">
            <PublishCard classes={classChoices} configRoot={configRoot} generatedBase={generatedBase} planning={planning} onDone={reloadLists} onQueuePeriod={() => setPeriodDialog(true)} />
            <StatsCard stats={stats} />
          </div>
          <QueueCard labelOf={labelOf} pending={pending} errored={errored} onChanged={reloadLists} />
          <HistoryCard labelOf={labelOf} history={history} configRoot={configRoot} generatedBase={generatedBase} planning={planning} onChanged={reloadLists} />
        </>
      )}
      {periodDialog && <PeriodDialog classes={classes} configRoot={configRoot} generatedBase={planning} onClose={() => setPeriodDialog(false)} onQueued={afterQueue} />}
    </Shell>
  );
}

function Shell({ children }: { children: React.ReactNode }) {
  return (
    <div className="screen share">
      <header className="screen-header">
        <h1>Partage & Publication</h1>
        <p>Publiez vos PDF compilés vers un dossier synchronisé, pour vos élèves.</p>
      </header>
      {children}
    </div>
  );
}

/** Chooses a folder and checks it; answers the path and its status. */
function useFolderCheck() {
  const [status, setStatus] = useState<DirStatus | null>(null);
  const check = useCallback(async (path: string): Promise<DirStatus | null> => {
    try {
      const st = await call<DirStatus>("validate_publish_dir", { path });
      setStatus(st);
      return st;
    } catch (e) {
      const st = { exists: false, writable: false, message: userMessage(e) };
      setStatus(st);
      return st;
    }
  }, []);
  const choose = useCallback(async (current: string): Promise<string | null> => {
    try {
      const v = await dialogs.openDialog({ directory: true, multiple: false, title: "Choisir le dossier de publication synchronisé", defaultPath: current || undefined });
      return typeof v === "string" && v.trim() ? v.trim() : null;
    } catch (e) {
      notify("error", "Impossible d'ouvrir le sélecteur", userMessage(e));
      return null;
    }
  }, []);
  return { status, check, choose };
}

function DirMark({ status }: { status: DirStatus | null }) {
  if (!status) return null;
  return <p className={`share-dir-mark ${status.writable ? "ok" : "bad"}`}>{status.message}</p>;
}

function ModeFields({ mode, time, onMode, onTime }: { mode: PublishMode; time: string; onMode: (m: PublishMode) => void; onTime: (t: string) => void }) {
  return (
    <div className="row share-mode">
      <label className="field">
        <span>Quand publier ?</span>
        <select aria-label="Quand publier ?" value={mode} onChange={(e) => onMode(e.target.value as PublishMode)}>
          {MODES.map((m) => (
            <option key={m.id} value={m.id}>
              {m.label}
            </option>
          ))}
        </select>
      </label>
      {isTimed(mode) && (
        <label className="field">
          <span>Heure de publication</span>
          <input type="time" aria-label="Heure de publication" value={time} onChange={(e) => onTime(publishTime(e.target.value))} />
        </label>
      )}
    </div>
  );
}

function Activation({ settings, onActivate }: { settings: SharingSettings; onActivate: (s: SharingSettings) => Promise<boolean> }) {
  const [draft, setDraft] = useState(settings);
  const folder = useFolderCheck();
  const [busy, setBusy] = useState(false);
  const dir = draft.zr_sharing_publish_dir;
  const { check } = folder;
  useEffect(() => {
    if (dir) void check(dir);
  }, [dir, check]);

  async function activate() {
    setBusy(true);
    const st = await folder.check(dir);
    if (!st?.writable) {
      notify("error", "Échec de l'activation", st?.message);
      setBusy(false);
      return;
    }
    if (await onActivate({ ...draft, zr_sharing_enabled: true })) notify("success", "Partage activé", "Vos PDF seront publiés vers le dossier choisi.");
    setBusy(false);
  }

  return (
    <section className="card share-activation" aria-label="Activer le partage">
      <h2>Activer le partage</h2>
      <p className="muted">{HINT}</p>
      <div className="row">
        <input aria-label="Dossier de publication" className="mono" readOnly value={dir} placeholder="Aucun dossier choisi" />
        <button
          className="btn"
          onClick={async () => {
            const p = await folder.choose(dir);
            if (!p) return;
            setDraft({ ...draft, zr_sharing_publish_dir: p });
            void folder.check(p);
          }}
        >
          Choisir le dossier de publication synchronisé
        </button>
      </div>
      <DirMark status={dir ? folder.status : null} />
      <ModeFields mode={draft.zr_sharing_mode} time={draft.zr_sharing_publish_time} onMode={(m) => setDraft({ ...draft, zr_sharing_mode: m })} onTime={(t) => setDraft({ ...draft, zr_sharing_publish_time: t })} />
      <label className="switch">
        <input type="checkbox" checked={draft.zr_sharing_confirm_before_send} onChange={(e) => setDraft({ ...draft, zr_sharing_confirm_before_send: e.target.checked })} />
        Me demander avant d'envoyer
      </label>
      <div className="actions">
        <button className="btn primary" disabled={busy || !dir} onClick={() => void activate()}>
          Activer le partage
        </button>
      </div>
    </section>
  );
}

function SettingsCard({ settings, classes, onSave }: { settings: SharingSettings; classes: PlanningClass[]; onSave: (s: SharingSettings, reschedule?: boolean) => Promise<boolean> }) {
  const folder = useFolderCheck();
  const dir = settings.zr_sharing_publish_dir;
  const { check } = folder;
  useEffect(() => void check(dir), [dir, check]);
  const set = (patch: Partial<SharingSettings>, reschedule = false) => void onSave({ ...settings, ...patch }, reschedule);

  async function changeFolder() {
    const p = await folder.choose(dir);
    if (!p) return;
    const st = await folder.check(p);
    if (!st?.writable) return notify("error", "Dossier de publication refusé", st?.message);
    set({ zr_sharing_publish_dir: p });
  }

  return (
    <section className="card share-settings" aria-label="Réglages du partage">
      <h2>Réglages</h2>
      <div className="row">
        <input aria-label="Dossier de publication" className="mono" readOnly value={dir} />
        <button className="btn" onClick={() => void changeFolder()}>
          Choisir le dossier de publication synchronisé
        </button>
      </div>
      <DirMark status={folder.status} />
      <label className="switch">
        <input type="checkbox" checked={settings.zr_sharing_compress} onChange={(e) => set({ zr_sharing_compress: e.target.checked })} />
        Compresser les PDF publiés (recommandé)
      </label>
      <p className="small muted">{COMPRESS_HINT}</p>
      <ModeFields
        mode={settings.zr_sharing_mode}
        time={settings.zr_sharing_publish_time}
        onMode={(m) => set({ zr_sharing_mode: m }, true)}
        onTime={(t) => t !== settings.zr_sharing_publish_time && set({ zr_sharing_publish_time: t }, true)}
      />
      <label className="switch">
        <input type="checkbox" checked={settings.zr_sharing_confirm_before_send} onChange={(e) => set({ zr_sharing_confirm_before_send: e.target.checked })} />
        Me demander avant d'envoyer
      </label>
      <label className="switch">
        <input type="checkbox" checked={settings.zr_sharing_enabled} onChange={(e) => set({ zr_sharing_enabled: e.target.checked })} />
        Partage activé
      </label>
      {classes.length > 0 && (
        <div className="share-links">
          <h3>Liens par classe</h3>
          {classes.map((c) => {
            const link = settings.zr_sharing_share_links[c.id] ?? "";
            return (
              <div key={c.id} className="row">
                <CommitInput label={`Lien ${c.label}`} value={link} placeholder="https://…" onCommit={(v) => set({ zr_sharing_share_links: { ...settings.zr_sharing_share_links, [c.id]: v.trim() } })} />
                <button
                  className="btn small"
                  disabled={!link}
                  onClick={() =>
                    navigator.clipboard.writeText(link).then(
                      () => notify("success", "Lien copié"),
                      (e) => notify("error", "Impossible de copier le lien", userMessage(e)),
                    )
                  }
                >
                  Copier
                </button>
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}

interface Choice {
  id: string;
  label: string;
}

/** A series date of the class offered for publication: with its PDF (its own or the one of the class
 *  it reuses), or why it cannot be published. */
interface Publishable {
  date: string;
  ready: boolean;
  from?: string;
}

function PublishCard({ classes, configRoot, generatedBase, planning, onDone, onQueuePeriod }: { classes: Choice[]; configRoot: string; generatedBase: string; planning: string; onDone: () => void; onQueuePeriod: () => void }) {
  const [classe, setClasse] = useState("");
  const [dates, setDates] = useState<Publishable[] | null>(null);
  const [date, setDate] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!classe) return setDates(null);
    let live = true;
    setDates(null);
    (async () => {
      const items = await loadClassSeries(generatedBase, classe);
      const seen = new Set<string>();
      const out: Publishable[] = [];
      for (const i of items) {
        if (!i.date || seen.has(i.date)) continue;
        seen.add(i.date);
        const pdf = await call<{ exists?: boolean }>("check_pdf_exists", { classe, date: i.date, generatedBase }).catch(() => null);
        out.push({ date: i.date, ready: pdf?.exists === true, from: i.sourceClassLabel || i.sourceClassId });
      }
      return out;
    })().then(
      (list) => {
        if (!live) return;
        setDates(list);
        setDate(list.find((d) => d.ready)?.date ?? "");
      },
      (e) => live && (setDates([]), notify("error", "Impossible de lister les séries", userMessage(e))),
    );
    return () => {
      live = false;
    };
  }, [classe, generatedBase]);
  const ready = (dates ?? []).filter((d) => d.ready);
  const waiting = (dates ?? []).filter((d) => !d.ready);

  async function publish() {
    setBusy(true);
    try {
      if (!(await confirmErrored(planning, classe, date))) return;
      const r = await call<PublishResult>("publish_now", { classe, date, configRoot, generatedBase });
      if (r?.success && r.notice) notify("warning", "Publication réussie", r.notice);
      else if (r?.success) notify("success", "Publication réussie", r.path ?? undefined);
      else notify("error", "Échec de publication", r?.error ?? undefined);
    } catch (e) {
      notify("error", "Erreur de publication", userMessage(e));
    } finally {
      setBusy(false);
    }
    onDone();
  }

  return (
    <section className="card share-publish" aria-label="Publier">
      <h2>Publier</h2>
      <div className="row">
        <label className="field">
          <span>Classe</span>
          <select aria-label="Classe à publier" value={classe} onChange={(e) => setClasse(e.target.value)}>
            <option value="">—</option>
            {classes.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span>Série</span>
          <select aria-label="Série à publier" value={date} disabled={ready.length === 0} onChange={(e) => setDate(e.target.value)}>
            {dates !== null && ready.length === 0 && <option value="">{dates.length === 0 ? "Aucune série" : "Aucune série compilée"}</option>}
            {ready.map((d) => (
              <option key={d.date} value={d.date}>
                Séance du {sessionText(d.date)}
                {d.from ? ` · série de ${d.from}` : ""}
              </option>
            ))}
          </select>
        </label>
      </div>
      {waiting.length > 0 && (
        <p className="muted small share-waiting">
          {waiting.length} série{waiting.length > 1 ? "s" : ""} sans PDF, pas encore publiable{waiting.length > 1 ? "s" : ""} (compilez-les d'abord) :{" "}
          {waiting
            .slice(0, 5)
            .map((d) => sessionText(d.date))
            .join(", ")}
          {waiting.length > 5 ? ` et ${waiting.length - 5} autre(s)` : ""}
        </p>
      )}
      <div className="actions">
        <button className="btn" onClick={onQueuePeriod}>
          Mettre en file une période…
        </button>
        <button className="btn primary" disabled={busy || !classe || !date} onClick={() => void publish()}>
          {busy ? "Publication…" : "Publier maintenant"}
        </button>
      </div>
    </section>
  );
}

function PeriodDialog({ classes, configRoot, generatedBase, onClose, onQueued }: { classes: PlanningClass[]; configRoot: string; generatedBase: string; onClose: () => void; onQueued: () => void }) {
  const [classId, setClassId] = useState(classes[0]?.id ?? "");
  const [period, setPeriod] = useState(0);
  const [busy, setBusy] = useState(false);
  const periods = classes.find((c) => c.id === classId)?.periods ?? [];

  async function queue() {
    setBusy(true);
    try {
      const r = await call<{ totalSessions: number; compiled: number; alreadyQueuedOrPublished: number; added: unknown[] }>("queue_period_for_publish", { generatedBase, configRoot, classId, periodIndex: period });
      const added = Array.isArray(r?.added) ? r.added.length : 0;
      notify("success", "Période traitée", `${added} séance${added > 1 ? "s" : ""} mise${added > 1 ? "s" : ""} en file · ${r?.compiled ?? 0} compilée(s) sur ${r?.totalSessions ?? 0} · ${r?.alreadyQueuedOrPublished ?? 0} déjà en file ou publiée(s)`);
      onQueued();
      onClose();
    } catch (e) {
      notify("error", "Échec de la mise en file", userMessage(e));
    }
    setBusy(false);
  }

  return (
    <Modal title="Mettre en file une période" onClose={onClose}>
      <p className="muted">Croise les séances de la période avec les séries compilées et met en file celles qui ne sont ni publiées ni déjà en attente.</p>
      {classes.length === 0 ? (
        <p className="alert info">Aucune classe configurée dans le planning.</p>
      ) : (
        <div className="row">
          <label className="field">
            <span>Classe</span>
            <select aria-label="Classe de la période" value={classId} onChange={(e) => (setClassId(e.target.value), setPeriod(0))}>
              {classes.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                </option>
              ))}
            </select>
          </label>
          <label className="field">
            <span>Période</span>
            <select aria-label="Période" value={period} disabled={periods.length === 0} onChange={(e) => setPeriod(Number(e.target.value))}>
              {periods.length === 0 && <option value={0}>Aucune progression</option>}
              {periods.map((p, i) => (
                <option key={i} value={i}>
                  {p}
                </option>
              ))}
            </select>
          </label>
        </div>
      )}
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" disabled={busy || !classId || periods.length === 0} onClick={() => void queue()}>
          Mettre en file
        </button>
      </div>
    </Modal>
  );
}

function QueueCard({ pending, errored, onChanged, labelOf }: { pending: PublishItem[]; errored: Set<string>; onChanged: () => void; labelOf: (id: string) => string }) {
  const busy = useRef(false);
  async function cancelOne(item: PublishItem) {
    if (!(await dialogs.confirm("Voulez-vous vraiment retirer cette publication de la file d'attente ?", { title: "Annuler la publication", okLabel: "Annuler la publication", cancelLabel: "Garder" }))) return;
    try {
      // False: the item had left the queue meanwhile (published or withdrawn by another instance).
      if (await call<boolean>("cancel_publish", { id: item.id })) notify("success", "Publication annulée");
      else notify("info", "Cette publication n'était plus dans la file d'attente : elle a déjà été publiée ou retirée.");
    } catch (e) {
      notify("error", "Erreur lors de l'annulation", userMessage(e));
    }
    onChanged();
  }
  async function cancelAll(classe: string, items: PublishItem[]) {
    if (busy.current) return;
    busy.current = true;
    let ok = 0;
    let failed = 0;
    for (const i of items) {
      try {
        if (await call<boolean>("cancel_publish", { id: i.id })) ok++;
        else failed++;
      } catch {
        failed++;
      }
    }
    busy.current = false;
    const n = cancelAllNotice(labelOf(classe), ok, failed);
    notify(n.kind, n.title);
    onChanged();
  }
  const { due, upcoming } = splitDue(pending, Date.now());
  const group = (list: PublishItem[], past: boolean) =>
    byClass(list).map(([classe, items]) => (
        <div key={classe} className="share-group">
          <div className="row">
            <strong>{labelOf(classe)}</strong>
            <span className="spacer" />
            <button className="btn small danger" onClick={() => void cancelAll(classe, items)}>
              Tout annuler
            </button>
          </div>
          <ul className="share-list">
            {items.map((i) => (
              <li key={i.id} className="row">
                <span>Séance du {sessionText(i.date)}</span>
                <span className="muted small">{past ? `publication prévue le ${when(i.publishAt)}, passée` : `publication prévue le ${when(i.publishAt)}`}</span>
                <span className="share-state pending">{stateLabel(i.status)}</span>
                {errored.has(sessionKey(i.classe, i.date)) && (
                  <span className="share-state failed" title="Le PDF de cette séance a été compilé avec des erreurs LaTeX : vérifiez-le avant de le publier.">
                    Compilé avec des erreurs LaTeX
                  </span>
                )}
                {i.error && <span className="small share-error">{i.error}</span>}
                <span className="spacer" />
                <button className="btn small ghost" aria-label="Annuler la publication" title="Annuler la publication" onClick={() => void cancelOne(i)}>
                  ×
                </button>
              </li>
            ))}
          </ul>
        </div>
      ));
  return (
    <>
      {due.length > 0 && (
        <section className="card share-due" aria-label="À publier">
          <h2>À publier ({due.length})</h2>
          <p className="muted small">Leur date de publication est passée et rien ne les a publiées (publication manuelle) : publiez-les depuis « Publier », ou retirez-les de la file.</p>
          {group(due, true)}
        </section>
      )}
      <section className="card share-queue" aria-label="À venir">
        <h2>À venir ({upcoming.length})</h2>
        {upcoming.length === 0 && <p className="muted">Aucune publication à venir.</p>}
        {group(upcoming, false)}
      </section>
    </>
  );
}

function HistoryCard({ history, configRoot, generatedBase, planning, onChanged, labelOf }: { history: PublishItem[]; configRoot: string; generatedBase: string; planning: string; onChanged: () => void; labelOf: (id: string) => string }) {
  async function unpublish(item: PublishItem) {
    try {
      await call("unpublish", { id: item.id, configRoot });
      notify("success", "Publication retirée du dossier");
    } catch (e) {
      notify("error", "Échec du retrait", userMessage(e));
    }
    onChanged();
  }
  async function republish(item: PublishItem) {
    try {
      if (!(await confirmErrored(planning, item.classe, item.date))) return;
      const r = await call<PublishResult>("publish_now", { classe: item.classe, date: item.date, configRoot, generatedBase });
      if (r?.success && r.notice) notify("warning", "Série republiée", r.notice);
      else if (r?.success) notify("success", "Série republiée");
      else notify("error", "Échec de republication", r?.error ?? undefined);
    } catch (e) {
      notify("error", "Échec de republication", userMessage(e));
    }
    onChanged();
  }
  return (
    <section className="card share-history" aria-label="Historique">
      <h2>Historique</h2>
      {history.length === 0 && <p className="muted">Aucune publication pour le moment.</p>}
      <ul className="share-list">
        {history.map((h) => (
          <li key={h.id} className="row">
            <strong>{labelOf(h.classe)}</strong>
            <span>Séance du {sessionText(h.date)}</span>
            <span className="muted small">{when(h.publishAt)}</span>
            <span className={`share-state ${h.status}`}>{stateLabel(h.status)}</span>
            {h.pdfOutdated && (
              <span className="share-state failed" title="La série a été modifiée depuis la compilation : le PDF publié montre les anciennes questions. Compilez la séance à nouveau, puis republiez-la.">
                PDF périmé
              </span>
            )}
            <span className="spacer" />
            {h.status === "published" && (
              <button className="btn small" title="Retirer du dossier de publication" onClick={() => void unpublish(h)}>
                Retirer du dossier de publication
              </button>
            )}
            <button className="btn small" title="Republier (recopier le PDF)" onClick={() => void republish(h)}>
              Republier (recopier le PDF)
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function StatsCard({ stats }: { stats: Stats | null }) {
  const figures: [string, number][] = [
    ["Publiés", stats?.total ?? 0],
    ["Classes", stats?.classes ?? 0],
    ["Ce mois", stats?.thisMonth ?? 0],
  ];
  return (
    <section className="card share-stats" aria-label="Statistiques">
      <h2>Statistiques</h2>
      <div className="share-figures">
        {figures.map(([label, n]) => (
          <div key={label} className="share-figure">
            <strong>{n}</strong>
            <span className="muted small">{label}</span>
          </div>
        ))}
      </div>
    </section>
  );
}
