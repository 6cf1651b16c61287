// Listing a bank of 2000 templates in 100 folders (5 levels x 20 themes), generated in a
// temporary folder.
//   cold: before each listing the files' pages are evicted from the page cache
//         (posix_fadvise DONTNEED on each file, after an fsync), so every read goes to the disk;
//         folder entries stay cached by the kernel.
//   warm: the same listing again and again.
// Also: the coloured multi-folder listing and a search over the same bank (warm).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/templates/templates.hpp"
#include "core/template_creator/parser/sty_parser.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"

namespace {

namespace fs = std::filesystem;
namespace tc = vz::template_creator;

// Owns the temporary folder: the constructor fills it and the destructor removes it. `files` holds
// the path of each template written, and its size is the count a listing of `root` has to return.
struct Bank {
  fs::path root;
  std::vector<fs::path> files;

  Bank() {
    // mkdtemp replaces the X's in place with the name it created, hence a mutable string whose
    // final content becomes `root`.
    std::string tmpl = (fs::temp_directory_path() / "vz-bench-templates-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    const char* levels[] = {"6eme", "5eme", "4eme", "3eme", "2nde"};
    // Runs on across folders instead of restarting in each, so the statements all differ: 5 levels
    // x 20 themes x 20 files give 0 to 1999.
    int n = 0;
    for (const char* level : levels) {
      for (int theme = 0; theme < 20; ++theme) {
        fs::path folder = root / level / ("Theme_" + std::to_string(theme));
        fs::create_directories(folder);
        for (int i = 0; i < 20; ++i, ++n) {
          auto t = tc::example_template("Theme " + std::to_string(theme));
          t.variables = tc::parse_variables("\\def\\a{1<=x<10 int}\n\\def\\b{2<=x<20 int x!=\\a}\n\\def\\c[rouge, vert]")
                            .variables;
          // Each statement carries "moyenne" in lower case, the word the search benchmark asks for
          // in capitals.
          t.statement = "Calculer $\\a + \\b$ pour la question " + std::to_string(n) + " (moyenne).";
          t.details = "On additionne.\nPuis on simplifie.";
          fs::path p = folder / ("modele_" + std::to_string(i) + ".sty");
          if (!vz::util::write_file_atomic(p, tc::write_sty_template(t))) std::abort();
          files.push_back(p);
        }
      }
    }
  }
  ~Bank() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Has to run with the timer paused. The fsync comes first because DONTNEED drops only clean
  // pages: freshly written ones would otherwise stay cached. A file that cannot be opened is
  // passed over.
  void evict() const {
    for (const auto& f : files) {
      int fd = ::open(f.c_str(), O_RDONLY);
      if (fd < 0) continue;
      ::fsync(fd);
      ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }
};

// Built on the first call and shared by the benchmarks after it, so the 2000 writes happen once,
// before a timed loop, and not at all when a filter leaves these benchmarks out.
Bank& bank() {
  static Bank b;
  return b;
}

// The library may call a benchmark function several times while it settles the iteration count;
// the flag keeps the logger lookup to the first call.
void quiet() {
  static bool done = false;
  if (!done) {
    vz::util::logger("va_vodaze::commands::templates::listing")->set_level(spdlog::level::err);
    done = true;
  }
}

void BM_ListTemplatesCold(benchmark::State& state) {
  quiet();
  const auto& b = bank();
  for (auto _ : state) {
    state.PauseTiming();
    b.evict();
    state.ResumeTiming();
    auto list = vz::templates::list_templates(b.root.native());
    // A listing that misses files would look fast, so the count is checked against what the bank
    // wrote.
    if (!list || list->size() != b.files.size()) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.files.size()));
}
// Fixed at 5 because the library otherwise repeats until enough timed work has built up, and the
// untimed eviction of 2000 files before each listing would stretch the run.
BENCHMARK(BM_ListTemplatesCold)->Unit(benchmark::kMillisecond)->Iterations(5);

// One listing is made and dropped before the loop, so the first timed one already finds the files
// in the page cache.
void BM_ListTemplatesWarm(benchmark::State& state) {
  quiet();
  const auto& b = bank();
  (void)vz::templates::list_templates(b.root.native());
  for (auto _ : state) {
    auto list = vz::templates::list_templates(b.root.native());
    if (!list || list->size() != b.files.size()) state.SkipWithError("listing failed");
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.files.size()));
}
BENCHMARK(BM_ListTemplatesWarm)->Unit(benchmark::kMillisecond);

void BM_ListTemplatesMultiWarm(benchmark::State& state) {
  quiet();
  const auto& b = bank();
  // The folders overlap on purpose of the load: the 400 files of 6eme (20 themes x 20) lie under
  // both.
  const std::vector<std::string> folders = {b.root.native(), (b.root / "6eme").native()};
  for (auto _ : state) benchmark::DoNotOptimize(vz::templates::list_templates_multi(folders));
}
BENCHMARK(BM_ListTemplatesMultiWarm)->Unit(benchmark::kMillisecond);

void BM_SearchTemplatesWarm(benchmark::State& state) {
  quiet();
  const auto& b = bank();
  const std::vector<std::string> folders = {b.root.native()};
  for (auto _ : state) benchmark::DoNotOptimize(vz::templates::search_templates(folders, "MOYENNE"));
}
BENCHMARK(BM_SearchTemplatesWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
