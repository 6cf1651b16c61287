// A compilation under way: the time it has taken, and a bar toward the time it is expected to take.
// It is refreshed five times a second for the whole compilation, beside LuaLaTeX. What changes at a
// refresh (the elapsed time, the bar, the seconds left) is drawn into small canvases of fixed size,
// not written into the document: a text or a style changed in the document costs the browser a
// layout, and after every layout a hit test of the whole page under the mouse to update what it
// hovers; a canvas drawn again costs neither, only its own pixels. The same texts are the canvases'
// accessible names, so what a screen reader reads is what is drawn.
import { useEffect, useRef } from "react";
import { seconds } from "../lib/format";
import "./CompileProgress.css";

/** How often the elapsed time is refreshed. */
export const PROGRESS_REFRESH_MS = 200;

/** What the box shows `elapsed` ms into a compilation expected to take `expectedMs`. */
export function progressAt(elapsed: number, expectedMs: number | null): { elapsed: string; fraction: number | null; rest: string | null } {
  const shown = seconds(Math.max(0, elapsed));
  if (!expectedMs) return { elapsed: shown, fraction: null, rest: null };
  const fraction = Math.min(0.95, Math.max(0, elapsed) / expectedMs);
  const rest = elapsed < expectedMs ? `Environ ${Math.ceil((expectedMs - elapsed) / 1000)} s restantes` : "Presque terminé…";
  return { elapsed: shown, fraction, rest };
}

/** A canvas's 2D context with its backing store sized to its box (once), or null where there is none. */
function context(canvas: HTMLCanvasElement | null, sized: WeakSet<HTMLCanvasElement>): CanvasRenderingContext2D | null {
  if (!canvas) return null;
  const ctx = canvas.getContext?.("2d") ?? null;
  if (!ctx) return null;
  if (!sized.has(canvas)) {
    // Read once when the box is first drawn: its size is fixed by the style sheet. A box not laid
    // out yet (a hidden tab) is sized at a later refresh.
    const box = canvas.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return null;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(box.width * ratio));
    canvas.height = Math.max(1, Math.round(box.height * ratio));
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const style = getComputedStyle(canvas);
    ctx.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    ctx.fillStyle = style.color;
    ctx.textBaseline = "alphabetic";
    sized.add(canvas);
  }
  return ctx;
}

/** The text each canvas shows now: a refresh that changes nothing draws nothing. */
const shownText = new WeakMap<HTMLCanvasElement, string>();

function drawText(canvas: HTMLCanvasElement | null, text: string, sized: WeakSet<HTMLCanvasElement>) {
  if (!canvas || shownText.get(canvas) === text) return;
  if (canvas.getAttribute("aria-label") !== text) canvas.setAttribute("aria-label", text);
  const ctx = context(canvas, sized);
  if (!ctx) return;
  shownText.set(canvas, text);
  const ratio = window.devicePixelRatio || 1;
  ctx.clearRect(0, 0, canvas.width / ratio, canvas.height / ratio);
  // The canvas stands on the line's baseline with room for the descenders below it (see the CSS):
  // a fifth of its height, a quarter of the font's size.
  const height = canvas.height / ratio;
  ctx.fillText(text, 0, height * 0.8);
}

/** The bar's filled width in the canvas's own pixels as drawn now, and the value its parent says. */
const shownFill = new WeakMap<HTMLCanvasElement, number>();

function drawBar(canvas: HTMLCanvasElement | null, fraction: number, sized: WeakSet<HTMLCanvasElement>) {
  if (!canvas) return;
  const value = String(Math.round(fraction * 100));
  // An attribute written, even to its own value, has the element's style computed again.
  const parent = canvas.parentElement;
  if (parent && parent.getAttribute("aria-valuenow") !== value) parent.setAttribute("aria-valuenow", value);
  const ctx = context(canvas, sized);
  if (!ctx) return;
  // Drawn again only when the filled part gains a pixel: a long compilation's bar moves less than
  // a pixel at most refreshes, and a canvas left as it is costs no frame.
  const pixels = Math.round(canvas.width * fraction);
  if (shownFill.get(canvas) === pixels) return;
  shownFill.set(canvas, pixels);
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.width / ratio;
  const height = canvas.height / ratio;
  ctx.clearRect(0, 0, width, height);
  ctx.fillRect(0, 0, pixels / ratio, height);
}

export function CompileProgress({
  startedAt,
  expectedMs,
  label = "Compilation en cours",
  onStop,
  stopping = false,
}: {
  startedAt: number;
  expectedMs: number | null;
  label?: string;
  /** "Arrêter": the back end ends the compilation (its LuaLaTeX), which then answers. */
  onStop?: () => void;
  /** "Arrêter" was pressed: the back end's answer is awaited. */
  stopping?: boolean;
}) {
  const elapsedCanvas = useRef<HTMLCanvasElement>(null);
  const barCanvas = useRef<HTMLCanvasElement>(null);
  const restCanvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const sized = new WeakSet<HTMLCanvasElement>();
    const refresh = () => {
      const p = progressAt(Date.now() - startedAt, expectedMs);
      drawText(elapsedCanvas.current, p.elapsed, sized);
      if (p.fraction !== null) drawBar(barCanvas.current, p.fraction, sized);
      if (p.rest !== null) drawText(restCanvas.current, p.rest, sized);
    };
    refresh();
    const t = setInterval(refresh, PROGRESS_REFRESH_MS);
    return () => clearInterval(t);
  }, [startedAt, expectedMs]);
  return (
    <div className="compile-progress" role="status" aria-label={label}>
      <div className="compile-progress-head">
        <strong>
          {label}… <canvas ref={elapsedCanvas} className="compile-elapsed" role="img" />
        </strong>
        {onStop && (
          <button className="btn small" onClick={onStop} disabled={stopping}>
            {stopping ? "Arrêt en cours…" : "Arrêter"}
          </button>
        )}
      </div>
      {expectedMs ? (
        <>
          <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100}>
            <canvas ref={barCanvas} className="compile-bar" aria-hidden="true" />
          </div>
          <small className="muted">
            <canvas ref={restCanvas} className="compile-rest" role="img" />
          </small>
        </>
      ) : null}
    </div>
  );
}
