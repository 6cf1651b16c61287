// The template list of the question banks: search, level and compartment filters, preview.
import { useEffect, useMemo, useState } from "react";
import { call, userMessage } from "../../lib/invoke";
import type { TechnoLevel, TemplatesFolder } from "../../lib/prefs";
import { templatesOfLevel, templatesOfTechno } from "../../lib/techno";
import { assetUrl, Modal } from "./shared";

export interface TemplateEntry {
  name: string;
  path: string;
  relativePath: string;
  category: string;
  compartment?: string;
  theme: string;
  versionCount?: number;
  color?: string;
}

interface PreviewStatus {
  hasPreview: boolean;
  images: string[];
  pdfPath?: string | null;
}

/** The compartment a template is filed in: its own, else (a bank of level/folder/file) the folder
 *  under its level, which the listing calls its category. */
export function compartmentOf(t: Pick<TemplateEntry, "compartment" | "category">): string {
  return t.compartment || t.category || "";
}

export function TemplateChooser({
  slot,
  banks,
  fusion,
  classe,
  classLevels,
  technoLevels,
  previewsDir,
  previewTemplate,
  lualatexHint,
  twoPass,
  onChoose,
  onClose,
}: {
  slot: number;
  banks: TemplatesFolder[];
  fusion: "merge" | "separate";
  classe: string;
  classLevels: string[];
  technoLevels: TechnoLevel[];
  previewsDir: string;
  previewTemplate: string;
  lualatexHint: string;
  twoPass: string[];
  onChoose: (path: string) => void;
  onClose: () => void;
}) {
  const defaultBank = Math.max(0, banks.findIndex((b) => b.isDefault));
  const [bank, setBank] = useState(defaultBank);
  const [all, setAll] = useState<TemplateEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [levelOnly, setLevelOnly] = useState(true);
  const [compartment, setCompartment] = useState("");
  const [selected, setSelected] = useState<TemplateEntry | null>(null);

  const folders = useMemo(() => (fusion === "separate" ? (banks[bank] ? [banks[bank].path] : []) : banks.map((b) => b.path)), [fusion, banks, bank]);

  useEffect(() => {
    let live = true;
    setAll(null);
    call<TemplateEntry[]>("list_templates_multi", { folders }).then(
      (list) => live && (setAll(Array.isArray(list) ? list : []), setError(null)),
      (e) => live && (setAll([]), setError(userMessage(e))),
    );
    return () => {
      live = false;
    };
  }, [folders]);

  const techno = technoLevels.find((t) => t.id === classe || t.label === classe);
  const level = classLevels.find((l) => classe.startsWith(l));
  const ofLevel = useMemo(() => {
    if (!all) return [];
    if (!levelOnly) return all;
    if (techno) return templatesOfTechno(all, techno);
    if (level) return templatesOfLevel(all, level);
    return all;
  }, [all, levelOnly, techno, level]);
  const compartments = useMemo(() => [...new Set(ofLevel.map(compartmentOf).filter(Boolean))].sort((a, b) => a.localeCompare(b, "fr")), [ofLevel]);
  const shown = useMemo(() => {
    const words = query.toLowerCase().split(/\s+/).filter(Boolean);
    return ofLevel
      .filter((t) => !compartments.includes(compartment) || compartmentOf(t) === compartment)
      .filter((t) => words.every((w) => `${t.name} ${t.theme} ${t.category} ${t.relativePath}`.toLowerCase().includes(w)));
  }, [ofLevel, compartments, compartment, query]);

  return (
    <Modal title={`Template Q${slot + 1}`} onClose={onClose} wide>
      <div className="row">
        <input aria-label="Rechercher un template" placeholder="Rechercher…" value={query} onChange={(e) => setQuery(e.target.value)} autoFocus />
        {fusion === "separate" && banks.length > 0 && (
          <select aria-label="Banque" value={bank} onChange={(e) => setBank(Number(e.target.value))}>
            {banks.map((b, i) => (
              <option key={b.path} value={i}>
                {b.label || b.path}
              </option>
            ))}
          </select>
        )}
        {compartments.length > 0 && (
          <select aria-label="Compartiment" value={compartments.includes(compartment) ? compartment : ""} onChange={(e) => setCompartment(e.target.value)}>
            <option value="">Tous les compartiments</option>
            {compartments.map((c) => (
              <option key={c} value={c}>
                {c.replace(/_/g, " ")}
              </option>
            ))}
          </select>
        )}
        {(techno || level) && (
          <label className="switch">
            <input type="checkbox" checked={levelOnly} onChange={(e) => setLevelOnly(e.target.checked)} /> Niveau {techno?.label ?? level}
          </label>
        )}
      </div>
      {error && (
        <div className="alert error" role="alert">
          Impossible de lister les templates : {error}
        </div>
      )}
      <div className="gen-templates">
        <ul className="gen-template-list" role="listbox" aria-label="Templates">
          {all === null && <li className="muted">Chargement…</li>}
          {all !== null && shown.length === 0 && !error && <li className="muted">Aucun template trouvé.</li>}
          {shown.map((t) => (
            <li key={t.path} role="option" aria-selected={selected?.path === t.path} className={selected?.path === t.path ? "selected" : ""} onClick={() => setSelected(t)} onDoubleClick={() => onChoose(t.path)}>
              <span className="dot" style={{ background: t.color ?? "var(--accent)" }} />
              <span className="gen-template-name">{t.name.replace(/\.sty$/, "")}</span>
              <small className="muted">
                {t.theme} · {t.category}
                {t.compartment ? ` · ${t.compartment}` : ""}
              </small>
            </li>
          ))}
        </ul>
        <TemplatePreview entry={selected} previewsDir={previewsDir} previewTemplate={previewTemplate} twoPass={twoPass} lualatexHint={lualatexHint} />
      </div>
      <div className="actions">
        <button className="btn" onClick={onClose}>
          Annuler
        </button>
        <button className="btn primary" disabled={!selected} onClick={() => selected && onChoose(selected.path)}>
          Utiliser ce template
        </button>
      </div>
    </Modal>
  );
}

