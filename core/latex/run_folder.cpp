// The run folders of LuaLaTeX and the seeding of their private font cache.
#include "core/latex/run_folder.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"
#include "core/util/stale_temporaries.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {

// A run lasts at most the compile time-out (300 s by default): a run folder without a lock (made by
// an earlier version of the program) untouched for ten minutes belongs to a program that was killed.
constexpr auto kUnheldAfter = std::chrono::minutes(10);
// The names database of a machine with many fonts stays far below this.
constexpr std::uint64_t kMaxNamesFile = std::uint64_t{64} << 20;

// luaotfload's layout beneath a cache tree T of TEXMFCACHE: T/luatex-cache/generic/names.
fs::path names_beneath(const fs::path& tree) { return tree / "luatex-cache" / "generic" / "names"; }

// Copies the shared names database into the run's cache: regular files only, read as a child's
// output would be (the shared cache is ours, but it is a folder of the user's disk all the same).
// Returns whether a names database was copied.
bool seed_names(const fs::path& private_cache) {
  bool seeded = false;
  const fs::path from = shared_font_names_folder();
  const fs::path to = names_beneath(private_cache);
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (name.starts_with("luaotfload-")) names.push_back(std::move(name));
  }
  // luaotfload reads the compiled form (.luc) before the text one: the text copy is left out.
  auto compiled = [&](std::string name) {
    const auto at = name.find(".lua");
    if (at == std::string::npos) return false;
    name.replace(at, 4, ".luc");
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const auto& name : names) {
    if (compiled(name)) continue;
    auto bytes = util::read_child_output(from / name, kMaxNamesFile);
    if (!bytes) continue;
    fs::create_directories(to, ec);
    // The run's folder is thrown away after use: no sync, and never over what lies there.
    auto w = util::create_file_atomic(to / name, *bytes, {.mode = 0600, .durable = false});
    if (!w || !*w)
      util::logger(log_target::kLatexCompiler)->warn("Copie du cache des polices impossible : {}", w ? "le fichier existe deja" : w.error());
    else if (name.starts_with("luaotfload-names"))
      seeded = true;
  }
  return seeded;
}

// The regular files beneath `root`, as paths relative to it (links and other kinds left out).
std::vector<fs::path> regular_files_beneath(const fs::path& root) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code sec;
    if (it->symlink_status(sec).type() == fs::file_type::regular) files.push_back(it->path().lexically_relative(root));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Where luaotfload keeps the caches of the fonts it loaded, beneath a cache tree.
fs::path fonts_beneath(const fs::path& tree) { return tree / "luatex-cache" / "generic" / "fonts" / "otl"; }

}  // namespace

bool valid_font_name(std::string_view name) {
  if (name.empty() || name.size() > 100) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(name.front())) return false;
  for (char c : name)
    if (!alnum(c) && c != '-' && c != '_') return false;
  return true;
}

fs::path runs_root() { return tex_cache_folder().parent_path() / "runs"; }

fs::path shared_font_names_folder() { return names_beneath(tex_cache_folder() / "luatex-cache"); }

std::expected<RunFolder, std::string> RunFolder::create() {
  const fs::path root = runs_root();
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier de compilation : " + ec.message());
  remove_abandoned_runs();
  auto held = util::HeldFolder::create(root, "run-");
  if (!held) return std::unexpected("Impossible de créer le dossier de compilation : " + held.error());
  RunFolder run{std::move(*held)};
  fs::create_directories(run.cache(), ec);
  if (ec) return std::unexpected("Impossible de créer le dossier de compilation : " + ec.message());
  run.seeded_names_ = seed_names(run.cache());
  return run;
}

std::expected<std::size_t, std::string> publish_to_shared_cache(std::span<const RunFolder* const> runs) {
  const fs::path to = shared_font_names_folder().parent_path();
  // Each file once, from the first run that wrote it.
  std::vector<std::pair<fs::path, fs::path>> files;  // (the run's tree, the file beneath it)
  std::set<fs::path> seen;
  for (const RunFolder* run : runs) {
    const fs::path from = run->cache() / "luatex-cache" / "generic";
    for (auto& rel : regular_files_beneath(from))
      if (seen.insert(rel).second) files.emplace_back(from, std::move(rel));
  }
  // The names database last: a run that finds it there finds the fonts it names already cached,
  // those of every run published together.
  std::stable_partition(files.begin(), files.end(), [](const auto& f) { return *f.second.begin() != "names"; });
  std::size_t published = 0;
  for (const auto& [from, rel] : files) {
    auto bytes = util::read_child_output(from / rel, kMaxNamesFile);
    if (!bytes) continue;
    if (auto there = util::read_child_output(to / rel, kMaxNamesFile); there && *there == *bytes) continue;
    std::error_code ec;
    fs::create_directories((to / rel).parent_path(), ec);
    if (auto w = util::write_file_atomic(to / rel, *bytes); !w) return std::unexpected(w.error());
    ++published;
  }
  return published;
}

RunFolder::RunFolder(RunFolder&& other) noexcept
    : held_(std::move(other.held_)), path_(std::move(other.path_)), seeded_names_(other.seeded_names_) {
  other.path_.clear();
}

std::size_t remove_abandoned_runs() {
  const std::size_t n = util::remove_abandoned_folders(runs_root(), "run-", kUnheldAfter);
  if (n) util::logger(log_target::kLatexCompiler)->info("Dossiers de compilation abandonnés supprimés : {}", n);
  return n;
}

RunFolder::~RunFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);  // links are removed, never followed
  if (ec) util::logger(log_target::kLatexCompiler)->warn("Impossible de supprimer le dossier de compilation {}: {}", path_.native(), ec.message());
}

std::vector<std::string> RunFolder::built_fonts() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(fonts_beneath(cache()), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->symlink_status(sec).type() != fs::file_type::regular) continue;
    const std::string file = it->path().filename().native();
    if (!file.ends_with(".luc")) continue;
    std::string name = file.substr(0, file.size() - 4);
    if (valid_font_name(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::pair<std::string, std::string>> RunFolder::cache_environment() const {
  const fs::path shared = tex_cache_folder();
  return {{"TEXMFVAR", shared.native()}, {"TEXMFCACHE", cache().native() + ":" + (shared / "luatex-cache").native()}};
}

bool RunFolder::within_budget(std::uint64_t budget) const {
  std::uint64_t used = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(path_, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    used += std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_blocks) * 512, 4096);
    if (used > budget) return false;
  }
  return true;
}

}  // namespace vz::latex
