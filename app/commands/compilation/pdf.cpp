#include "app/commands/compilation/pdf.hpp"

#include "app/commands/shared/series_output.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <poppler-version.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "app/commands/shared/platform.hpp"
#include "app/commands/compilation/pixel_budget.hpp"
#include "app/pages/draw.hpp"
#include "core/json/fields.hpp"
#include "core/json/writer.hpp"
#include "core/latex/sandbox.hpp"
#include "core/util/process.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/log.hpp"
#include "core/util/ordered_child.hpp"
#include "core/util/path_check.hpp"
#include "core/util/png.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::compilation {
namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> log() { return util::logger(log_target::kPdf); }

PdfPagesResult refusal(std::string text) {
  PdfPagesResult r;
  r.error = std::move(text);
  return r;
}

// What one page gives: the written file's text, or the error text of the conversion.
struct PageOutcome {
  std::optional<std::string> image;
  std::optional<std::string> error;
};

PixelBudget& pixel_budget() {
  static PixelBudget budget(kPixelBudgetBytes);
  return budget;
}

// The extra drawers all conversions share (one per processor, at most 8): a conversion takes what
// is free when it starts and never waits for one.
class ExtraDrawers {
 public:
  unsigned take_up_to(unsigned wanted) {
    std::lock_guard lock(m_);
    const unsigned n = std::min(wanted, free_);
    free_ -= n;
    return n;
  }
  void give_back(unsigned n) {
    std::lock_guard lock(m_);
    free_ += n;
  }

 private:
  std::mutex m_;
  unsigned free_ = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
};

ExtraDrawers& extra_drawers() {
  static ExtraDrawers* share = new ExtraDrawers;
  return *share;
}

// The page drawer program: beside the executable, in the installed program's own folder
// (<prefix>/lib/vizaravu beside <prefix>/bin/vizaravu, as `cmake --install` places it), else
// where the build made it.
std::string page_drawer() {
  if (auto exe = shared::executable_path(); exe && exe->has_parent_path()) {
    const fs::path dir = exe->parent_path();
    for (const fs::path& candidate : {dir / std::string(kPageDrawerName),
                                      dir.parent_path() / "lib" / "vizaravu" / std::string(kPageDrawerName)})
      if (util::find_program(candidate.native())) return candidate.native();
  }
  return VZ_PAGE_DRAWER_BUILT;
}

std::string seconds_text(std::chrono::milliseconds d) {
  const auto tenths = (d.count() + 50) / 100;
  return tenths % 10 ? json::number_text(tenths / 10) + "," + json::number_text(tenths % 10) : json::number_text(tenths / 10);
}

// The half-written files a stopped drawer left beside `target` (its temporaries, util::temporary_path).
void remove_parts(const fs::path& target) {
  std::error_code ec;
  std::vector<fs::path> parts;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (util::is_temporary_of(it->path().filename().native(), target.filename().native())) parts.push_back(it->path());
  for (const auto& p : parts) fs::remove(p, ec);
}

// A PDF read for drawing, through the checks of a child's output (a named pipe or a device in its
// place holds nothing up), and opened by poppler over its bytes, which live as long as it.
struct OpenedPdf {
  std::string bytes;
  std::unique_ptr<poppler::document> doc;
};

std::expected<std::unique_ptr<OpenedPdf>, std::string> open_for_drawing(const fs::path& pdf) {
  auto bytes = util::read_child_output(pdf);
  if (!bytes) return std::unexpected("Impossible d'ouvrir le PDF: " + bytes.error().reason);
  auto opened = std::make_unique<OpenedPdf>();
  opened->bytes = std::move(*bytes);
  opened->doc = pages::open_pdf_document(opened->bytes);
  if (!opened->doc) return std::unexpected(std::string("Impossible d'ouvrir le PDF: document illisible"));
  if (opened->doc->is_locked())
    return std::unexpected(std::string("Impossible d'ouvrir le PDF: document protégé par mot de passe"));
  return opened;
}

// A page to draw: its index (from 0), its bitmap's size and its file.
struct PagePlan {
  int index = 0;
  std::int32_t width = 0, height = 0;
  fs::path target;
};