function stemOf(name: string): string {
  return name.replace(/\.sty$/, "");
}

interface PdfPages {
  success: boolean;
  images: string[];
  error?: string | null;
}

/** The preview with its page images: drawn from its PDF when only the PDF is there. */
async function withImages(status: PreviewStatus, pdfPath: string | null): Promise<PreviewStatus> {
  const pdf = pdfPath ?? status.pdfPath ?? null;
  if (status.images.length > 0 || !pdf) return status;
  const r = await call<PdfPages>("convert_pdf_to_png", { pdfPath: pdf });
  if (!r?.success) throw new Error(r?.error || "Conversion des pages impossible");
  return { ...status, hasPreview: true, images: r.images ?? [], pdfPath: pdf };
}

function TemplatePreview({ entry, previewsDir, previewTemplate, twoPass }: { entry: TemplateEntry | null; previewsDir: string; previewTemplate: string; twoPass: string[]; lualatexHint: string }) {
  const [status, setStatus] = useState<PreviewStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [stamp, setStamp] = useState(0);

  useEffect(() => {
    setStatus(null);
    setError(null);
    if (!entry || previewsDir.trim() === "") return;
    let live = true;
    call<PreviewStatus>("check_template_preview", { templateStem: stemOf(entry.name), previewsDir, templatePath: entry.path })
      .then(async (s) => {
        if (!live) return;
        setStatus(s);
        const full = await withImages(s, null);
        if (live && full !== s) setStatus(full);
      })
      .catch((e) => live && setError(userMessage(e)));
    return () => {
      live = false;
    };
  }, [entry, previewsDir]);

  if (!entry) return <div className="gen-template-preview muted">Choisissez un template pour voir son aperçu.</div>;
  if (previewsDir.trim() === "") return <div className="gen-template-preview muted">Aucun dossier de previews configuré (réglages).</div>;

  async function compile() {
    if (!entry) return;
    setBusy(true);
    setError(null);
    try {
      const args: Record<string, unknown> = { path: entry.path, outputDir: previewsDir, twoPassEnvironments: twoPass };
      if (previewTemplate) args.latexTemplate = previewTemplate;
      const r = (await call<{ success?: boolean; pdfPath?: string | null; errors?: string[] }>("compile_template_preview", args)) ?? {};
      if (r.success === false) {
        setError(Array.isArray(r.errors) && r.errors.length > 0 ? r.errors.join("\n") : "Échec de la compilation de l'aperçu");
        return;
      }
      const found = await call<PreviewStatus>("check_template_preview", { templateStem: stemOf(entry.name), previewsDir, templatePath: entry.path });
      // The pages of the PDF just made, not older images of the folder.
      setStatus(r.pdfPath ? await withImages({ ...found, images: [] }, r.pdfPath) : await withImages(found, null));
      setStamp(Date.now());
    } catch (e) {
      setError(userMessage(e));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="gen-template-preview">
      <strong>{stemOf(entry.name)}</strong>
      {status?.hasPreview && status.images.length > 0 ? (
        status.images.map((img) => <img key={img} src={assetUrl(img, stamp)} alt={`Aperçu de ${stemOf(entry.name)}`} />)
      ) : (
        <p className="muted">Pas encore d'aperçu.</p>
      )}
      <button className="btn small" disabled={busy} onClick={compile}>
        {busy ? "Compilation de l'aperçu…" : "Compiler l'aperçu"}
      </button>
      {error && <p className="small err-text">{error}</p>}
    </div>
  );
}
