// Wall time of compile_question_set (base model, 3 questions, no compression) against bare
// lualatex run on the very .tex file that the command wrote, with the same arguments and the
// same TEXINPUTS, interleaved in one run. The overhead ratio is printed at the end. Then the click
// to the first page image as the generator's screen asks for it (compile_question_set with the
// PDF compression on, then convert_pdf_to_png) against the same bare run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "app/commands/compilation/compilation.hpp"
#include "app/commands/compilation/pdf.hpp"
#include "core/latex/compiler.hpp"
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
    for (int i = 1; i <= 3; ++i)
      req.question_set.questions.push_back({"Theme", "Calculer $\\dfrac{1}{2}+\\dfrac{" + std::to_string(i) + "}{3}$.",
                                            "$\\dfrac{5}{6}$", "On reduit au meme denominateur.", "", std::nullopt});
    req.generated_base = base.native();
    req.template_path = (resources / "templates" / "modele_ZR.tex").native();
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

double g_program = 0, g_bare = 0;
int g_program_n = 0, g_bare_n = 0;
double g_click = 0, g_click_bare = 0;
int g_click_n = 0;

std::string run_program(bool compress = false) {
  auto req = setup().req;
  req.compress_pdf = compress;
  auto r = compilation::compile_question_set(req, setup().resources);
  if (!r || !r->success || !r->pdf_path) {
    std::cerr << "compile_question_set failed\n";
    std::exit(1);
  }
  return *r->pdf_path;
}

// From the click to the first page image on disk.
void run_click() {
  auto pages = compilation::convert_pdf_to_png(run_program(true), std::nullopt, std::nullopt);
  if (!pages || !pages->success || pages->images.empty()) {
    std::cerr << "convert_pdf_to_png failed\n";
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
void BM_CompileVsBareLualatex(benchmark::State& state) {
  run_program();  // writes the .tex file and warms the caches
  bool program_first = true;
  for (auto _ : state) {
    // The order alternates so that a warm or cold cache favours neither.
    auto t0 = std::chrono::steady_clock::now();
    program_first ? (void)run_program() : run_bare();
    auto t1 = std::chrono::steady_clock::now();
    program_first ? run_bare() : (void)run_program();
    auto t2 = std::chrono::steady_clock::now();
    double first = std::chrono::duration<double>(t1 - t0).count();
    double second = std::chrono::duration<double>(t2 - t1).count();
    g_program += program_first ? first : second;
    g_bare += program_first ? second : first;
    program_first = !program_first;
    ++g_program_n;
    ++g_bare_n;
  }
  state.counters["program_s"] = g_program / g_program_n;
  state.counters["bare_lualatex_s"] = g_bare / g_bare_n;
  state.counters["overhead_pct"] = 100.0 * (g_program - g_bare) / g_bare;
}
BENCHMARK(BM_CompileVsBareLualatex)->Iterations(12)->Unit(benchmark::kMillisecond);

void BM_ClickToFirstImageVsBareLualatex(benchmark::State& state) {
  run_click();
  bool click_first = true;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    click_first ? run_click() : run_bare();
    auto t1 = std::chrono::steady_clock::now();
    click_first ? run_bare() : run_click();
    auto t2 = std::chrono::steady_clock::now();
    double first = std::chrono::duration<double>(t1 - t0).count();
    double second = std::chrono::duration<double>(t2 - t1).count();
    g_click += click_first ? first : second;
    g_click_bare += click_first ? second : first;
    click_first = !click_first;
    ++g_click_n;
  }
  state.counters["click_s"] = g_click / g_click_n;
  state.counters["bare_lualatex_s"] = g_click_bare / g_click_n;
}
BENCHMARK(BM_ClickToFirstImageVsBareLualatex)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_bare_n) {
    double p = g_program / g_program_n, b = g_bare / g_bare_n;
    std::cout << "compile_question_set " << p * 1000 << " ms, bare lualatex " << b * 1000 << " ms, ratio "
              << p / b << " (target <= 1.02), overhead " << 100.0 * (p - b) / b << " %\n";
  }
  if (g_click_n) {
    double c = g_click / g_click_n, b = g_click_bare / g_click_n;
    std::cout << "click to first page image " << c * 1000 << " ms, bare lualatex " << b * 1000 << " ms, ratio " << c / b
              << " (target <= 1.15)\n";
  }
  return 0;
}
