// The passing notices, laid over the bottom right corner of the page: they take no room of it, so a
// notice that comes or goes neither shrinks the screen nor moves an open dialog's buttons under the
// pointer. Their height is published as `--notices-h`: a field the teacher is in is kept above them
// when they grow over it.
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
  const strip = document.querySelector(".notices");
  const over = strip instanceof HTMLElement && strip.offsetHeight > 0 ? strip.getBoundingClientRect() : null;
  // The notices cover the area's bottom where they overlap the field's column.
  const bottom = over && over.left < r.right && over.right > r.left ? Math.min(a.bottom, over.top) : a.bottom;
  if (r.height <= bottom - a.top && (r.bottom > bottom || r.top < a.top)) el.scrollIntoView({ block: "nearest" });
}

export function Notices() {
  const list = useNotices();
  const strip = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const el = strip.current;
    if (!el) return;
    const put = () => document.documentElement.style.setProperty("--notices-h", `${el.offsetHeight}px`);
    put();
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(put);
    watch.observe(el);
    return () => watch.disconnect();
  }, []);

  useLayoutEffect(() => {
    strip.current && document.documentElement.style.setProperty("--notices-h", `${strip.current.offsetHeight}px`);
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
