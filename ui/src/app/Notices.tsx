// The passing notices: a strip of the page under everything else (the frame, the first-start
// screen), never laid over it, so no notice hides a field, a button or the batch strip. What is
// laid over the whole window (dialogs) ends above the strip, whose height it reads from
// `--notices-h`. A field the teacher is in stays in sight when the strip grows under it.
import { useLayoutEffect, useRef } from "react";
import { dismiss, useNotices } from "../lib/notices";

/** The focused field, when the area that scrolls it no longer shows it whole, is brought into view. */
function keepFocusInSight() {
  const el = document.activeElement;
  if (!(el instanceof HTMLElement) || el === document.body) return;
  const area = el.closest(".content, .modal");
  if (!area) return;
  const r = el.getBoundingClientRect();
  const a = area.getBoundingClientRect();
  if (r.height <= a.height && (r.bottom > a.bottom || r.top < a.top)) el.scrollIntoView({ block: "nearest" });
}

// The strip's height, written only when it changed: a write on the document's root has the style of
// the whole page worked out again, and reading the height lays the page out at once. An empty strip
// is the stylesheet's own 0px.
function putHeight(el: HTMLElement) {
  const h = `${el.offsetHeight}px`;
  const root = document.documentElement.style;
  if ((root.getPropertyValue("--notices-h") || "0px") !== h) root.setProperty("--notices-h", h);
}

export function Notices() {
  const list = useNotices();
  const strip = useRef<HTMLDivElement>(null);
  // Whether the strip has held a notice: until then its height is 0 and no field can be under it.
  const shown = useRef(false);

  useLayoutEffect(() => {
    const el = strip.current;
    if (!el) return;
    // The watcher is told the strip's first size once the page is laid out, before it is painted.
    if (typeof ResizeObserver === "undefined") return putHeight(el);
    const watch = new ResizeObserver(() => putHeight(el));
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  useLayoutEffect(() => {
    if (list.length === 0 && !shown.current) return;
    shown.current = true;
    if (strip.current) putHeight(strip.current);
    keepFocusInSight();
  }, [list]);

  return (
    <div ref={strip} className="notices" aria-live="polite">
      {list.map((n) => (
        <div key={n.id} className={`notice ${n.kind}`} role={n.kind === "error" ? "alert" : "status"}>
          <div className="notice-body">
            <strong>{n.title}</strong>
            {n.description && <p>{n.description}</p>}
            {n.action && (
              <button
                className="btn small"
                onClick={() => {
                  n.action!.run();
                  dismiss(n.id);
                }}
              >
                {n.action.label}
              </button>
            )}
          </div>
          <button className="icon-btn" aria-label="Fermer" onClick={() => dismiss(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
