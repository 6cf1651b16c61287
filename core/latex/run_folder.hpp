#pragma once
// The private folder of one LuaLaTeX run, and the font cache its child sees.
//
//   auto run = vz::latex::RunFolder::create();          // $XDG_CACHE_HOME/vi-zaravu/runs/run-XXXXXX
//   if (!run) return fail(run.error());
//   spec.args = lualatex_arguments(source, run->path());   // output, aux files, second pass: all here
//   spec.env = run->cache_environment();                  // TEXMFVAR, TEXMFCACHE (private, then shared)
//   ... copy <stem>.pdf and <stem>.log out through core/util/child_output ...
//   // the folder and everything in it (links removed, never followed) go with `run`
//
// A statement runs Lua with the rights of the run: whatever it leaves (an .aux of another job, a
// link to a private file, a named pipe where the PDF goes, a planted .lua font cache) stays in the
// run's folder and is removed with it. Nothing in the workspace is written by the child: the
// driver copies the PDF and the log out, after checking them.
//
// Font cache: luaotfload reads the cache trees of TEXMFCACHE in order and writes only the first
// writable one. A child gets its own writable cache (<run>/cache) first, then the shared cache of
// the program (tex_cache_folder()/luatex-cache), which it may only read. luaotfload reads its
// font names database only from the writable tree, so each run starts with a plain copy of the
// shared database (no sync: the folder is thrown away; never a link, which would let the child
// write the shared file). A font the run had to build lands in its private tree: built_fonts()
// names them, and a trusted warm-up loads them by name into the shared cache; nothing a compile's
// child wrote is ever copied there.
// The shared cache is filled by trusted documents of ours only (warm_font_cache,
// core/latex/font_cache.hpp), which run in a run folder like any compile and whose private cache is
// then published into the shared one (publish_to_shared_cache). luaotfload writes its files in
// place (removed, then written), so a run reading a cache being written could load half a file: the
// shared files are only ever replaced whole, by an atomic rename, and a compile running meanwhile
// sees each one before or after, never in between.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/stale_temporaries.hpp"

namespace vz::latex {

// The disk a run folder may take (kRunFolderBudget bytes): a compile needs a few MB.
inline constexpr std::uint64_t kRunFolderBudget = std::uint64_t{512} << 20;

// Where the run folders are made: $XDG_CACHE_HOME/vi-zaravu/runs (beside tex_cache_folder()).
std::filesystem::path runs_root();

class RunFolder {
 public:
  // A fresh folder (mode 0700) under runs_root(), held by this process for its life (a lock beside it,
  // util::HeldFolder), its private cache seeded with the shared font names database. Run folders
  // that a killed program left behind are removed first (remove_abandoned_runs).
  // Error: "Impossible de créer le dossier de compilation : <system text>".
  static std::expected<RunFolder, std::string> create();

  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&&) = delete;
  RunFolder(const RunFolder&) = delete;
  ~RunFolder();

  const std::filesystem::path& path() const { return path_; }
  // The private writable font cache, first in the child's TEXMFCACHE.
  std::filesystem::path cache() const { return path_ / "cache"; }
  // TEXMFVAR (the shared TeX cache tree, read-only to the child) and TEXMFCACHE "<cache()>:<shared>".
  std::vector<std::pair<std::string, std::string>> cache_environment() const;
  // The fonts whose cache the run built in its private tree (luaotfload's names, from the file
  // names of <cache()>/luatex-cache/generic/fonts/otl), sorted: untrusted text, so only the regular
  // files whose names pass valid_font_name are listed.
  std::vector<std::string> built_fonts() const;
  // Whether what lies in the folder takes at most `budget` bytes of disk (every entry counts at least
  // one block, links are not followed): a run that writes more is stopped (ProcessSpec::watch).
  bool within_budget(std::uint64_t budget) const;
  // Whether the private cache was seeded with a font names database: without one (the shared cache
  // is empty, a first run on this account), luaotfload builds the database itself during the run.
  bool seeded_names() const { return seeded_names_; }

 private:
  explicit RunFolder(util::HeldFolder held) : held_(std::move(held)), path_(held_.path()) {}
  util::HeldFolder held_;  // released after the destructor removed the folder
  std::filesystem::path path_;
  bool seeded_names_ = false;
};

// Removes the run folders beneath runs_root() that no live process holds (a killed compile's or
// warm-up's), whichever instance of the program made them; a live run's folder stays. Returns how
// many went. Called at start-up and before each run folder is made.
std::size_t remove_abandoned_runs();

// Copies what trusted runs of ours wrote in their private caches (names database, font caches: the
// regular files beneath <cache()>/luatex-cache/generic; a file several of them wrote is taken from
// the first) into the shared cache, each file that is new or differs replaced whole by an atomic
// write (a unique temporary, synced, renamed), the font caches of all of them before the names
// database: a compile that finds the names finds every one of their fonts. Returns how many files
// were published; the error is the first file that could not be written (the ones before it stay,
// each complete).
std::expected<std::size_t, std::string> publish_to_shared_cache(std::span<const RunFolder* const> runs);

// A font cache name as luaotfload writes it and as a trusted warm-up may load it with
// "\font\f={file:<name>}": 1 to 100 characters of a-z, 0-9, '-' and '_', starting with a letter or a
// digit (no brace, backslash, dot, space or slash can reach the warm-up's TeX text).
bool valid_font_name(std::string_view name);

// The shared font cache luaotfload keeps its font names database and font caches in (beneath
// tex_cache_folder()/luatex-cache).
std::filesystem::path shared_font_names_folder();

}  // namespace vz::latex
