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
}

const base = (p: string) => p.replace(/\\/g, "/").split("/").pop() ?? p;

/** Splits page images into the pupil version and the shared one, keeping the series' own when its stem is known. */
export function splitPages(images: string[], stem: string | null): { main: string[]; partage: string[] } {
  const own = stem ? images.filter((i) => base(i).startsWith(`${stem}_page`) || base(i).startsWith(`${stem}_partage_page`)) : [];
  const list = own.length > 0 ? own : images;
  const num = (p: string) => Number(/_page_?(\d+)\.png$/.exec(base(p))?.[1] ?? 0);
  const sorted = [...list].sort((a, b) => num(a) - num(b));
  return { main: sorted.filter((i) => !base(i).includes("_partage_page")), partage: sorted.filter((i) => base(i).includes("_partage_page")) };
}

/** Page images of a series: the existing ones, else drawn from its PDF. */
export async function loadPages(classe: string, date: string, generatedBase: string, stem: string | null): Promise<PagesState> {
  const preview = await call<SeriesPreview>("get_series_preview", { classe, date, generatedBase });
  let images = preview.images ?? [];
  let error: string | null = null;
  const pdfPath = preview.pdfPath ?? null;
  if (splitPages(images, stem).main.length === 0 && pdfPath) {
    const pdf = stem ? pdfPath.replace(/[^/\\]+\.pdf$/, `${stem}.pdf`) : pdfPath;
    try {
      const r = await call<PdfPages>("convert_pdf_to_png", { pdfPath: pdf });
      if (r.success) images = [...images, ...r.images];
      else error = r.error ?? "Conversion impossible";
    } catch (e) {
      error = userMessage(e);
    }
  }
  return { ...splitPages(images, stem), pdfPath, error, stamp: Date.now() };
}

/**
 * Draws the pages of a PDF just compiled: page 1 alone first, handed to `show` as soon as it is
 * written, then the other pages, handed over with page 1 once drawn. A failure is shown beside the
 * pages already drawn. `drawn`: page 1 as the compile answered it (drawn with the PDF), shown at once
 * without asking for it again.
 */
export async function drawPages(pdfPath: string, show: (p: PagesState) => void, run: Call = call, drawn: string[] = []): Promise<void> {
  const stamp = Date.now();
  const pages = (images: string[], error: string | null, following = 0): PagesState => ({ ...splitPages(images, null), pdfPath, error, stamp, following });
  let first: PdfPages;
  if (drawn.length > 0) {
    first = { success: true, images: drawn };
    show(pages(drawn, null));
  } else {
    try {
      first = await run<PdfPages>("convert_pdf_to_png", { pdfPath, firstPage: 1, lastPage: 1 });
    } catch (e) {
      return show(pages([], userMessage(e)));
    }
    if (!first.success) return show(pages([], first.error ?? "Conversion impossible"));
    const rest = Math.max(0, (first.pageCount ?? 0) - first.images.length);
    show(pages(first.images, null, rest));
    if (rest === 0) return;
  }
  try {
    const r = await run<PdfPages>("convert_pdf_to_png", { pdfPath, firstPage: 2 });
    if (r.success) show(pages([...first.images, ...r.images], null));
    else show(pages(first.images, r.error ?? "Conversion impossible"));
  } catch (e) {
    show(pages(first.images, userMessage(e)));
  }
}
