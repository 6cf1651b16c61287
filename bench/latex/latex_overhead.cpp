// Wall time of compile_question_set (the built-in document, 5 questions; compression off, then on as
// the page's command runs it: the PDF in place at the answer, Ghostscript's smaller one after it,
// waited for outside the measures) against bare lualatex run on the very .tex file that the command
// wrote, with the same arguments and the same TEXINPUTS, interleaved in one run. The ratios of the
// medians are printed at the end.
// Then the click to the first page image as the generator's screen gets it, with the settings'
// defaults (PDF compression on): compile_question_set as the front-end command runs it (page 1 drawn
// in the compile and returned with the answer, Ghostscript's compression handed to another thread
// after it), against the same bare run; and the same click with the compression done before the
// answer, for comparison. The compression left running is waited for outside the measure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/commands/compilation/compilation.hpp"
#include "app/commands/compilation/pdf.hpp"
#include "core/latex/compiler.hpp"
#include "core/latex/deferred_compression.hpp"
#include "core/util/process.hpp"

namespace fs = std::filesystem;
using namespace vz;

namespace {

struct Setup {
  fs::path base;
  fs::path resources = fs::path(VZ_SOURCE_DIR) / "resources";
  compilation::CompileQuestionSetRequest req;
  fs::path tex;
  Setup() {
    char tmpl[] = "/tmp/vz-bench-latex-XXXXXX";
    base = ::mkdtemp(tmpl);
    req.question_set.classe = "5A";
    req.question_set.date = "15_03_2025";
    for (int i = 1; i <= 5; ++i)
      req.question_set.questions.push_back({"Theme", "Calculer $\\dfrac{1}{2}+\\dfrac{" + std::to_string(i) + "}{3}$.",
                                            "$\\dfrac{5}{6}$", "On reduit au meme denominateur.", "", std::nullopt});
    req.generated_base = base.native();
    req.override_filename = "bench";
    req.compress_pdf = false;
    tex = base / "5A" / "tex" / "2025" / "03" / "bench.tex";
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

// Seconds of each run, by kind.
std::vector<double> g_program, g_bare, g_compressed, g_compressed_bare, g_click, g_click_bare;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of each pair's own ratio: a run of this machine may land on a core a third slower than
// another, and a pair's two measures are the closest in time.
double median_of_pairs(const std::vector<double>& measured, const std::vector<double>& bare) {
  std::vector<double> ratios;
  for (std::size_t k = 0; k < measured.size() && k < bare.size(); ++k) ratios.push_back(measured[k] / bare[k]);
  return median(ratios);
}

// The compile as the page's command runs it: with the compression on, the PDF is in place at the
// answer and Ghostscript's smaller one replaces it after (waited for outside the measures).
std::string run_program(bool compress = false) {
  auto req = setup().req;
  req.compress_pdf = compress;
  req.compress_later = compress;
  auto r = compilation::compile_question_set(req, setup().resources);
  if (!r || !r->success || !r->pdf_path) {
    std::cerr << "compile_question_set failed\n";
    std::exit(1);
  }
  return *r->pdf_path;
}

bool g_deferred = true;

// From the click to the first page image on disk: drawn by the compile, as the page's command asks.
void run_click() {
  auto req = setup().req;
  req.compress_pdf = true;
  req.first_page_image = true;
  req.compress_later = g_deferred;
  auto r = compilation::compile_question_set(req, setup().resources);
  if (!r || !r->success || r->page_images.empty()) {
    std::cerr << "compile_question_set drew no page 1\n";
    std::exit(1);
  }
}

void run_bare() {
  auto cfg = latex::make_compiler_config(std::nullopt, setup().resources);
  util::ProcessSpec spec;
  spec.program = "lualatex";
  spec.args = latex::lualatex_arguments(setup().tex, setup().tex.parent_path());
  std::optional<std::string> user;
  if (const char* v = std::getenv("TEXINPUTS")) user = v;
  spec.env = {{"TEXINPUTS", latex::texinputs_value(user, *cfg.texmf_dir)}, {"max_print_line", "10000"}};
  spec.poll_interval = std::chrono::milliseconds(1);  // bare: the exit is seen at once
  auto r = util::run_process(spec);
  if (!r || !r->success()) {
    std::cerr << "bare lualatex failed\n";
    std::exit(1);
  }
}

// Both in one benchmark, alternating, so that machine load affects them alike.
void compile_vs_bare(benchmark::State& state, bool compress, std::vector<double>& programs, std::vector<double>& bares) {
  run_program(compress);  // writes the .tex file and warms the caches
  latex::wait_for_deferred_compressions();
  bool program_first = true;
  for (auto _ : state) {
    // The order alternates so that a warm or cold cache favours neither.
    auto t0 = std::chrono::steady_clock::now();
    program_first ? (void)run_program(compress) : run_bare();
    auto t1 = std::chrono::steady_clock::now();
    // Ghostscript, still running after the answer, must not slow the bare run down.
    state.PauseTiming();
    latex::wait_for_deferred_compressions();
    state.ResumeTiming();
    auto t1b = std::chrono::steady_clock::now();
    program_first ? run_bare() : (void)run_program(compress);
    auto t2 = std::chrono::steady_clock::now();
    state.PauseTiming();
    latex::wait_for_deferred_compressions();
    state.ResumeTiming();
    double first = std::chrono::duration<double>(t1 - t0).count();
    double second = std::chrono::duration<double>(t2 - t1b).count();
    programs.push_back(program_first ? first : second);
    bares.push_back(program_first ? second : first);
    program_first = !program_first;
  }
  state.counters["program_s"] = median(programs);
  state.counters["bare_lualatex_s"] = median(bares);
  state.counters["overhead_pct"] = 100.0 * (median(programs) - median(bares)) / median(bares);
}
void BM_CompileVsBareLualatex(benchmark::State& state) { compile_vs_bare(state, false, g_program, g_bare); }
BENCHMARK(BM_CompileVsBareLualatex)->Iterations(12)->Unit(benchmark::kMillisecond);
void BM_CompileCompressedVsBareLualatex(benchmark::State& state) {
  compile_vs_bare(state, true, g_compressed, g_compressed_bare);
}
BENCHMARK(BM_CompileCompressedVsBareLualatex)->Iterations(12)->Unit(benchmark::kMillisecond);

std::vector<double> g_click_inline, g_click_inline_bare;

// One series until its PDF is final: compile_question_set with the compression on, as the page runs
// it, and the compression it queued, both inside the measure; against the same bare run, alternating.
std::vector<double> g_final, g_final_bare;
// Whether a PDF is Ghostscript's (its producer), that is the compressed one.
bool written_by_ghostscript(const fs::path& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find("Ghostscript") != std::string::npos;
}
std::size_t g_final_smaller = 0;
void BM_SeriesUntilFinalPdfVsBareLualatex(benchmark::State& state) {
  run_program(true);
  latex::wait_for_deferred_compressions();
  bool program_first = true;
  for (auto _ : state) {
    auto program = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      const fs::path pdf = run_program(true);
      latex::wait_for_deferred_compressions();
      g_final.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      if (written_by_ghostscript(pdf)) ++g_final_smaller;
    };
    auto bare = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      run_bare();
      g_final_bare.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    };
    if (program_first) {
      program();
      bare();
    } else {
      bare();
      program();
    }
    program_first = !program_first;
  }
  state.counters["final_s"] = median(g_final);
  state.counters["bare_lualatex_s"] = median(g_final_bare);
}
BENCHMARK(BM_SeriesUntilFinalPdfVsBareLualatex)->Iterations(12)->Unit(benchmark::kMillisecond);

void click_vs_bare(benchmark::State& state, bool deferred, std::vector<double>& clicks, std::vector<double>& bares) {
  g_deferred = deferred;
  run_click();
  latex::wait_for_deferred_compressions();
  bool click_first = true;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    click_first ? run_click() : run_bare();
    auto t1 = std::chrono::steady_clock::now();
    // Ghostscript, still running after a click, must not slow the bare run down.
    state.PauseTiming();
    latex::wait_for_deferred_compressions();
    state.ResumeTiming();
    auto t1b = std::chrono::steady_clock::now();
    click_first ? run_bare() : run_click();
    auto t2 = std::chrono::steady_clock::now();
    state.PauseTiming();
    latex::wait_for_deferred_compressions();
    state.ResumeTiming();
    double first = std::chrono::duration<double>(t1 - t0).count();
    double second = std::chrono::duration<double>(t2 - t1b).count();
    clicks.push_back(click_first ? first : second);
    bares.push_back(click_first ? second : first);
    click_first = !click_first;
  }
  state.counters["click_s"] = median(clicks);
  state.counters["bare_lualatex_s"] = median(bares);
}