// The size in points of a page as drawn (its crop box, turned with the page).
std::pair<float, float> drawn_points(const poppler::page& page) {
  const poppler::rectf box = page.page_rect(poppler::crop_box);
  float w_pt = static_cast<float>(box.width());
  float h_pt = static_cast<float>(box.height());
  const auto o = page.orientation();
  if (o == poppler::page::landscape || o == poppler::page::seascape) std::swap(w_pt, h_pt);
  return {w_pt, h_pt};
}

// The width in points of page `index` as drawn; 0 for a page that does not read.
float page_width(poppler::document& doc, int index) {
  std::unique_ptr<poppler::page> page(doc.create_page(index));
  return page ? drawn_points(*page).first : 0.0f;
}

// The size of page `index` at `dpi`, checked: the plan, or the error text of the page.
std::expected<PagePlan, std::string> plan_page(poppler::document& doc, int index, std::uint32_t dpi,
                                               const fs::path& out_dir, const std::string& stem) {
  const std::string n = json::number_text(index + 1);
  std::unique_ptr<poppler::page> page(doc.create_page(index));
  if (!page) return std::unexpected("Erreur rendu page " + n + ": page illisible");
  const auto [w_pt, h_pt] = drawn_points(*page);
  const std::int32_t w = page_pixels(dpi, w_pt);
  const std::int32_t h = page_pixels(dpi, h_pt);
  const std::string size = json::number_text(w) + " x " + json::number_text(h) + " pixels";
  if (w <= 0 || h <= 0) return std::unexpected("Erreur rendu page " + n + ": taille d'image invalide (" + size + ")");
  if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxPagePixels)
    return std::unexpected("Erreur rendu page " + n + ": image trop grande (" + size + ")");
  return PagePlan{index, w, h, shared::page_image(out_dir, stem, index + 1)};
}

// A page drawer's child process: it reads the system's fonts and writes beneath `out_dir` only.
util::ProcessSpec drawer_spec(std::vector<std::string> args, const fs::path& out_dir) {
  util::ProcessSpec spec;
  spec.program = page_drawer();
  spec.args = std::move(args);
  latex::limit_child(spec);
  spec.sandbox = util::Sandbox{.read_roots = latex::system_read_roots(), .write_roots = {out_dir}};
  spec.sandbox->read_roots.emplace_back("/var/cache/fontconfig");
  spec.max_output = 1 << 16;
  spec.watch_interval = std::chrono::milliseconds(20);
  spec.poll_interval = std::chrono::milliseconds(5);
  return spec;
}

