#pragma once
// The sandboxes of the LuaLaTeX and Ghostscript children (core/util/sandbox). Templates, models
// and questions come from other teachers: LuaLaTeX runs their Lua with the user's rights, even
// with shell escape disabled, so its file access is fenced in.
//
//   LuaLaTeX reads beneath the system trees (/usr, /etc, /opt, ...), the TeX trees kpsewhich names
//   (TEXMF trees, TEXMFVAR, TEXMFCONFIG, TEXMFCACHE, OSFONTDIR), the user's font folders, the
//   installation of a LuaLaTeX given by path, our texmf folder, the source's folder, the output
//   folder and the caller's extra roots (workspace, image folders); it writes beneath its run folder
//   only (core/latex/run_folder), and our warm-up document also beneath the luatex-cache folder of
//   the program's own TeX cache. The child's TEXMFVAR and
//   TEXMFCACHE are that cache (tex_cache_folder), never the user's ~/.texlive*/texmf-var: a document
//   cannot plant packages that the user's own TeX runs would load.
//   Ghostscript reads beneath the system trees and the source's folder; it writes beneath the
//   destination's folder and its own temporary folder.
//
// No TeX tree that is "/" or holds the home folder is opened (Debian's SELFAUTOPARENT is "/"): the
// rest of the home folder stays out of reach.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/util/process.hpp"
#include "core/util/sandbox.hpp"

namespace vz::latex {

struct LatexCompilerConfig;

// The program's TeX cache, TEXMFVAR and TEXMFCACHE of every LuaLaTeX child and of kpsewhich:
// $XDG_CACHE_HOME/vi-zaravu/texmf-var (~/.cache/vi-zaravu/texmf-var without XDG_CACHE_HOME).
std::filesystem::path tex_cache_folder();
// The two variables, for kpsewhich and the warm-up document: TEXMFVAR the cache, TEXMFCACHE its
// luatex-cache folder (the shared font cache). A compile's child gets RunFolder::cache_environment().
std::vector<std::pair<std::string, std::string>> tex_cache_environment();

// Folders read by every sandboxed TeX or Ghostscript run.
std::vector<std::filesystem::path> system_read_roots();

// The TeX trees of the installation that `program` (none: "lualatex" through PATH) belongs to,
// asked once per program from its kpsewhich.
struct TexTrees {
  std::vector<std::filesystem::path> read;
  std::vector<std::filesystem::path> write;
};
TexTrees tex_trees(const std::optional<std::filesystem::path>& program);

// Whether a folder may be opened as a read root found by us: not "/", not the home folder or one
// of its ancestors.
bool acceptable_found_root(const std::filesystem::path& root);

// The sandbox of one LuaLaTeX pass writing into `run_dir`; the shared font cache is writable only to
// our warm-up document.
util::Sandbox lualatex_sandbox(const LatexCompilerConfig& config, const std::filesystem::path& source,
                               const std::filesystem::path& run_dir, bool shared_cache_writable = false);

// The inherited environment variables a LuaLaTeX or Ghostscript child receives
// (util::ProcessSpec::env_allow), each named exactly: what TeX, kpathsea, fontconfig and
// Ghostscript read (PATH, HOME, the TEXMF trees, the search paths such as TEXINPUTS or LUAINPUTS,
// the XDG folders, ...), never the program's keys and tokens, and nothing that merely looks like
// one of these names (TEXT_API_TOKEN, SECRET_INPUTS, MKTEX_*, KPATHSEA_*, SELFAUTO_*).
const std::vector<std::string>& child_environment_allowlist();

// The address space a LuaLaTeX or Ghostscript child may use (2 GiB; a compile needs a few hundred MB).
inline constexpr std::uint64_t kChildMemoryLimit = std::uint64_t{2} << 30;
// The size one file written by a child may reach (RLIMIT_FSIZE; a series' PDF is a few MB): the
// write past it ends the child with SIGXFSZ.
inline constexpr std::uint64_t kChildFileSizeLimit = std::uint64_t{256} << 20;

// Every limit of a child that runs outside input (LuaLaTeX, kpsewhich, Ghostscript, the page
// drawer): the environment of child_environment_allowlist(), the locale of util::child_locale_environment(), the
// memory limit and the file-size limit. The sandbox and the time-out stay the caller's.
void limit_child(util::ProcessSpec& spec);
// "Fichier trop gros : le document a écrit un fichier de plus de 256 Mo, la compilation a été arrêtée"
std::string file_size_message();

// The sandbox of one Ghostscript run.
util::Sandbox ghostscript_sandbox(const std::filesystem::path& source, const std::filesystem::path& destination_dir,
                                  const std::filesystem::path& temp_dir);

// What one compile may read and find beyond what every LuaLaTeX run reads (the system and TeX trees,
// our texmf, the source's folder and the output folder, that is the series' own files). The one rule
// of every compile path (series, template preview, class tests, batches, workshop):
//   - a picture path (icon, sticker, calculator) is read as the one regular file it names: a folder
//     there gives nothing ("/" or the home folder named as a picture opens nothing);
//   - a model file is read alone, and its folder (with what lies beneath it) too wherever it lies,
//     unless that folder is "/", the home folder or one of its ancestors: a teacher's own model
//     reads the header, the package and the logo beside it, also when it was imported from elsewhere;
//   - a template file (the template previewed, the templates a series' questions come from) is read
//     alone, and its folder too when that folder lies beneath the workspace or in one of the folders
//     the settings name, or when the template is named there (no ".." in its path) through a link
//     the teacher put there (a templates subfolder linked to a synchronised folder), and the folder
//     it lies in is neither "/" nor the home folder nor one of its ancestors;
//   - each of the settings' image folders unless it is "/", the home folder or one of its ancestors.
// The folders of the models, then those of the templates, are also `search`: they lead the child's
// TEXINPUTS (LatexCompilerConfig::search_folders), so that \input{entete}, \usepackage{macollege},
// \includegraphics{logo} or \input{commun/pied} resolve as they do for LuaLaTeX run beside the model.
// Empty and relative texts are left out. Links are resolved before the folders are compared, so a
// link in the workspace to the home folder opens nothing more. The workspace as a whole is no read root.
//
//   CompileReads reads = compile_read_roots({.pictures = {icon, sticker}, .own_files = {model},
//                                            .template_files = {sty}, .image_folders = images,
//                                            .workspace = root, .named_folders = named});
//   config.read_roots = reads.folders;  config.read_files = reads.files;  config.search_folders = reads.search;
struct CompileReadRequest {
  std::vector<std::optional<std::string>> pictures{};
  std::vector<std::optional<std::string>> own_files{};       // models
  std::vector<std::filesystem::path> image_folders{};
  std::optional<std::filesystem::path> workspace{};          // a template beneath it opens its folder
  std::vector<std::filesystem::path> named_folders{};        // a template in one of them (or beneath) too
  std::vector<std::optional<std::string>> template_files{};  // templates
};
struct CompileReads {
  std::vector<std::filesystem::path> folders;  // LatexCompilerConfig::read_roots
  std::vector<std::filesystem::path> files;    // LatexCompilerConfig::read_files (regular files only)
  std::vector<std::filesystem::path> search;   // LatexCompilerConfig::search_folders
  bool operator==(const CompileReads&) const = default;
};
CompileReads compile_read_roots(const CompileReadRequest& request);

}  // namespace vz::latex
