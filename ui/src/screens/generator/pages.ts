// The page images of a series: the ones on disk, or drawn from its PDF; after a compilation page 1
// is drawn and shown first, then the others.
import { call, userMessage } from "../../lib/invoke";
import type { Call } from "./flow";

export interface PagesState {
  main: string[];
  partage: string[];
  pdfPath: string | null;
  error: string | null;
  stamp: number;
  /** Pages of the PDF still being drawn after the ones shown. */
  following?: number;
  /** The series' pages from before its last compile, which failed. */
  earlier?: boolean;
}

interface SeriesPreview {
  images: string[];
  pageCount: number;
  hasPdf: boolean;
  pdfPath?: string;
}

interface PdfPages {
  success: boolean;
  images: string[];
  pageCount?: number;
  error?: string | null;
  /** What a conversion that succeeded has to say (pages left undrawn, a lower resolution than asked). */
  notices?: string[];
}

/** The line shown beside the pages of a conversion: its notices after a success, its error after a failure. */
export function conversionNote(r: PdfPages): string | null {
  if (!r.success) return r.error ?? "Conversion impossible";
  const notes = Array.isArray(r.notices) ? r.notices.filter((n) => typeof n === "string" && n !== "") : [];
  return notes.length > 0 ? notes.join("\n") : null;
}

const base = (p: string) => p.replace(/\\/g, "/").split("/").pop() ?? p;

/**
 * Splits page images into the pupil version and the shared one. With the series' stem, only the
 * series' own pages count: the images of another series of the same date are never shown as its
 * pages. Without a stem, every image given is the caller's own (the pages of the PDF just drawn).
 */
export function splitPages(images: string[], stem: string | null): { main: string[]; partage: string[] } {
  const list = stem ? images.filter((i) => base(i).startsWith(`${stem}_page`) || base(i).startsWith(`${stem}_partage_page`)) : images;
  const num = (p: string) => Number(/_page_?(\d+)\.png$/.exec(base(p))?.[1] ?? 0);
  const sorted = [...list].sort((a, b) => num(a) - num(b));
  return { main: sorted.filter((i) => !base(i).includes("_partage_page")), partage: sorted.filter((i) => base(i).includes("_partage_page")) };
}

const noPages = (): PagesState => ({ main: [], partage: [], pdfPath: null, error: null, stamp: Date.now() });

/**
 * Page images of a series: its own existing ones, else drawn from its own PDF. A series never saved
 * has no pages; the PDF of another series of the date is never shown in its place.
 */
export async function loadPages(classe: string, date: string, generatedBase: string, stem: string | null, run: Call = call): Promise<PagesState> {
  if (!stem) return noPages();
  const preview = await run<SeriesPreview>("get_series_preview", { classe, date, generatedBase });
  let images = preview.images ?? [];
  let error: string | null = null;
  // The PDF the preview found is one of the date's; the series' own carries its stem.
  const found = preview.pdfPath ?? null;
  const own = found ? found.replace(/[^/\\]+\.pdf$/, `${stem}.pdf`) : null;
  let pdfPath = own !== null && own === found ? own : null;
  if (splitPages(images, stem).main.length === 0 && own) {
    try {
      const r = await run<PdfPages>("convert_pdf_to_png", { pdfPath: own });
      // A success may carry notices too (pages past the cap of one call are not drawn).
      if (r.success) {
        images = [...images, ...r.images];
        pdfPath = own;
      }
      // The series may have no PDF of its own: that is no error to show beside nothing.
      if (pdfPath) error = conversionNote(r);
    } catch (e) {
      if (pdfPath) error = userMessage(e);
    }
  } else if (splitPages(images, stem).main.length > 0) {
    pdfPath = own;
  }
  return { ...splitPages(images, stem), pdfPath, error, stamp: Date.now() };
}

/**
 * The pixels across the generator's pages are shown at: the room inside a page's frame (the pages'
 * box less its padding, less a page's border and padding) times the screen's pixel ratio; none when
 * no page is on screen. A page drawn at that width is shown pixel for pixel, without being scaled
 * at each painting.
 */