// What a page drawer says of the pages of `batch` (in this order) while it runs, each page with
// `budget` from the end of the one before (the first from the moment the clock starts). A drawer past
// its budget is ended; so is one that reaches a page after `first_failure` (a page no one will see).
class DrawerReports {
 public:
  DrawerReports(const std::vector<const PagePlan*>& batch, std::chrono::milliseconds budget,
                const std::atomic<int>& first_failure, bool clock_running)
      : batch_(batch), budget_(budget), first_failure_(first_failure) {
    if (clock_running) start_clock();
  }
  // The first page's time starts now (a waiting drawer's, once it has its PDF).
  void start_clock() {
    page_start_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    running_.store(true);
  }
  void follow(util::ProcessSpec& spec) {
    spec.on_stdout = [this](std::string_view piece) {
      pending_ += piece;
      for (std::size_t nl; done_ < batch_.size() && (nl = pending_.find('\n')) != std::string::npos;) {
        if (pending_.compare(0, nl, json::number_text(batch_[done_]->index + 1)) != 0) break;
        pending_.erase(0, nl + 1);
        ++done_;
        start_clock();
      }
    };
    spec.watch = [this] {
      if (done_ == batch_.size() || !running_.load()) return true;
      const auto since = std::chrono::steady_clock::now().time_since_epoch() -
                         std::chrono::steady_clock::duration(page_start_.load());
      overtaken_ = batch_[done_]->index > first_failure_.load();
      late_ = !overtaken_ && since >= budget_;
      return !overtaken_ && !late_;
    };
  }
  // Once the drawer has ended: the outcome of each page reported (or the failing one's) is set in
  // `outcomes`; the index of the page that failed, if one did, is returned.
  std::optional<int> settle(const std::expected<util::ProcessResult, std::string>& r, const fs::path& pdf,
                            std::vector<PageOutcome>& outcomes) const {
    for (std::size_t k = 0; k < done_; ++k) {
      std::error_code ec;
      fs::path shown = fs::canonical(batch_[k]->target, ec);
      outcomes[static_cast<std::size_t>(batch_[k]->index)].image = util::path_display(ec ? batch_[k]->target : shown);
    }
    if (r && done_ == batch_.size()) return std::nullopt;
    const PagePlan& page = *batch_[done_];
    const std::string n = json::number_text(page.index + 1);
    remove_parts(page.target);
    std::string error;
    if (!r) {
      error = "Erreur rendu page " + n + ": " + r.error();
    } else if (late_) {
      log()->warn("Page {} de {} refusee : dessin plus long que {} ms", n, util::path_display(pdf), budget_.count());
      error = "Erreur rendu page " + n + " : le dessin de la page dépasse " + seconds_text(budget_) +
              " s, la page est refusée (document trop complexe)";
    } else if (overtaken_) {
      return std::nullopt;
    } else {
      error = util::utf8_lossy(pending_);
      if (error.empty())
        error = "Erreur rendu page " + n + ": rendu impossible (" + json::number_text(page.width) + " x " +
                json::number_text(page.height) + " pixels)";
    }
    outcomes[static_cast<std::size_t>(page.index)].error = std::move(error);
    return page.index;
  }

 private:
  const std::vector<const PagePlan*>& batch_;
  std::chrono::milliseconds budget_;
  const std::atomic<int>& first_failure_;
  std::atomic<bool> running_{false};
  std::atomic<std::chrono::steady_clock::rep> page_start_{0};
  std::size_t done_ = 0;  // pages reported written
  std::string pending_;   // what the drawer said after its last report
  bool late_ = false, overtaken_ = false;
};

// The bitmap bytes of the largest page of `batch`, taken from the shared budget while it is drawn.
std::uint64_t bitmap_bytes(const std::vector<const PagePlan*>& batch) {
  std::uint64_t most = 0;
  for (const auto* p : batch)
    most = std::max(most, static_cast<std::uint64_t>(p->width) * static_cast<std::uint64_t>(p->height));
  return most * kBytesPerDrawnPixel;
}

// The pages of `batch` (in this order) drawn by one page drawer, which reads the PDF once and
// reports each page it has written (DrawerReports: budgets, outcomes).
// An extra drawer (`own` false) leaves kOwnDrawerBytes of the pixel budget to the conversions' own.
std::optional<int> draw_in_child(const std::vector<const PagePlan*>& batch, const fs::path& pdf, std::uint32_t dpi,
                                 const fs::path& out_dir, std::chrono::milliseconds budget,
                                 const std::atomic<int>& first_failure, std::vector<PageOutcome>& outcomes, bool own) {
  auto lease = pixel_budget().take(bitmap_bytes(batch), own ? 0 : kOwnDrawerBytes);
  std::vector<std::string> args = {pdf.native(), json::number_text(dpi)};
  for (const auto* p : batch) {
    args.push_back(json::number_text(p->index + 1));
    args.push_back(json::number_text(p->width));
    args.push_back(json::number_text(p->height));
    args.push_back(p->target.native());
  }
  util::ProcessSpec spec = drawer_spec(std::move(args), out_dir);
  spec.sandbox->read_roots.push_back(pdf);
  DrawerReports reports(batch, budget, first_failure, true);
  reports.follow(spec);
  auto r = util::run_process(spec);
  return reports.settle(r, pdf, outcomes);
}

}  // namespace

