// PNG pages of a 20-page PDF at 150 dpi: convert_pdf_to_png (the pages drawn by page drawers in child
// processes, each page with its time budget) against `pdftoppm -png -r 150` on the same file, and against
// the same pages drawn in this process by as many threads (how pages were drawn before they went to
// child processes), interleaved in one run. The PDF is a generated flash-card model of 80 questions
// (twenty A4 pages) compiled with LuaLaTeX. The time ratio is printed at the end, and the memory of a
// conversion asked at 600 dpi (drawn at the highest allowed resolution): the process's peak
// resident size while it runs (target: under 300 MB) and what stays allocated after it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/commands/compilation/pdf.hpp"
#include "app/pages/draw.hpp"
#include "core/util/child_output.hpp"
#include <poppler-document.h>
#include <poppler-page.h>
#include <atomic>
#include <thread>
#include "core/latex/compiler.hpp"
#include "core/latex/model_builder.hpp"
#include "core/util/process.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

struct Setup {
  fs::path base;
  fs::path pdf;
  Setup() {
    char tmpl[] = "/tmp/vz-bench-png-XXXXXX";
    base = ::mkdtemp(tmpl);
    const fs::path resources = fs::path(VZ_SOURCE_DIR) / "resources";
    std::string text;
    {
      std::ifstream in(resources / "templates" / "modele_ZR.tex");
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto model = latex::build_model_document(latex::ModelKind::Flashcards, *latex::extract_preamble(text), 80, 20,
                                             std::nullopt);
    std::vector<models::SingleQuestion> qs;
    for (int k = 1; k <= 80; ++k)
      qs.push_back({"Calculer $\\dfrac{" + std::to_string(k) + "}{7}+\\sqrt{" + std::to_string(k) + "}$.",
                    "$" + std::to_string(k) + "$", "", "", ""});
    const fs::path tex = base / "cartes.tex";
    {
      std::ofstream out(tex);
      out << latex::fill_all_question_slots(*model, qs);
    }
    auto r = latex::compile_latex(latex::make_compiler_config(std::nullopt, resources), tex, base, false);
    if (!r) {
      std::cerr << "LuaLaTeX failed: " << r.error().text() << "\n";
      std::exit(1);
    }
    pdf = r->pdf_path;
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// A line of /proc/self/status ("VmHWM:", "VmRSS:") in kB.
long status_kb(std::string_view key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  return -1;
}

long g_peak_kb = 0, g_kept_kb = 0, g_base_kb = 0;

// Peak resident size of the process during one conversion asked at 600 dpi (the peak is reset first).
void BM_MemoryAtTheHighestDpi(benchmark::State& state) {
  for (auto _ : state) {
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS:");
    auto r = compilation::convert_pdf_to_png(setup().pdf.native(), (setup().base / "peak").native(), 600u);
    if (!r || r->page_count != 20) {
      state.SkipWithError("conversion failed");
      return;
    }
    const long peak = status_kb("VmHWM:"), after = status_kb("VmRSS:");
    g_peak_kb = std::max(g_peak_kb, peak);
    g_kept_kb = std::max(g_kept_kb, after - before);
    g_base_kb = before;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
    state.counters["kept_MB"] = static_cast<double>(after - before) / 1024;
  }
}

double g_ours = 0, g_poppler = 0, g_single = 0, g_inproc = 0;
int g_ours_n = 0, g_poppler_n = 0, g_single_n = 0, g_inproc_n = 0;

// Every page drawn in this process, one document per thread, as many threads as convert_pdf_to_png uses.
void BM_InProcessDrawing(benchmark::State& state) {
  const fs::path out = setup().base / "inproc";
  fs::create_directories(out);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto bytes = util::read_child_output(setup().pdf);
    if (!bytes) {
      state.SkipWithError("PDF unreadable");
      return;
    }
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
      auto doc = pages::open_pdf_document(*bytes);
      for (int i; doc && (i = next.fetch_add(1)) < doc->pages();) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        const auto box = page->page_rect(poppler::crop_box);
        const auto w = compilation::page_pixels(150, static_cast<float>(box.width()));
        const auto h = compilation::page_pixels(150, static_cast<float>(box.height()));
        if (!pages::draw_page(*doc, i, 150, w, h, out / ("p_" + std::to_string(i + 1) + ".png"))) failed = true;
      }
    };
    const unsigned threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    if (failed) {
      state.SkipWithError("drawing failed");
      return;
    }
    g_inproc += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++g_inproc_n;
  }
}

// The same conversion drawn by one thread only (what a two-core machine gets at worst).
void BM_ConvertPdfToPngOneThread(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto r = compilation::convert_pdf_to_png(setup().pdf.native(), (setup().base / "single").native(), 150u, {1});
    if (!r || r->page_count != 20) {
      state.SkipWithError("conversion failed");
      return;
    }
    g_single += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++g_single_n;
  }
}

void BM_ConvertPdfToPng(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto r = compilation::convert_pdf_to_png(setup().pdf.native(), (setup().base / "ours").native(), 150u);
    if (!r || r->page_count != 20) {
      state.SkipWithError("conversion failed");
      return;
    }
    g_ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++g_ours_n;
  }
}

void BM_Pdftoppm(benchmark::State& state) {
  fs::create_directories(setup().base / "pdftoppm");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    util::ProcessSpec spec{.program = "pdftoppm",
                           .args = {"-png", "-r", "150", setup().pdf.native(), (setup().base / "pdftoppm" / "p").native()}};
    auto r = util::run_process(spec);
    if (!r || !r->success()) {
      state.SkipWithError("pdftoppm failed");
      return;
    }
    g_poppler += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++g_poppler_n;
  }
}

BENCHMARK(BM_ConvertPdfToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_InProcessDrawing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_ConvertPdfToPngOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_Pdftoppm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);
BENCHMARK(BM_MemoryAtTheHighestDpi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ours_n && g_poppler_n) {
    const double ours = g_ours / g_ours_n, theirs = g_poppler / g_poppler_n;
    std::cout << "convert_pdf_to_png " << ours * 1000 << " ms, pdftoppm " << theirs * 1000
              << " ms per 20 pages; ratio (ours / pdftoppm) " << ours / theirs << "\n";
    if (g_inproc_n)
      std::cout << "drawn in this process (before the pages went to child processes) " << g_inproc / g_inproc_n * 1000
                << " ms; ratio (ours / in process) " << ours / (g_inproc / g_inproc_n) << "\n";
    if (g_single_n)
      std::cout << "one drawing thread " << g_single / g_single_n * 1000 << " ms; ratio "
                << g_single / g_single_n / theirs << "\n";
  }
  if (g_peak_kb > 0)
    std::cout << "20 pages asked at 600 dpi (drawn at " << compilation::kMaxDpi << " dpi): peak resident size "
              << g_peak_kb / 1024 << " MB (target < 300 MB; " << g_base_kb / 1024 << " MB before), kept after "
              << g_kept_kb / 1024 << " MB\n";
  return 0;
}