export function shownPageWidth(): number | undefined {
  if (typeof document === "undefined") return undefined;
  const box = document.querySelector('main[data-screen="generator"] .gen-pages');
  if (!(box instanceof HTMLElement) || box.clientWidth === 0) return undefined;
  const sides = (el: Element, ...names: string[]) => {
    const style = getComputedStyle(el);
    return names.reduce((sum, n) => sum + (parseFloat(style.getPropertyValue(n)) || 0), 0);
  };
  // clientWidth is rounded to a whole pixel: a box 883.6 pixels across says 884, and a page drawn
  // that wide would be scaled down at every painting. Its laid-out width (less its borders) says
  // the fraction; clientWidth stays the bound when a scroll bar takes part of the box.
  const laid = box.getBoundingClientRect().width - sides(box, "border-left-width", "border-right-width");
  const across = laid > 0 ? Math.min(box.clientWidth, laid) : box.clientWidth;
  let width = across - sides(box, "padding-left", "padding-right");
  const page = box.querySelector("img.gen-page");
  if (page) width -= sides(page, "border-left-width", "border-right-width", "padding-left", "padding-right");
  return width > 0 ? Math.floor(width * (window.devicePixelRatio || 1)) : undefined;
}

const onScreen = new Map<string, () => void>();

/** The screen says a page's image is on screen (loaded and decoded, or failed to load). */
export function pageOnScreen(image: string): void {
  onScreen.get(image)?.();
}

/**
 * Resolves once the screen says `image` is on screen (see pageOnScreen), or after `ms`: what can
 * wait (the next pages, the follow-up requests) does not compete with page 1's drawing.
 */
export function whenOnScreen(image: string, ms = 1000): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      if (onScreen.get(image) === done) onScreen.delete(image);
      resolve();
    };
    const timer = setTimeout(done, ms);
    onScreen.set(image, done);
  });
}

/**
 * Draws the pages of a PDF just compiled: page 1 alone first, handed to `show` as soon as it is
 * written, then the other pages, handed over with page 1 once drawn. A failure is shown beside the
 * pages already drawn. `drawn`: page 1 as the compile answered it (drawn with the PDF), shown at once
 * without asking for it again; the other pages are asked for once `shown(page 1)` has resolved.
 */
export async function drawPages(
  pdfPath: string,
  show: (p: PagesState) => void,
  run: Call = call,
  drawn: string[] = [],
  shown: (image: string) => Promise<void> = () => Promise.resolve(),
): Promise<void> {
  const stamp = Date.now();
  const pages = (images: string[], error: string | null, following = 0): PagesState => ({ ...splitPages(images, null), pdfPath, error, stamp, following });
  let first: PdfPages;
  if (drawn.length > 0) {
    first = { success: true, images: drawn };
    const visible = shown(drawn[0]);
    show(pages(drawn, null));
    await visible;
  } else {
    try {
      first = await run<PdfPages>("convert_pdf_to_png", { pdfPath, firstPage: 1, lastPage: 1 });
    } catch (e) {
      return show(pages([], userMessage(e)));
    }
    if (!first.success) return show(pages([], conversionNote(first)));
    const rest = Math.max(0, (first.pageCount ?? 0) - first.images.length);
    show(pages(first.images, null, rest));
    if (rest === 0) return;
  }
  try {
    const r = await run<PdfPages>("convert_pdf_to_png", { pdfPath, firstPage: 2 });
    show(pages(r.success ? [...first.images, ...r.images] : first.images, conversionNote(r)));
  } catch (e) {
    show(pages(first.images, userMessage(e)));
  }
  // Page 1 as the compile drew it is as wide as the screen shows it: drawn again at the size of the
  // series' other pages, it is what the series' preview (get_series_preview) gives from now on.
  if (drawn.length > 0) {
    try {
      await run<PdfPages>("convert_pdf_to_png", { pdfPath, firstPage: 1, lastPage: 1 });
    } catch {
      // The page on screen stands; the next look at the series draws its pages again.
    }
  }
}