std::int32_t page_pixels(std::uint32_t dpi, float points) {
  const float v = static_cast<float>(dpi) * points / 72.0f;
  if (std::isnan(v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

nlohmann::ordered_json to_ordered_json(const PdfPagesResult& r) {
  return json::write_fields(
      r,
      [](auto& m, auto&& f) {
        VZ_FIELDS(f, m, success, images, page_count);
        f("error", m.error, json::Write::NullWhenNone);
        f("tool_used", m.tool_used, json::Write::NullWhenNone);
        f("dpi", m.dpi, json::Write::NullWhenNone);
        f("notices", m.notices);
      },
      json::Naming::Camel);
}

nlohmann::json to_json_value(const PdfPagesResult& r) { return nlohmann::json(to_ordered_json(r)); }

std::uint32_t drawn_dpi(std::optional<std::uint32_t> asked) { return std::min(asked.value_or(kDefaultDpi), kMaxDpi); }

std::optional<std::string> resolution_notice(std::optional<std::uint32_t> asked) {
  if (!asked || *asked <= kMaxDpi) return std::nullopt;
  return "Pages dessinées à " + json::number_text(kMaxDpi) + " dpi : " + json::number_text(*asked) + " dpi demandés, " +
         json::number_text(kMaxDpi) + " dpi au plus";
}

bool first_page_only(const PdfPageRange& pages) { return pages.first == 1 && pages.last && *pages.last == 1; }

namespace {

struct PdfJob {
  std::string document;
  std::function<void()> run;
};

// The conversions waiting and the documents being drawn. Lives as long as the process (conversion
// threads may still run while statics are destroyed).
struct PdfQueue {
  std::mutex m;
  std::deque<PdfJob> waiting;         // the first-page jobs at the front
  std::size_t first_pages = 0;        // how many of them
  std::set<std::string> drawing;      // documents with a conversion running
  unsigned runners = 0;               // conversion threads
};

PdfQueue& pdf_queue() {
  static PdfQueue* q = new PdfQueue;
  return *q;
}

// The first waiting job whose document is not being drawn, taken out of the queue (under the lock).
std::optional<PdfJob> take_next(PdfQueue& q) {
  for (auto it = q.waiting.begin(); it != q.waiting.end(); ++it) {
    if (q.drawing.contains(it->document)) continue;
    if (static_cast<std::size_t>(it - q.waiting.begin()) < q.first_pages) --q.first_pages;
    PdfJob job = std::move(*it);
    q.waiting.erase(it);
    q.drawing.insert(job.document);
    return job;
  }
  return std::nullopt;
}

// A conversion thread: runs `job`, then the next job it may take, until none is left.
void run_jobs(PdfJob job) {
  PdfQueue& q = pdf_queue();
  while (true) {
    try {
      job.run();
    } catch (const std::exception& e) {
      log()->error("conversion PDF interrompue: {}", e.what());
    } catch (...) {
      log()->error("conversion PDF interrompue");
    }
    std::lock_guard lock(q.m);
    q.drawing.erase(job.document);
    auto next = take_next(q);
    if (!next) {
      --q.runners;
      return;
    }
    job = std::move(*next);
  }
}

}  // namespace

void run_pdf_job(std::string document, std::function<void()> job, bool first_page) {
  PdfQueue& q = pdf_queue();
  std::optional<PdfJob> here;  // run on this thread when no thread can be started
  {
    std::lock_guard lock(q.m);
    PdfJob j{std::move(document), std::move(job)};
    if (first_page) {
      q.waiting.insert(q.waiting.begin() + static_cast<std::ptrdiff_t>(q.first_pages), std::move(j));
      ++q.first_pages;
    } else {
      q.waiting.push_back(std::move(j));
    }
    while (q.runners < kMaxConversions) {
      auto next = take_next(q);
      if (!next) break;
      ++q.runners;
      auto taken = std::make_shared<PdfJob>(std::move(*next));
      try {
        std::thread([taken] { run_jobs(std::move(*taken)); }).detach();
      } catch (const std::system_error& e) {
        log()->warn("conversion PDF sur le fil appelant: {}", e.what());
        here = std::move(*taken);
        break;
      }
    }
  }
  if (here) run_jobs(std::move(*here));
}

std::uint32_t shown_dpi(float points, std::uint32_t shown_pixels) {
  if (!(points > 0.0f) || shown_pixels == 0) return kDefaultDpi;
  const double wanted = std::ceil(static_cast<double>(shown_pixels) * 72.0 / static_cast<double>(points));
  if (!(wanted < kDefaultDpi)) return kDefaultDpi;
  std::uint32_t dpi = std::max(kMinShownDpi, static_cast<std::uint32_t>(wanted));
  // page_pixels truncates: one more dot per inch when the product falls short of the width shown.
  if (dpi < kDefaultDpi && page_pixels(dpi, points) < static_cast<std::int32_t>(shown_pixels)) ++dpi;
  return dpi;
}

struct FirstPageDrawer::Run {
  Run(fs::path dir, std::string name, std::chrono::milliseconds b, std::optional<std::uint32_t> shown)
      : out_dir(std::move(dir)), stem(std::move(name)), budget(b), shown_width(shown), plan{0, 0, 0, shared::page_image(out_dir, stem, 1)} {}
  fs::path out_dir;
  std::string stem;
  std::chrono::milliseconds budget;
  std::optional<std::uint32_t> shown_width;
  PagePlan plan;                         // page 1, sized once the PDF exists
  std::vector<const PagePlan*> batch{&plan};
  std::atomic<int> no_failure{std::numeric_limits<int>::max()};
  DrawerReports reports{batch, budget, no_failure, false};
  std::optional<std::string> not_started;  // why the drawer could not be started
  bool asked = false;                      // draw() has been called
  std::uint32_t dpi = 0;                   // what page 1 was drawn at
  util::OrderedChild drawer;               // last: ended before the reports it feeds go
};

FirstPageDrawer::FirstPageDrawer(fs::path out_dir, std::string stem, std::chrono::milliseconds budget,
                                 std::optional<std::uint32_t> shown_width)
    : run_(std::make_unique<Run>(std::move(out_dir), std::move(stem), budget, shown_width)) {
  util::ProcessSpec spec =
      drawer_spec({"-", json::number_text(kDefaultDpi), "1", run_->plan.target.native()}, run_->out_dir);
  run_->reports.follow(spec);
  if (auto started = run_->drawer.start(std::move(spec)); !started)
    run_->not_started = "Impossible de lancer " + std::string(kPageDrawerName) + ": " + started.error();
}

// A drawer never asked ends at once; one that was asked has ended in draw().
FirstPageDrawer::~FirstPageDrawer() { run_->drawer.stop(); }

std::uint32_t FirstPageDrawer::drawn_dpi() const { return run_->dpi; }

std::expected<std::vector<std::string>, std::string> FirstPageDrawer::draw(const fs::path& pdf) {
  Run& run = *run_;
  if (run.asked || run.not_started) {
    run.drawer.stop();
    return std::unexpected(run.not_started ? *run.not_started : std::string("Page 1 déjà dessinée"));
  }
  load_pdf_renderer();
  auto opened = open_for_drawing(pdf);
  if (!opened) return std::unexpected(opened.error());
  const int count = std::max(0, (*opened)->doc->pages());
  shared::remove_page_images_beyond(run.out_dir, run.stem, static_cast<std::size_t>(count));
  if (count == 0) return std::vector<std::string>{};
  std::uint32_t dpi = kDefaultDpi;
  if (run.shown_width) dpi = shown_dpi(page_width(*(*opened)->doc, 0), *run.shown_width);
  auto plan = plan_page(*(*opened)->doc, 0, dpi, run.out_dir, run.stem);
  if (!plan) return std::unexpected(plan.error());
  // At a whole number of dots per inch the page comes out up to one dot per inch wider than its
  // frame, which then scales it down at every painting (and decodes it once more for that): the
  // pixels past the frame, in the page's right margin, are left out.
  if (run.shown_width && dpi > kMinShownDpi && dpi < kDefaultDpi &&
      plan->width > static_cast<std::int32_t>(*run.shown_width))
    plan->width = static_cast<std::int32_t>(*run.shown_width);
  (*opened)->doc.reset();  // the drawer reads the bytes on its own
  const std::string& bytes = (*opened)->bytes;
  run.plan.width = plan->width;
  run.plan.height = plan->height;
  auto lease = pixel_budget().take(bitmap_bytes(run.batch));
  const std::string line = json::number_text(plan->width) + " " + json::number_text(plan->height) + " " +
                           json::number_text(static_cast<std::uint64_t>(bytes.size())) + " " + json::number_text(dpi) +
                           "\n";
  run.reports.start_clock();
  run.asked = true;
  if (run.drawer.send(line)) run.drawer.send(bytes);
  const auto& result = run.drawer.wait_end();  // its input closed: the drawer ends once page 1 is written
  std::vector<PageOutcome> outcomes(static_cast<std::size_t>(count));
  if (run.reports.settle(result, pdf, outcomes)) return std::unexpected(*outcomes[0].error);
  run.dpi = dpi;
  return std::vector<std::string>{std::move(*outcomes[0].image)};
}

void draw_first_page_at_full_size(const fs::path& pdf) {
  run_pdf_job(pdf.lexically_normal().native(), [pdf] {
    auto r = convert_pdf_to_png(pdf.native(), std::nullopt, kDefaultDpi, {}, PdfPageRange{.first = 1, .last = 1});
    if (!r)
      log()->warn("Page 1 de {} non redessinee : {}", util::path_display(pdf), r.error());
    else if (!r->success)
      log()->warn("Page 1 de {} non redessinee : {}", util::path_display(pdf), r->error.value_or(""));
  });
}

const std::string& load_pdf_renderer() {
  static const std::string line = [] {
    // The places where a PDFium library would be looked for; it is never loaded here.
    std::vector<fs::path> candidates;
    if (const char* env = std::getenv("PDFIUM_PATH"); env && util::is_valid_utf8(env)) candidates.emplace_back(env);
    if (auto exe = shared::executable_path(); exe && exe->has_parent_path())
      candidates.push_back(exe->parent_path() / "pdfium.dll");
    candidates.emplace_back("resources/pdfium.dll");
    candidates.emplace_back("pdfium.dll");
    std::string text = "Rendu PDF par poppler " + poppler::version_string();
    for (const auto& c : candidates) {
      std::error_code ec;
      if (fs::exists(c, ec)) {
        text += " (bibliothèque PDFium ignorée: " + util::path_display(c) + ")";
        break;
      }
    }
    log()->info("{}", text);
    return text;
  }();
  return line;
}

std::expected<PdfPagesResult, std::string> convert_pdf_to_png(std::string_view pdf_path,
                                                              const std::optional<std::string>& output_dir,
                                                              std::optional<std::uint32_t> dpi_arg,
                                                              const PdfRenderOptions& options,
                                                              const PdfPageRange& pages) {
  auto checked = util::validate_path_string(pdf_path);
  if (!checked) return refusal("Chemin PDF invalide : " + checked.error());
  std::error_code ec;
  if (!fs::exists(*checked, ec)) return refusal("PDF non trouvé: " + std::string(pdf_path));
  if (pages.first == 0) return refusal("Numéro de page invalide : 0");
  if (pages.last && *pages.last < pages.first)
    return refusal("Plage de pages invalide : " + json::number_text(pages.first) + " à " + json::number_text(*pages.last));
  load_pdf_renderer();

  struct GiveBack {
    ~GiveBack() { ::malloc_trim(0); }  // the memory of the drawings and the PDF goes back to the system
  } give_back;
  // A named pipe or a device in the PDF's place must not hold the conversion queue.
  auto opened = open_for_drawing(*checked);
  if (!opened) return std::unexpected(opened.error());
  poppler::document& doc = *(*opened)->doc;

  fs::path out_dir;
  if (output_dir) {
    auto o = util::check_write_folder(*output_dir);
    if (!o) return refusal("Dossier de sortie invalide : " + o.error());
    out_dir = *o;
  } else {
    out_dir = checked->has_parent_path() ? checked->parent_path() : fs::path(".");
  }
  fs::create_directories(out_dir, ec);  // a folder that cannot be made shows up as a save failure

  const std::string stem = util::utf8_lossy(checked->filename().empty() ? std::string() : checked->stem().string());
  const std::uint32_t dpi = drawn_dpi(dpi_arg);
  const int count = std::max(0, doc.pages());
  shared::remove_page_images_beyond(out_dir, stem, static_cast<std::size_t>(count));
  // Pages first..end (indices from 0) are drawn.
  const int first = static_cast<int>(std::min<std::uint32_t>(pages.first - 1, static_cast<std::uint32_t>(count)));
  const int asked_end = pages.last ? static_cast<int>(std::min<std::uint32_t>(*pages.last, static_cast<std::uint32_t>(count)))
                                    : count;
  const int end = std::min(asked_end, first + static_cast<int>(kMaxPagesPerCall));

  unsigned threads = options.threads ? options.threads : std::min(8u, std::max(1u, std::thread::hardware_concurrency()));

  std::vector<PageOutcome> outcomes(static_cast<std::size_t>(count));
  // Every page's size is checked first; the pages before the first refused one are drawn.
  std::vector<PagePlan> plans;
  for (int i = first; i < end; ++i) {
    auto plan = plan_page(doc, i, dpi, out_dir, stem);
    if (!plan) {
      outcomes[static_cast<std::size_t>(i)].error = std::move(plan.error());
      break;
    }
    plans.push_back(std::move(*plan));
  }
  threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(1, plans.size())));
  // One drawer is the conversion's own; the others are extras, as many as are free now.
  struct Extras {
    unsigned n;
    ~Extras() { extra_drawers().give_back(n); }
  } extras{extra_drawers().take_up_to(threads - 1)};
  threads = 1 + extras.n;
  std::atomic<int> first_failure{std::numeric_limits<int>::max()};
  const fs::path pdf = fs::absolute(*checked, ec);
  // Drawing thread t runs one drawer for pages t, t + threads, ... (pages of a document take about
  // the same time each): the drawers start once and read the PDF once.
  auto worker = [&](unsigned t) {
    std::vector<const PagePlan*> batch;
    for (std::size_t k = t; k < plans.size(); k += threads) batch.push_back(&plans[k]);
    if (batch.empty()) return;
    if (auto failed = draw_in_child(batch, pdf, dpi, out_dir, options.page_time_budget, first_failure, outcomes, t == 0)) {
      int cur = first_failure.load();
      while (*failed < cur && !first_failure.compare_exchange_weak(cur, *failed)) {
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker, t);
  worker(0);
  for (auto& t : pool) t.join();

  PdfPagesResult result;
  for (int i = first; i < end; ++i) {
    auto& o = outcomes[static_cast<std::size_t>(i)];
    if (o.error) return std::unexpected(*o.error);
    if (!o.image) break;
    result.images.push_back(std::move(*o.image));
  }
  const bool whole = first == 0 && end == count;
  if (end < asked_end) {
    std::string note = first > 0 ? "Seules les pages " + json::number_text(first + 1) + " à " + json::number_text(end) +
                                       " sont dessinées (le PDF en compte " + json::number_text(count) + ")"
                                 : "Seules les " + json::number_text(kMaxPagesPerCall) +
                                       " premières pages sont dessinées (le PDF en compte " + json::number_text(count) + ")";
    log()->warn("{} : {}", util::path_display(pdf), note);
    result.notices.push_back(std::move(note));
  }
  if (auto lower = resolution_notice(dpi_arg)) result.notices.push_back(std::move(*lower));
  result.dpi = dpi;
  // A walk that ended early leaves no page of an earlier version behind its last page either.
  if (whole && result.images.size() < static_cast<std::size_t>(count)) shared::remove_page_images_beyond(out_dir, stem, result.images.size());
  result.success = true;
  result.page_count = whole ? static_cast<std::uint32_t>(result.images.size()) : static_cast<std::uint32_t>(count);
  result.tool_used = std::string(kPdfToolName);
  return result;
}

}  // namespace vz::compilation