void BM_ClickToFirstImageVsBareLualatex(benchmark::State& state) { click_vs_bare(state, true, g_click, g_click_bare); }
BENCHMARK(BM_ClickToFirstImageVsBareLualatex)->Iterations(12)->Unit(benchmark::kMillisecond);

void BM_ClickCompressingBeforeTheAnswer(benchmark::State& state) {
  click_vs_bare(state, false, g_click_inline, g_click_inline_bare);
}
BENCHMARK(BM_ClickCompressingBeforeTheAnswer)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_bare.empty()) {
    double p = median(g_program), b = median(g_bare);
    std::cout << "compile_question_set, compression off " << p * 1000 << " ms, bare lualatex " << b * 1000
              << " ms (medians), ratio " << p / b << ", median of the pairs' ratios " << median_of_pairs(g_program, g_bare)
              << " (target <= 1.03), overhead " << 100.0 * (p - b) / b << " %\n";
  }
  if (!g_compressed.empty()) {
    double p = median(g_compressed), b = median(g_compressed_bare);
    std::cout << "compile_question_set, compression on (after the answer) " << p * 1000 << " ms, bare lualatex " << b * 1000
              << " ms (medians), ratio " << p / b << ", median of the pairs' ratios "
              << median_of_pairs(g_compressed, g_compressed_bare) << " (target <= 1.06)\n";
  }
  if (!g_click.empty()) {
    double c = median(g_click), b = median(g_click_bare);
    std::cout << "click to first page image (settings' defaults: compression on, after the answer) " << c * 1000
              << " ms, bare lualatex " << b * 1000 << " ms (medians), ratio " << c / b << ", median of the pairs' ratios "
              << median_of_pairs(g_click, g_click_bare) << " (target <= 1.10)\n";
  }
  if (!g_click_inline.empty()) {
    double c = median(g_click_inline), b = median(g_click_inline_bare);
    std::cout << "click to first page image (compression on, before the answer) " << c * 1000 << " ms, bare lualatex "
              << b * 1000 << " ms (medians), ratio " << c / b << ", median of the pairs' ratios "
              << median_of_pairs(g_click_inline, g_click_inline_bare) << "\n";
  }
  if (!g_final.empty()) {
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::cout << "one series until its PDF is final (compression on) " << median(g_final) * 1000 << " ms, bare lualatex "
              << median(g_final_bare) * 1000 << " ms (medians), median of the pairs' ratios "
              << median_of_pairs(g_final, g_final_bare) << ", " << g_final_smaller << " of " << g_final.size()
              << " final PDFs compressed, load " << load[0] << "\n";
  }
  return 0;
}
