// Drawing versions of the fixture templates, and reading and writing template files.
#include <fstream>
#include <sstream>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "core/template_creator/parser/sty_parser.hpp"
#include "core/template_creator/version_maker.hpp"
#include "core/util/log.hpp"

namespace tc = vz::template_creator;

namespace {

// Read in binary so the parser gets the file's bytes unchanged, line ends included.
std::string fixture(const char* rel) {
  std::ifstream in(std::string(VZ_SOURCE_DIR) + "/tests/fixtures/templates/" + rel, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return s;
}

// A fixture that does not parse ends the whole run through abort, so the benchmarks start from a
// valid template.
tc::StyTemplate load(const char* rel) {
  auto t = tc::parse_sty_template(fixture(rel));
  if (!t) std::abort();
  return *t;
}

// 10000 versions of one template in one call.
void BM_MakeVersions10000(benchmark::State& state, const char* rel) {
  tc::StyTemplate t = load(rel);
  t.version_count = 10000;
  // Built once from a fixed seed, outside the timed loop, so setting up the generator is not part
  // of the figures.
  vz::util::SeededRandom rng(1);
  std::uint32_t collisions = 0;
  for (auto _ : state) {
    auto r = tc::make_versions(t, rng);
    if (!r) state.SkipWithError(r.error().c_str());
    else collisions = r->collisions;
    benchmark::DoNotOptimize(r);
  }
  // Holds the count of the last successful iteration, not a sum over the run.
  state.counters["collisions"] = collisions;
  // kIsRate divides the total by the run's measured time: 3 iterations make 30000 versions, which
  // over 0.1 s shows as 300000 versions/s.
  state.counters["versions/s"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_MakeVersions10000, multiplication, "6eme/Nombres_entiers/multiplication.sty")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakeVersions10000, decomposition, "3eme/Arithmetique/decomposition.sty")
    ->Unit(benchmark::kMillisecond);

void BM_ParseWrite(benchmark::State& state) {
  // Read once before the loop, so only parsing and writing are timed, not the disk.
  std::string text = fixture("4eme/Calcul_litteral/developpement.sty");
  for (auto _ : state) {
    auto t = tc::parse_sty_template(text);
    benchmark::DoNotOptimize(tc::write_sty_template(*t));
  }
}
BENCHMARK(BM_ParseWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written by hand instead of BENCHMARK_MAIN because the loggers have to be silenced before the
// first benchmark runs.
int main(int argc, char** argv) {
  // Templates with few value sets log one warning per repeated version: keep them off the figures.
  for (auto target : {"da_dodizorir::template_creator::version_maker",
                      "da_dodizorir::template_creator::generators::exo_number",
                      "da_dodizorir::template_creator::generators::arithmetic_number"})
    vz::util::logger(target)->set_level(spdlog::level::off);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
