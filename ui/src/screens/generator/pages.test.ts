import { describe, expect, it, vi } from "vitest";
import type { Call } from "./flow";
import { drawPages, loadPages, pageOnScreen, shownPageWidth, splitPages, whenOnScreen, type PagesState } from "./pages";

const PDF = "/g/6eme/pdf/2026/09/ZR.pdf";
const png = (n: number) => `/g/6eme/pdf/2026/09/ZR_page_${n}.png`;

/** A converter of a PDF of `count` pages; `fail` answers the second request with a refusal or an error. */
function converter(count: number, fail?: "refusal" | "error") {
  const sent: Record<string, unknown>[] = [];
  const shown: PagesState[] = [];
  const run = (async (_cmd: string, args: Record<string, unknown> = {}) => {
    sent.push(args);
    const from = Number(args.firstPage ?? 1);
    if (from > 1 && fail === "error") throw new Error("Erreur rendu page 2: page illisible");
    if (from > 1 && fail === "refusal") return { success: false, images: [], pageCount: 0, error: "PDF non trouvé" };
    const to = Math.min(count, Number(args.lastPage ?? count));
    return { success: true, images: Array.from({ length: Math.max(0, to - from + 1) }, (_, i) => png(from + i)), pageCount: count };
  }) as Call;
  return { run, sent, shown, show: (p: PagesState) => shown.push(p) };
}

