#pragma once
// PDF pages to PNG files: every page of a PDF drawn at a resolution on a white background and
// written as "<stem>_page_<n>.png", or only the pages of a range (a screen draws page 1 first and
// shows it, then the others). The pages are drawn by poppler in child processes (the page drawer,
// app/pages), one per drawing thread, each drawing its share of the pages in turn and reporting each
// page written; every page has a time budget: a page that would draw longer (a 5 KB PDF can nest its
// drawings deeply enough to draw for days) is refused with a French text, its child is ended, and
// the conversions waiting behind it go on. At most kMaxPagesPerCall pages are drawn per call.
// Conversions of different PDFs are drawn side by side (at most kMaxConversions at once), those of
// one PDF one after the other: a heavy document holds back its own pages only.
//
//   auto r = vz::compilation::convert_pdf_to_png("/x/serie.pdf", std::nullopt, 150);
//   // r: PdfPagesResult (success, or a refusal record), or the French error text
//   auto first = vz::compilation::convert_pdf_to_png("/x/serie.pdf", std::nullopt, 150, {}, {.first = 1, .last = 1});
//   // first->images: page 1 only; first->page_count: the pages of the whole PDF
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::compilation {

inline constexpr std::uint32_t kDefaultDpi = 150;
// The highest resolution drawn: every screen asks for the default 150 dpi; a higher `dpi` is drawn
// at 150 (a page image at 600 dpi holds 16 times the pixels for nothing the screens show), and the
// record says so: `dpi` is the resolution drawn and `notices` holds resolution_notice's text.
inline constexpr std::uint32_t kMaxDpi = 150;
// The bytes one drawn pixel holds while its page is drawn: poppler's 32-bit bitmap and our 24-bit copy.
inline constexpr std::uint64_t kBytesPerDrawnPixel = 7;
// The bytes of page bitmaps all drawing threads may hold at once (PixelBudget).
inline constexpr std::uint64_t kPixelBudgetBytes = std::uint64_t{256} << 20;
// The conversions drawn at once (of different PDFs); one more waits for one of them to end. Each
// has a drawer of its own, whatever the others draw.
inline constexpr unsigned kMaxConversions = 8;
// The part of kPixelBudgetBytes kept for the conversions' own drawers: the extra drawers a
// conversion adds to draw its pages faster leave it free (an A4 page at 150 dpi holds 15 MB).
inline constexpr std::uint64_t kOwnDrawerBytes = std::uint64_t{128} << 20;
// The largest bitmap drawn for one page: a page asking for more is refused (a very high dpi
// would otherwise ask for more memory than the machine has).
inline constexpr std::uint64_t kMaxPagePixels = 120'000'000;
// The time one page may take to draw (a page of a series draws in a fraction of a second).
inline constexpr std::chrono::milliseconds kPageTimeBudget{15'000};
// The most pages one call draws: the pages past them are not drawn, the record says so in `notices`
// ("Seules les 200 premières pages sont dessinées (le PDF en compte N)"; `error` stays null, the
// call succeeded) and `pageCount` is the PDF's. A range starting at page 201 draws pages 201 to 400.
inline constexpr std::uint32_t kMaxPagesPerCall = 200;
// The page drawer program's name (beside the executable).
inline constexpr std::string_view kPageDrawerName = "vizaravu-pages";
// The name of the drawing tool, as reported in `toolUsed`.
inline constexpr std::string_view kPdfToolName = "Poppler (natif)";

struct PdfPagesResult {
  bool success = false;
  std::vector<std::string> images;
  std::uint32_t page_count = 0;  // the pages of the PDF (all drawn unless a range was asked)
  std::optional<std::string> error;
  std::optional<std::string> tool_used;
  std::optional<std::uint32_t> dpi;   // the resolution the pages were drawn at (none: a refusal)
  // What a person should know about a conversion that succeeded (pages left undrawn, a lower
  // resolution than asked), in French, one sentence each; empty when there is nothing to say.
  std::vector<std::string> notices{};
  bool operator==(const PdfPagesResult&) const = default;
};
// {"success", "images", "pageCount", "error", "toolUsed", "dpi", "notices"} in this order, absent
// values as null.
nlohmann::ordered_json to_ordered_json(const PdfPagesResult& r);
// The same keys in ascending byte order (WebSocket replies).
nlohmann::json to_json_value(const PdfPagesResult& r);

struct PdfRenderOptions {
  // Drawing threads; 0: one per processor, at most 8. The first is the conversion's own; the others
  // are extras, shared by every conversion (one per processor at most, all conversions together).
  unsigned threads = 0;
  std::chrono::milliseconds page_time_budget = kPageTimeBudget;
};

// The pages to draw, from 1, both included; a range past the last page is cut at it (a range that
// starts past it draws nothing). 0 as first page, or a last page before the first, is a refusal.
// Pages of an earlier, longer PDF are removed whatever the range.
struct PdfPageRange {
  std::uint32_t first = 1;
  std::optional<std::uint32_t> last;  // none: to the last page
};

// One conversion. Refusals (bad or missing PDF path, bad output folder) are records with
// success false; a document that cannot be opened, or a page that cannot be drawn or written,
// is the error text: a page past its time budget is "Erreur rendu page <n> : le dessin de la page
// dépasse 15 s, la page est refusée (document trop complexe)". The PDF is read without following a link at its last step and without
// blocking: a named pipe, a device or a file over 512 MiB is "Impossible d'ouvrir le PDF: <reason>"
// at once. The drawing threads share one budget of kPixelBudgetBytes; the memory of the drawings is
// given back to the system after the conversion.
std::expected<PdfPagesResult, std::string> convert_pdf_to_png(std::string_view pdf_path,
                                                              const std::optional<std::string>& output_dir,
                                                              std::optional<std::uint32_t> dpi,
                                                              const PdfRenderOptions& options = {},
                                                              const PdfPageRange& pages = {});

// The resolution a request draws at (the asked one, kDefaultDpi when none, at most kMaxDpi), and
// the French sentence that says a request was drawn lower than asked (none when it was not):
// "Pages dessinées à 150 dpi : 600 dpi demandés, 150 dpi au plus".
std::uint32_t drawn_dpi(std::optional<std::uint32_t> asked);
std::optional<std::string> resolution_notice(std::optional<std::uint32_t> asked);

// Pixel size of a page side of `points` at `dpi`: dpi x points / 72 in 32-bit floats, truncated,
// saturated to a signed 32-bit integer (NaN gives 0).
std::int32_t page_pixels(std::uint32_t dpi, float points);

// Runs a conversion of `document` (the PDF's path) on a conversion thread of its own, never on the
// caller's: the caller returns at once. Conversions of different documents run side by side, up to
// kMaxConversions at once; those of one document run one after the other, in the order asked. A
// job that cannot start yet waits: a screen waits for the first page of a document to show it, so
// `first_page` jobs go before the other waiting jobs (in their own order).
void run_pdf_job(std::string document, std::function<void()> job, bool first_page = false);
// Whether a conversion of `pages` draws the first page alone (what a screen asks first).
bool first_page_only(const PdfPageRange& pages);

// Page 1 of a PDF still being made, drawn by a page drawer started ahead: made before LuaLaTeX runs,
// its drawer loads and gets its memory ready meanwhile, so that once the PDF exists only the drawing
// itself stands between the compile and its first page image. The drawer gets the PDF's bytes on its
// standard input: it reads the system's fonts and writes "<stem>_page_1.png" beneath `out_dir`, and
// nothing else. The page has the conversions' time budget, counted from the moment the PDF is handed
// over. A drawer never asked to draw ends when the object goes. The drawer is a child fed one order
// (core/util/ordered_child): the line of page 1's size, then the PDF's bytes.
//
//   FirstPageDrawer first(pdf_folder, stem, kPageTimeBudget, shown_width);
//   ... LuaLaTeX makes tex_folder/<stem>.pdf ...
//   auto images = first.draw(built_pdf);   // {display path of "<stem>_page_1.png"}, or the error text
// The lowest resolution page 1 is drawn at for the width a screen shows it at.
inline constexpr std::uint32_t kMinShownDpi = 72;

// The resolution at which a page `points` wide gives at least `shown_pixels` pixels across (the width
// the screen shows it at), between kMinShownDpi and kDefaultDpi: a page shown narrower than at 150 dpi
// is drawn, sent and decoded with fewer pixels for the same picture on screen. kDefaultDpi for a
// page or a width that is not a positive number.
std::uint32_t shown_dpi(float points, std::uint32_t shown_pixels);

class FirstPageDrawer {
 public:
  // `shown_width`: the pixels across the screen shows page 1 at (shown_dpi); none: kDefaultDpi.
  FirstPageDrawer(std::filesystem::path out_dir, std::string stem, std::chrono::milliseconds budget = kPageTimeBudget,
                  std::optional<std::uint32_t> shown_width = std::nullopt);
  ~FirstPageDrawer();
  FirstPageDrawer(const FirstPageDrawer&) = delete;
  FirstPageDrawer& operator=(const FirstPageDrawer&) = delete;
  // Draws page 1 of `pdf` (once; the drawer has ended after it). Pages of an earlier, longer version
  // are removed as a conversion removes them. Errors: the conversions' texts.
  std::expected<std::vector<std::string>, std::string> draw(const std::filesystem::path& pdf);
  // The resolution page 1 was drawn at (0 before it was): below kDefaultDpi for a page drawn to the
  // width a screen shows it at.
  std::uint32_t drawn_dpi() const;

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

// Page 1 of `pdf` drawn again at kDefaultDpi into the PDF's folder, on a conversion thread (behind
// the conversions of that PDF already asked for): a page 1 drawn to a screen's width for the compile's
// answer is not what the series keeps as its preview, whoever asks for it later (get_series_preview)
// and whether or not the screen that compiled is still open. A failure is logged.
void draw_first_page_at_full_size(const std::filesystem::path& pdf);

// The renderer's start-up, once per process: looks at the places where a PDFium library could be
// (PDFIUM_PATH first) and logs that poppler draws the pages instead. Returns the log line.
const std::string& load_pdf_renderer();

}  // namespace vz::compilation
