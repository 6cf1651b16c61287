// "Historique — classe": recent series, school periods and months of the class.
import { useEffect, useMemo, useRef, useState } from "react";
import { notify } from "../../lib/notices";
import { Modal } from "./shared";
import { call, userMessage } from "../../lib/invoke";
import { setPref } from "../../lib/store";
import { dateKey, monthOf, MONTH_NAMES, PERIODS, schoolYearOf, sortByDate, type DateItem } from "./series";
import { commandError, displayDate } from "./shared";
import { reusedFrom } from "./classChoice";

/** A series of a month's listing; a reused session names the class whose series it is. */
export function dateItem(d: Record<string, unknown>, year: string, month: string): DateItem {
  const item: DateItem = {
    date: String(d.date ?? ""),
    filename: String(d.filename ?? ""),
    filledCount: typeof d.filledCount === "number" ? d.filledCount : 0,
    hasPartage: d.hasPartage === true,
    year,
    month,
  };
  if (d.pdfOutdated === true) item.pdfOutdated = true;
  const from = reusedFrom(d);
  if (from) {
    item.sourceClassId = from.classId;
    item.sourceClassLabel = from.label;
  }
  const aside = d.setAsideFor as { classId?: unknown; label?: unknown; zrId?: unknown } | undefined;
  if (aside && typeof aside === "object" && typeof aside.classId === "string") {
    const label = typeof aside.label === "string" && aside.label !== "" ? aside.label : aside.classId;
    item.setAsideFor = { classId: aside.classId, label, zrId: typeof aside.zrId === "string" ? aside.zrId : "" };
  }
  return item;
}

/** Every series of the class (own, older folders', reused sessions), in one call. */
export async function loadClassSeries(generatedBase: string, classe: string): Promise<DateItem[]> {
  const history = await call<{ items?: Record<string, unknown>[] }>("list_class_history", { generatedBase, classe });
  return sortByDate((history.items ?? []).map((d) => dateItem(d, String(d.year ?? ""), String(d.month ?? ""))));
}

