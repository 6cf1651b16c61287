// The application frame: sidebar, current screen, the batch and AI-action strips under it,
// background duties.
import { lazy, startTransition, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { listenShellEvents } from "../lib/events";
import { prefStore, setPref, usePrefs } from "../lib/store";
import type { AppPaths } from "../lib/settings";
import { UnsavedQuestion } from "../components/Dialog";
import { userMessage } from "../lib/invoke";
import { notify } from "../lib/notices";
import { setUnsaved, workLostLeaving, type UnsavedWork } from "../lib/unsaved";
import { AiActionBar } from "./AiActionBar";
import { BatchIndicator } from "./BatchIndicator";
import { CloseGuard } from "./CloseGuard";
import { startBackground, type DueItem } from "./background";
import { ScreenHost } from "./ScreenHost";
import { ALL_SCREENS, preloadScreen, preloadScreensWhenIdle, screenById, screenLoaded } from "./screens";
import { SessionContext, type Session } from "./session";
import { Sidebar } from "./Sidebar";
import { UpdateDialog, useUpdates } from "./UpdateDialog";
import { applyZoom, stepZoom } from "./zoom";

// The dialogs the first screen does not draw arrive when they open, not with the page's main script.
const BugReportDialog = lazy(() => import("./BugReportDialog").then((m) => ({ default: m.BugReportDialog })));
const PublicationReminder = lazy(() => import("./PublicationReminder").then((m) => ({ default: m.PublicationReminder })));

export function Frame({ root, configRoot, appPaths }: { root: string; configRoot: string; appPaths: AppPaths | null }) {
  const ui = usePrefs((p) => p.ui);
  const mode = screenById(ui.mode).id;
  const [bugOpen, setBugOpen] = useState(false);
  const [pending, setPending] = useState(0);
  const [due, setDue] = useState<DueItem[] | null>(null);
  const zoom = useRef(1);
  const updates = useUpdates();

  // The screen shown stays until the next one's module has arrived (no spinner in between); a module
  // that fails to arrive opens the screen all the same, which shows the error and its retry.
  const asked = useRef("");
  const go = useCallback((id: string) => {
    const def = screenById(id);
    asked.current = def.id;
    const open = () => {
      if (asked.current === def.id) startTransition(() => setPref("ui", { mode: def.id }));
    };
    if (screenLoaded(def)) open();
    else void preloadScreen(def).then(open, open);
  }, []);
  // Leaving a screen that holds unsaved work of its own asks first (stay, discard, save and go).
  const [leaving, setLeaving] = useState<{ to: string; owner: string; work: UnsavedWork } | null>(null);
  const [leaveSaving, setLeaveSaving] = useState(false);
  const navigate = useCallback((id: string) => {
    const to = screenById(id).id;
    const from = screenById(prefStore().get().ui.mode).id;
    const lost = to === from ? null : workLostLeaving(from);
    if (lost) setLeaving({ to, owner: lost[0], work: lost[1] });
    else go(to);
  }, [go]);
  const session = useMemo<Session>(() => ({ root, configRoot, appPaths, navigate, reportBug: () => setBugOpen(true), mode }), [root, configRoot, appPaths, navigate, mode]);

  useEffect(() => listenShellEvents(), []);
  // The other screens' modules arrive while the page is idle: their first visit is drawn at once.
  useEffect(() => preloadScreensWhenIdle(), []);

  useEffect(
    () =>
      startBackground({
        configRoot,
        generatedBase: () => prefStore().get().paths.generatedBasePath,
        onPending: setPending,
        onDue: setDue,
        checkUpdate: () => updates.check(true),
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [configRoot],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      if (e.key === "0") {
        e.preventDefault();
        zoom.current = 1;
        applyZoom(1);
        return;
      }
      const n = Number(e.key);
      if (Number.isInteger(n) && n >= 1 && n <= 9) {
        const def = ALL_SCREENS.find((s) => s.shortcut === n);
        if (def) {
          e.preventDefault();
          navigate(def.id);
        }
      }
    };
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      zoom.current = stepZoom(zoom.current, e.deltaY < 0 ? 1 : -1);
      applyZoom(zoom.current);
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("wheel", onWheel);
    };
  }, [navigate]);

  const def = screenById(mode);
  return (
    <SessionContext.Provider value={session}>
      <div className="frame">
        <Sidebar mode={mode} onOpen={navigate} onBug={() => setBugOpen(true)} pending={pending} />
        <div className="frame-main">
          <main className="content" data-screen={def.id}>
            <ScreenHost key={def.id} def={def} />
          </main>
          <BatchIndicator />
          <AiActionBar />
        </div>
      </div>
      <CloseGuard />
      {leaving && (
        <UnsavedQuestion
          what={leaving.work.what}
          before="quitter cet écran"
          busy={leaveSaving}
          onCancel={() => setLeaving(null)}
          onDiscard={() => {
            setUnsaved(leaving.owner, null);
            setLeaving(null);
            go(leaving.to);
          }}
          onSave={async () => {
            setLeaveSaving(true);
            try {
              await leaving.work.save();
              go(leaving.to);
            } catch (e) {
              notify("error", "Sauvegarde impossible", userMessage(e));
            } finally {
              setLeaving(null);
              setLeaveSaving(false);
            }
          }}
        />
      )}
      <Suspense fallback={null}>
        {bugOpen && <BugReportDialog module={mode} onClose={() => setBugOpen(false)} />}
        {due && due.length > 0 && <PublicationReminder items={due} configRoot={configRoot} generatedBase={prefStore().get().paths.generatedBasePath} onClose={() => setDue(null)} />}
      </Suspense>
      <UpdateDialog state={updates} />
    </SessionContext.Provider>
  );
}
