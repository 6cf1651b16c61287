// Self-update: check, then download, install and restart.
import { useSyncExternalStore } from "react";
import { Dialog } from "../components/Dialog";
import { invoke, listen } from "../lib/host";
import { call, errorText } from "../lib/invoke";
import { notify } from "../lib/notices";

export interface UpdateInfo {
  version: string;
  notes?: string | null;
  date?: string | null;
}

export type UpdatePhase = "idle" | "checking" | "available" | "downloading" | "installed" | "failed";

interface State {
  phase: UpdatePhase;
  info: UpdateInfo | null;
  progress: number;
  error: string | null;
  open: boolean;
}

let state: State = { phase: "idle", info: null, progress: 0, error: null, open: false };
const subs = new Set<() => void>();
const set = (p: Partial<State>) => {
  state = { ...state, ...p };
  subs.forEach((s) => s());
};

export const NOT_CONFIGURED = "Les mises à jour ne sont pas configurées dans cette version.";

export async function checkForUpdate(silent: boolean): Promise<void> {
  if (state.phase === "checking" || state.phase === "downloading") return;
  set({ phase: "checking", error: null });
  try {
    if ((await call<boolean>("plugin:updater|configured")) === false) {
      set({ phase: "idle", info: null });
      if (!silent) notify("info", NOT_CONFIGURED);
      return;
    }
    const info = await call<UpdateInfo | null>("plugin:updater|check");
    if (info && typeof info.version === "string") set({ phase: "available", info, open: true });
    else {
      set({ phase: "idle", info: null });
      if (!silent) notify("info", "Vous avez déjà la dernière version.");
    }
  } catch (e) {
    set({ phase: "idle" });
    if (!silent) notify("error", "Impossible de vérifier les mises à jour.", errorText(e));
  }
}

export async function installUpdate(): Promise<void> {
  set({ phase: "downloading", progress: 0, error: null, open: true });
  let total = 0;
  let got = 0;
  const off = listen<{ event?: string; chunkLength?: number; contentLength?: number; downloaded?: number; total?: number }>("plugin:updater|progress", (p) => {
    if (typeof p?.contentLength === "number") total = p.contentLength;
    if (typeof p?.total === "number") total = p.total;
    if (typeof p?.chunkLength === "number") got += p.chunkLength;
    if (typeof p?.downloaded === "number") got = p.downloaded;
    if (total > 0) set({ progress: Math.min(99, Math.floor((got * 100) / total)) });
  });
  try {
    // Downloading has no fixed duration: no wrapper time-out here.
    await invoke("plugin:updater|download_and_install");
    set({ phase: "installed", progress: 100 });
    await invoke("plugin:process|restart");
  } catch (e) {
    set({ phase: "failed", error: errorText(e) });
  } finally {
    off();
  }
}

export function closeUpdateDialog(): void {
  if (state.phase === "downloading" || state.phase === "installed") return;
  set({ open: false, phase: state.phase === "failed" ? "available" : state.phase });
}

export function useUpdates() {
  const s = useSyncExternalStore(
    (cb) => (subs.add(cb), () => subs.delete(cb)),
    () => state,
  );
  return { ...s, check: checkForUpdate, install: installUpdate, close: closeUpdateDialog };
}

function shortDate(d?: string | null): string {
  if (!d) return "";
  const t = Date.parse(d);
  return Number.isNaN(t) ? d : new Date(t).toLocaleDateString("fr-FR", { day: "numeric", month: "short", year: "numeric" });
}

export function UpdateDialog({ state: s }: { state: ReturnType<typeof useUpdates> }) {
  if (!s.open || !s.info) return null;
  const locked = s.phase === "downloading" || s.phase === "installed";
  return (
    <Dialog title="Mise à jour disponible" onClose={s.close} locked={locked}>
        <p>
          La version {s.info.version} est disponible.
          {s.info.date && <span className="muted"> ({shortDate(s.info.date)})</span>}
        </p>
        {s.info.notes && (
          <>
            <h3>Notes de version</h3>
            <pre className="notes">{s.info.notes}</pre>
          </>
        )}
        {s.phase === "downloading" && (
          <div className="progress-block">
            <p>Téléchargement en cours…</p>
            <div className="progress">
              <div style={{ width: `${s.progress}%` }} />
            </div>
            <small>{s.progress} %</small>
          </div>
        )}
        {s.phase === "installed" && <p>Installation terminée — redémarrage en cours…</p>}
        {s.phase === "failed" && (
          <div className="alert error" role="alert">
            Erreur lors de la mise à jour : {s.error}
          </div>
        )}
        <div className="actions">
          <button className="btn" disabled={locked} onClick={s.close}>
            Plus tard
          </button>
          <button className="btn primary" disabled={locked} onClick={s.install}>
            {s.phase === "failed" ? "Réessayer" : "Installer et redémarrer"}
          </button>
        </div>
    </Dialog>
  );
}
