// Closing the program with unsaved work asks first. In the native window the shell holds the
// close while the guard is on and tells the page ("window-close-requested"); the page then asks
// and closes for real. In a browser the page asks through beforeunload.
import { useCallback, useEffect, useState } from "react";
import { hostKind, invoke, listen } from "../lib/host";
import { errorText } from "../lib/invoke";
import { notify } from "../lib/notices";
import { hasUnsavedWork, onUnsavedChange, saveAllWork, unsavedWorks } from "../lib/unsaved";
import { UnsavedDialog } from "../components/UnsavedDialog";

export const CLOSE_REQUESTED = "window-close-requested";

function closeWindow(): void {
  invoke("plugin:window|close").catch((e) => notify("error", "Impossible de fermer la fenêtre", errorText(e)));
}

export function CloseGuard() {
  const [asking, setAsking] = useState(false);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (hostKind() !== "window") {
      const onBeforeUnload = (e: BeforeUnloadEvent) => {
        if (!hasUnsavedWork()) return;
        e.preventDefault();
        e.returnValue = "";
      };
      window.addEventListener("beforeunload", onBeforeUnload);
      return () => window.removeEventListener("beforeunload", onBeforeUnload);
    }
    let last: boolean | null = null;
    const tell = () => {
      const enabled = hasUnsavedWork();
      if (enabled === last) return;
      last = enabled;
      invoke("plugin:window|set_close_guard", { enabled }).catch((e) => console.warn("[Fermeture]", errorText(e)));
    };
    tell();
    const offChange = onUnsavedChange(tell);
    const offClose = listen(CLOSE_REQUESTED, () => {
      if (hasUnsavedWork()) setAsking(true);
      else closeWindow();
    });
    return () => {
      offChange();
      offClose();
    };
  }, []);

  const save = useCallback(async () => {
    setSaving(true);
    try {
      await saveAllWork();
      setAsking(false);
      closeWindow();
    } catch (e) {
      // Nothing is lost: the program stays open on the unsaved work.
      notify("error", `Échec de la sauvegarde : ${errorText(e)}`);
      setAsking(false);
    } finally {
      setSaving(false);
    }
  }, []);

  if (!asking) return null;
  const what = unsavedWorks()[0]?.what ?? "La série en cours";
  return (
    <UnsavedDialog
      what={what}
      before="fermer VIZaravu"
      busy={saving}
      onCancel={() => setAsking(false)}
      onDiscard={() => {
        setAsking(false);
        closeWindow();
      }}
      onSave={() => void save()}
    />
  );
}