export function HistoryPanel({
  classe,
  label,
  items,
  error,
  currentId,
  width,
  generatedBase,
  date,
  onOpen,
}: {
  classe: string;
  /** The class as the title names it (its label from the planning). */
  label: string;
  items: DateItem[] | null;
  error: string | null;
  currentId: string | null;
  width: number;
  generatedBase: string;
  /** The date whose month folder opens: the open series' one, else the date chosen. */
  date: string;
  onOpen: (item: DateItem) => void;
}) {
  const [tab, setTab] = useState<"recent" | "periods" | "months">("recent");
  const years = useMemo(() => [...new Set((items ?? []).map((i) => schoolYearOf(i.date)).filter(Boolean))].sort().reverse(), [items]);
  const [year, setYear] = useState("");
  const [month, setMonth] = useState(0);
  const shownYear = year || years[0] || "";
  const ofYear = (items ?? []).filter((i) => schoolYearOf(i.date) === shownYear);
  const monthsOfYear = [...new Set(ofYear.map((i) => monthOf(i.date)))].sort((a, b) => ((a + 3) % 12) - ((b + 3) % 12));
  const shownMonth = month || monthsOfYear[0] || 0;
  const ofMonth = ofYear.filter((i) => monthOf(i.date) === shownMonth);

  // A set-aside series the teacher asked to delete, waiting for the confirmation.
  const [deleting, setDeleting] = useState<DateItem | null>(null);
  async function deleteSeries(i: DateItem) {
    setDeleting(null);
    try {
      // The answer says what went with the series (its PDFs, pages and LaTeX files) and what stays.
      const said = await call<unknown>("delete_series", { generatedBase, classe, date: i.date, zrId: i.filename });
      notify("success", typeof said === "string" && said ? said : `Série ${i.filename} supprimée`);
    } catch (e) {
      commandError("Échec de la suppression : ", e);
    }
  }

  const drag = useRef<{ x: number; w: number } | null>(null);
  useEffect(() => {
    const move = (e: MouseEvent) => {
      if (!drag.current) return;
      setPref("ui", { generatorHistoryWidth: drag.current.w - (e.clientX - drag.current.x) });
    };
    const up = () => (drag.current = null);
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, []);

  async function openFolder() {
    try {
      // The folder of the month of the series shown (the class's folder when that month has none).
      await call("open_generated_folder", { classe, date: date || items?.[0]?.date || "", generatedBase });
    } catch (e) {
      commandError("Impossible d'ouvrir le dossier : ", e);
    }
  }

  const entry = (i: DateItem) => (
    <li key={i.filename}>
      {i.setAsideFor && (
        <p className="small muted gen-history-aside" role="note">
          Mise de côté : la séance du {displayDate(i.date)} utilise la série de {i.setAsideFor.label}. Cette série faite par le lot n'est ni tirée, ni compilée, ni publiée.{" "}
          <button className="btn small danger" onClick={() => setDeleting(i)} aria-label={`Supprimer la série ${i.filename}`}>
            Supprimer
          </button>
        </p>
      )}
      <button className={`gen-history-entry ${i.filename === currentId ? "current" : ""}`} onClick={() => onOpen(i)} title={i.filename}>
        <span>{displayDate(i.date)}</span>
        <small className="muted">
          {i.filledCount} question{i.filledCount > 1 ? "s" : ""}
          {/^ZR\d+_/.test(i.filename) ? ` · ${i.filename.split("_")[0]}` : ""}
        </small>
        {i.setAsideFor && (
          <span className="tag" title="Série mise de côté">
            Mise de côté
          </span>
        )}
        {i.sourceClassId && (
          <span className="tag" title="Séance reprise d'une autre classe">
            Série de {i.sourceClassLabel || i.sourceClassId}
          </span>
        )}
        {i.pdfOutdated && (
          <span className="tag warn" title="La série a été modifiée depuis la compilation : son PDF montre les anciennes questions">
            PDF périmé
          </span>
        )}
        {i.hasPartage && (
          <span className="tag" title="Version partage disponible">
            Version partage disponible
          </span>
        )}
      </button>
    </li>
  );

  return (
    <aside className="gen-history" style={{ width }} aria-label="Historique">
      <div className="gen-history-grip" onMouseDown={(e) => (drag.current = { x: e.clientX, w: width })} aria-hidden />
      <h2>Historique — {label || classe || "aucune classe"}</h2>
      <div className="tabs small-tabs" role="tablist">
        {(
          [
            ["recent", "Récentes"],
            ["periods", "Périodes"],
            ["months", "Mois"],
          ] as const
        ).map(([id, label]) => (
          <button key={id} role="tab" className="tab" aria-selected={tab === id} onClick={() => setTab(id)}>
            {label}
          </button>
        ))}
      </div>
      {error && <p className="small err-text">{error}</p>}
      {items === null && !error && <p className="muted">Chargement…</p>}
      {items !== null && items.length === 0 && <p className="muted">Aucune série enregistrée pour cette classe.</p>}
      {tab === "recent" && <ul className="gen-history-list">{(items ?? []).slice(0, 15).map(entry)}</ul>}
      {tab === "periods" && (
        <div>
          {PERIODS.map((p) => {
            const list = ofYear.filter((i) => p.months.includes(monthOf(i.date)));
            return (
              <details key={p.id} open={list.length > 0}>
                <summary>
                  {p.label} <small className="muted">({list.length})</small>
                </summary>
                <ul className="gen-history-list">{list.map(entry)}</ul>
              </details>
            );
          })}
        </div>
      )}
      {tab === "months" && (
        <div>
          <div className="row">
            <select aria-label="Année scolaire" value={shownYear} onChange={(e) => (setYear(e.target.value), setMonth(0))}>
              {years.map((y) => (
                <option key={y}>{y}</option>
              ))}
            </select>
            <select aria-label="Mois" value={shownMonth} onChange={(e) => setMonth(Number(e.target.value))}>
              {monthsOfYear.map((m) => (
                <option key={m} value={m}>
                  {MONTH_NAMES[m - 1]}
                </option>
              ))}
            </select>
          </div>
          <button className="btn small" disabled={ofMonth.length === 0} onClick={() => ofMonth.length && onOpen([...ofMonth].sort((a, b) => dateKey(a.date) - dateKey(b.date))[0])}>
            Charger la 1re série de ce mois
          </button>
          <ul className="gen-history-list">{ofMonth.map(entry)}</ul>
        </div>
      )}
      {tab === "periods" && shownYear && <p className="muted small">Année scolaire {shownYear}</p>}
      <button className="btn small" onClick={openFolder} disabled={!classe}>
        Ouvrir le dossier des PDF
      </button>
      {deleting && (
        <Modal title="Supprimer la série mise de côté" onClose={() => setDeleting(null)}>
          <p>
            La série {deleting.filename} du {displayDate(deleting.date)} sera retirée de la base de la classe, avec ses PDF, ses pages et ses fichiers LaTeX du dossier généré. La séance garde la série de {deleting.setAsideFor?.label}. Les copies déjà publiées dans le dossier de partage restent.
          </p>
          <div className="actions">
            <button className="btn" onClick={() => setDeleting(null)}>
              Annuler
            </button>
            <button className="btn primary danger" onClick={() => void deleteSeries(deleting)}>
              Supprimer
            </button>
          </div>
        </Modal>
      )}
    </aside>
  );
}

export function historyError(e: unknown): string {
  return `Historique indisponible : ${userMessage(e)}`;
}
