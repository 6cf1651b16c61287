// A LaTeX field: the code editor with its enlarge and full-window buttons.
// Screens import this file; the editor itself is fetched when the first field shows.
import { lazy, Suspense, useState, type ReactNode } from "react";
import { THEMES } from "../lib/prefs";
import { usePrefs } from "../lib/store";
import { LatexTips } from "../components/LatexTips";
import { DialogFrame } from "../components/Dialog";

const LatexEditor = lazy(() => import("./LatexEditor"));

export interface LatexFieldProps {
  label?: string;
  value: string;
  onChange: (v: string) => void;
  readOnly?: boolean;
  height?: number;
  largeHeight?: number;
  /** Hand over every change as it is typed (see LatexEditor). */
  live?: boolean;
  /** The tips panel shown beside the full-window editor; receives the function that types a snippet. */
  tips?: (insert: (text: string) => void) => ReactNode;
}

// Without a panel of its own, the full-window editor offers the LaTeX tips, typed at its cursor.
const defaultTips = (insert: (text: string) => void) => <LatexTips onInsert={(text) => insert(text)} />;

export function LatexField({ label, value, onChange, readOnly, height = 120, largeHeight, live, tips = defaultTips }: LatexFieldProps) {
  const themeId = usePrefs((p) => p.ui.theme);
  const dark = THEMES.find((t) => t.id === themeId)?.dark ?? true;
  const [large, setLarge] = useState(false);
  const [full, setFull] = useState(false);
  const [showTips, setShowTips] = useState(false);
  const [insert, setInsert] = useState<((t: string) => void) | null>(null);
  const big = largeHeight ?? Math.max(2.5 * height, 300);
  const loading = <div className="latex-loading muted">Chargement éditeur...</div>;

  return (
    <div className="latex-field">
      <div className="latex-bar">
        {label && <span className="latex-label">{label}</span>}
        <span className="spacer" />
        <button type="button" className="btn small" onClick={() => setLarge(!large)}>
          {large ? "Réduire" : "Agrandir"}
        </button>
        <button type="button" className="btn small" onClick={() => setFull(true)}>
          Plein écran
        </button>
      </div>
      {!full && (
        <Suspense fallback={loading}>
          <LatexEditor value={value} onCommit={(v) => v !== value && onChange(v)} readOnly={readOnly} dark={dark} height={large ? big : height} live={live} onFullScreenKey={() => setFull(true)} />
        </Suspense>
      )}
      {full && (
        <DialogFrame className="latex-full" label={label || "Éditeur"} onEscape={() => setFull(false)}>
          <div className="latex-bar">
            <strong>{label || "Éditeur"}</strong>
            {readOnly && <span className="tag">Lecture seule</span>}
            <span className="spacer" />
            {!readOnly && (
              <button type="button" className="btn small" onClick={() => setShowTips(!showTips)}>
                Astuces LaTeX
              </button>
            )}
            <button type="button" className="btn small" onClick={() => setFull(false)}>
              Fermer (Echap)
            </button>
          </div>
          <div className="latex-full-body">
            <Suspense fallback={loading}>
              <LatexEditor value={value} onCommit={(v) => v !== value && onChange(v)} readOnly={readOnly} dark={dark} height={window.innerHeight - 70} live={live} autoFocus insertRef={(f) => setInsert(() => f)} />
            </Suspense>
            {showTips && insert && <aside className="latex-tips">{tips(insert)}</aside>}
          </div>
        </DialogFrame>
      )}
    </div>
  );
}
