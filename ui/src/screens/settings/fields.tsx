// Form controls of the settings screen.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { dialogs } from "../../lib/host";
import { call, userMessage } from "../../lib/invoke";
import { notify } from "../../lib/notices";
import { frenchNumber } from "../../lib/format";
import { NumberField } from "../../components/NumberField";

export interface PathValidation {
  exists: boolean;
  writable: boolean;
  canCreate: boolean;
  error: string | null;
}

export function pathMark(v: PathValidation): { tone: "ok" | "warn" | "err"; text: string } {
  if (v.exists && v.writable) return { tone: "ok", text: "Chemin valide et accessible en écriture" };
  if (v.exists) return { tone: "err", text: v.error || "Pas de permission d'écriture" };
  if (v.canCreate) return { tone: "warn", text: "Le chemin n'existe pas mais peut être créé" };
  return { tone: "err", text: v.error || "Chemin invalide" };
}

export function Card({ title, desc, children, actions }: { title: string; desc?: string; children: ReactNode; actions?: ReactNode }) {
  return (
    <section className="card">
      <h2>
        {title}
        <span className="spacer" />
        {actions}
      </h2>
      {desc && <p className="desc">{desc}</p>}
      {children}
    </section>
  );
}

/** A folder field: checked with validate_path 500 ms after the last change. */
export function PathField({ label, value, onChange, browse = "folder" }: { label: string; value: string; onChange: (v: string) => void; browse?: "folder" | "image" | "file" | "none" }) {
  const [text, setText] = useState(value);
  const [mark, setMark] = useState<{ tone: string; text: string } | null>(null);
  const seq = useRef(0);
  useEffect(() => setText(value), [value]);
  useEffect(() => {
    const p = text.trim();
    const n = ++seq.current;
    if (!p) {
      setMark(null);
      return;
    }
    const t = setTimeout(() => {
      call<PathValidation>("validate_path", { path: p }).then(
        (v) => n === seq.current && v && setMark(pathMark(v)),
        () => n === seq.current && setMark(null),
      );
    }, 500);
    return () => clearTimeout(t);
  }, [text]);

  async function choose() {
    try {
      const filters = browse === "image" ? [{ name: "Images", extensions: ["png", "jpg", "jpeg", "pdf"] }] : undefined;
      const v = await dialogs.openDialog({ directory: browse === "folder", multiple: false, title: label, defaultPath: text || undefined, filters });
      if (typeof v === "string" && v) {
        setText(v);
        onChange(v);
      }
    } catch (e) {
      notify("error", "Impossible d'ouvrir le sélecteur", userMessage(e));
    }
  }

  return (
    <div className="path-field">
      <label>{label}</label>
      <div className="row">
        <input
          aria-label={label}
          placeholder="Chemin non défini..."
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            onChange(e.target.value.trim());
          }}
        />
        {browse !== "none" && (
          <button className="btn" onClick={choose}>
            {browse === "folder" ? "Parcourir" : "Choisir un fichier"}
          </button>
        )}
      </div>
      {mark && (
        <div className={`path-mark ${mark.tone}`} role="status">
          {mark.text}
        </div>
      )}
    </div>
  );
}

/** A number as the teacher reads it: a decimal comma ("1,66"). */
export const frNumber = frenchNumber;

/**
 * A setting's number, kept between min and max (whole numbers unless `step` says otherwise) the
 * way every number field keeps it; stored when the field is left.
 */
export function IntField({ label, value, min, max, step = 1, onChange }: { label: string; value: number; min: number; max: number; step?: number; onChange: (v: number) => void }) {
  return (
    <label className="field">
      <span>{label}</span>
      <NumberField value={value} min={min} max={max} step={step} live={false} onValue={onChange} />
    </label>
  );
}

export function Switch({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="switch">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function Select<T extends string>({ label, value, options, onChange }: { label: string; value: T; options: { value: T; label: string }[]; onChange: (v: T) => void }) {
  return (
    <label className="field">
      <span>{label}</span>
      <select value={value} onChange={(e) => onChange(e.target.value as T)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
}

export function TextField({ label, value, onChange, placeholder, type }: { label: string; value: string; onChange: (v: string) => void; placeholder?: string; type?: string }) {
  return (
    <label className="field">
      <span>{label}</span>
      <input type={type} value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}
