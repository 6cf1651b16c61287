// "Publications arrivées à échéance": due items of the publish queue, to send now or put off.
import { useState } from "react";
import { Dialog } from "../components/Dialog";
import { useClassLabel } from "../lib/classLabels";
import { call, errorText } from "../lib/invoke";
import { notify } from "../lib/notices";
import { putOff, type DueItem } from "./background";

interface PublishResult {
  success: boolean;
  id: string;
  path: string;
  error?: string | null;
}

function sessionDate(d: string): string {
  const m = /^(\d{2})_(\d{2})_(\d{4})$/.exec(d);
  return m ? `${m[1]}/${m[2]}/${m[3]}` : d;
}

function dueText(publishAt: string, now: number): string {
  const t = Date.parse(publishAt);
  if (Number.isNaN(t)) return `Échéance ${publishAt}`;
  const text = new Date(t).toLocaleString("fr-FR", { day: "numeric", month: "long", hour: "2-digit", minute: "2-digit" });
  return `Échéance ${text}${now - t > 24 * 3600_000 ? " en retard" : ""}`;
}

export function PublicationReminder({ items, configRoot, generatedBase, onClose }: { items: DueItem[]; configRoot: string; generatedBase: string; onClose: () => void }) {
  const [checked, setChecked] = useState<Set<string>>(() => new Set(items.map((i) => i.id)));
  const [busy, setBusy] = useState(false);
  const now = Date.now();
  const labelOf = useClassLabel();

  async function publish() {
    setBusy(true);
    let ok = 0;
    let firstError: string | null = null;
    for (const it of items) {
      if (!checked.has(it.id)) {
        putOff.add(it.id);
        continue;
      }
      try {
        const r = await call<PublishResult>("publish_now", { classe: it.classe, date: it.date, configRoot, generatedBase });
        if (r && r.success) {
          ok++;
          await call("cancel_publish", { id: it.id }).catch(() => {});
        } else firstError ??= r?.error ?? "Erreur inconnue";
      } catch (e) {
        firstError ??= errorText(e);
      }
    }
    setBusy(false);
    if (ok > 0) notify("success", `${ok} PDF publié(s) vers le dossier`);
    if (firstError !== null) notify("error", "Certaines publications ont échoué", firstError);
    onClose();
  }

  async function never() {
    setBusy(true);
    try {
      const s = await call<Record<string, unknown>>("get_sharing_settings", { configRoot });
      await call("save_sharing_settings", { configRoot, settings: { ...s, zr_sharing_confirm_before_send: false } });
      const results = await call<PublishResult[]>("process_pending_publishes", { configRoot, generatedBase });
      const list = Array.isArray(results) ? results : [];
      const ok = list.filter((r) => r.success).length;
      const ko = list.length - ok;
      notify("success", `${ok} PDF publié(s) vers le dossier`, ko > 0 ? `${ko} publication(s) en échec` : undefined);
    } catch (e) {
      notify("error", "Certaines publications ont échoué", errorText(e));
    }
    setBusy(false);
    onClose();
  }

  function later() {
    for (const it of items) putOff.add(it.id);
    onClose();
  }

  const n = items.length;
  return (
    <Dialog title="Publications arrivées à échéance" onClose={later} locked={busy}>
        <p>
          {n} PDF {n === 1 ? "est prêt" : "sont prêts"} à être mis en ligne. Décochez ceux à remettre à plus tard.
        </p>
        <ul className="check-list">
          {items.map((it) => (
            <li key={it.id}>
              <label>
                <input
                  type="checkbox"
                  checked={checked.has(it.id)}
                  onChange={(e) => {
                    const s = new Set(checked);
                    if (e.target.checked) s.add(it.id);
                    else s.delete(it.id);
                    setChecked(s);
                  }}
                />
                <span>
                  {labelOf(it.classe)} — ZR du {sessionDate(it.date)}
                  <small className="muted"> {dueText(it.publishAt, now)}</small>
                </span>
              </label>
            </li>
          ))}
        </ul>
        <div className="actions">
          <button className="btn ghost" disabled={busy} onClick={never}>
            Ne plus me demander
          </button>
          <button className="btn" disabled={busy} onClick={later}>
            Plus tard
          </button>
          <button className="btn primary" disabled={busy} onClick={publish}>
            Publier
          </button>
        </div>
    </Dialog>
  );
}