describe("drawing the pages of a compiled PDF", () => {
  it("shows page 1 alone before the other pages are asked for, then all of them in order", async () => {
    const c = converter(3);
    const done = drawPages(PDF, c.show, (async (cmd, args) => {
      // Page 1 is on screen by the time the other pages are asked for.
      if (c.sent.length === 1) expect(c.shown.map((p) => p.main)).toEqual([[png(1)]]);
      return c.run(cmd, args);
    }) as Call);
    await done;
    expect(c.sent).toEqual([
      { pdfPath: PDF, firstPage: 1, lastPage: 1 },
      { pdfPath: PDF, firstPage: 2 },
    ]);
    expect(c.shown.map((p) => [p.main, p.following, p.error])).toEqual([
      [[png(1)], 2, null],
      [[png(1), png(2), png(3)], 0, null],
    ]);
    expect(c.shown[0].stamp).toBe(c.shown[1].stamp);  // page 1 is not fetched a second time
  });

  it("a one-page PDF is drawn with one request", async () => {
    const c = converter(1);
    await drawPages(PDF, c.show, c.run);
    expect(c.sent).toHaveLength(1);
    expect(c.shown.map((p) => [p.main, p.following])).toEqual([[[png(1)], 0]]);
  });

  it.each([
    ["refusal", "PDF non trouvé"],
    ["error", "Erreur rendu page 2: page illisible"],
  ] as const)("a %s for the other pages keeps page 1 with the reason", async (fail, reason) => {
    const c = converter(3, fail);
    await drawPages(PDF, c.show, c.run);
    expect(c.shown.at(-1)).toMatchObject({ main: [png(1)], following: 0, error: reason, pdfPath: PDF });
  });
  it("shows page 1 drawn by the compile at once and asks only for the others", async () => {
    const c = converter(3);
    await drawPages(PDF, c.show, c.run, [png(1)]);
    // Then page 1 once more, at the preview's size (the compile drew it as wide as the screen).
    expect(c.sent).toEqual([{ pdfPath: PDF, firstPage: 2 }, { pdfPath: PDF, firstPage: 1, lastPage: 1 }]);
    expect(c.shown.map((p) => p.main)).toEqual([[png(1)], [png(1), png(2), png(3)]]);
  });

  it("with page 1 drawn by the compile, the other pages are asked for once it is on screen", async () => {
    const c = converter(3);
    let onScreen = () => {};
    const visible = new Promise<void>((r) => (onScreen = r));
    const done = drawPages(PDF, c.show, c.run, [png(1)], (image) => (expect(image).toBe(png(1)), visible));
    await new Promise((r) => setTimeout(r, 0));
    expect(c.shown.map((p) => p.main)).toEqual([[png(1)]]);
    expect(c.sent).toEqual([]);
    onScreen();
    await done;
    expect(c.sent).toEqual([{ pdfPath: PDF, firstPage: 2 }, { pdfPath: PDF, firstPage: 1, lastPage: 1 }]);
  });

  it("waiting for a page on screen ends when the screen says so, or at the time-out", async () => {
    let first = false;
    const said = whenOnScreen(png(1), 10_000).then(() => (first = true));
    pageOnScreen(png(2));  // another page: no effect
    await new Promise((r) => setTimeout(r, 0));
    expect(first).toBe(false);
    pageOnScreen(png(1));
    await said;
    // Never said: the time-out ends the wait, and not before it.
    vi.useFakeTimers();
    try {
      let ended = false;
      const unsaid = whenOnScreen(png(3), 20).then(() => (ended = true));
      await vi.advanceTimersByTimeAsync(19);
      expect(ended).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await unsaid;
      expect(ended).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it("the notice of pages left undrawn is shown beside the pages drawn", async () => {
    const notice = "Seules les pages 2 à 201 sont dessinées (le PDF en compte 300)";
    const run = (async (_cmd: string, args: Record<string, unknown> = {}) =>
      args.firstPage === 2
        ? { success: true, images: [png(2)], pageCount: 300, error: null, notices: [notice] }
        : { success: true, images: [png(1)], pageCount: 300, error: null, notices: [] }) as Call;
    const shown: PagesState[] = [];
    await drawPages(PDF, (p) => shown.push(p), run);
    expect(shown.at(-1)).toMatchObject({ main: [png(1), png(2)], error: notice });
  });
});

describe("the width page 1 is asked for", () => {
  it.each([
    // the pages' box across (padding included; as laid out, and as clientWidth rounds it), its
    // padding, a page's border, pixel ratio, asked for
    { box: 892, laid: 892, padding: "0 4px", border: "1px", ratio: 1, asked: 882 },
    { box: 700, laid: 700, padding: "0", border: "2px", ratio: 2, asked: 1392 },
    { box: 886, laid: 885.6, padding: "0", border: "1px", ratio: 1, asked: 883 },
    { box: 870, laid: 885, padding: "0", border: "1px", ratio: 1, asked: 868 },
    { box: 0, laid: 0, padding: "0", border: "1px", ratio: 1, asked: undefined },
  ])("a box $laid px across ($box said) with $padding of padding, pages framed by $border, at a ratio of $ratio: $asked", ({ box, laid, padding, border, ratio, asked }) => {
    document.body.innerHTML = `<main data-screen="generator"><div class="gen-pages" style="padding: ${padding}"><img class="gen-page" style="border: ${border} solid" alt="Page 1"></div></main>`;
    const pages = document.querySelector<HTMLElement>(".gen-pages")!;
    Object.defineProperty(pages, "clientWidth", { value: box });
    pages.getBoundingClientRect = () => ({ width: laid }) as DOMRect;
    vi.stubGlobal("devicePixelRatio", ratio);
    try {
      expect(shownPageWidth()).toBe(asked);
    } finally {
      vi.unstubAllGlobals();
      document.body.innerHTML = "";
    }
  });

  it("asks for none when no page is on screen", () => {
    expect(shownPageWidth()).toBeUndefined();
  });
});

describe("the pages of an open series", () => {
  const DIR = "/g/6eme/pdf/2026/09";
  const other = [`${DIR}/ZR_05_09_2026_6eme_page_1.png`, `${DIR}/ZR_05_09_2026_6eme_page_2.png`];
  const own = `ZR_05_09_2026_6eme_2`;

  /** The back end of a date holding another series' pages and PDF; `ownPdf`: the open series has one too. */
  function backEnd(ownPdf: boolean) {
    const sent: [string, Record<string, unknown>][] = [];
    const run = (async (cmd: string, args: Record<string, unknown> = {}) => {
      sent.push([cmd, args]);
      if (cmd === "get_series_preview") return { images: other, pageCount: 2, hasPdf: true, pdfPath: `${DIR}/ZR_05_09_2026_6eme.pdf` };
      if (cmd === "convert_pdf_to_png") {
        if (!ownPdf || args.pdfPath !== `${DIR}/${own}.pdf`) return { success: false, images: [], error: "PDF non trouvé" };
        return { success: true, images: [`${DIR}/${own}_page_1.png`], pageCount: 1 };
      }
      throw new Error(cmd);
    }) as Call;
    return { run, sent };
  }

  it.each([
    ["a series without pages of its own", own, false, [], null],
    ["a series never saved", null, false, [], null],
    ["a series with its own PDF", own, true, [`${DIR}/${own}_page_1.png`], `${DIR}/${own}.pdf`],
  ] as const)("%s shows no page of another series of its date", async (_case, stem, ownPdf, main, pdfPath) => {
    const b = backEnd(ownPdf);
    const p = await loadPages("6eme", "05/09/2026", "/g", stem, b.run);
    expect(p.main).toEqual(main);
    expect(p.pdfPath).toBe(pdfPath);
    expect(p.error).toBeNull();
    // Only the series' own PDF is ever drawn.
    for (const [cmd, args] of b.sent) if (cmd === "convert_pdf_to_png") expect(args.pdfPath).toBe(`${DIR}/${own}.pdf`);
  });

  it("keeps only the series' own pages among the date's, in page order", () => {
    const images = [`${DIR}/${own}_page_2.png`, ...other, `${DIR}/${own}_partage_page_1.png`, `${DIR}/${own}_page_1.png`];
    expect(splitPages(images, own)).toEqual({ main: [`${DIR}/${own}_page_1.png`, `${DIR}/${own}_page_2.png`], partage: [`${DIR}/${own}_partage_page_1.png`] });
    expect(splitPages(other, own)).toEqual({ main: [], partage: [] });
  });
});
