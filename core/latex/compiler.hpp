#pragma once
// The one place that runs LuaLaTeX: detection and compilation into an output folder (one or two
// passes, each with a time-out, the PDF judged by the announcement of the log). The shared font
// cache the compiles read is core/latex/font_cache; opening a PDF, core/latex/open_pdf.
//
//   auto cfg = vz::latex::make_compiler_config(lualatex_path_setting, app.resource_dir());
//   if (auto f = vz::latex::find_lualatex(cfg); !f) ...;
//   auto out = vz::latex::compile_latex(cfg, tex_path, tex_folder, /*two_pass=*/false);
//   if (!out) show(out.error().text());
//
// LuaLaTeX always runs with shell escape disabled, from an argument vector, with its standard
// input closed, in its own process group (killed as a group at the time-out), in the sandbox of
// core/latex/sandbox with a memory limit and a short environment. Our LaTeX packages
// (`texmf_dir`) are appended to the child's TEXINPUTS after the user's own trees.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/latex/run_folder.hpp"

namespace vz::latex {

inline constexpr std::chrono::seconds kDefaultCompileTimeout{300};

struct LatexCompilerConfig {
  std::optional<std::filesystem::path> program;  // none: "lualatex" through PATH
  std::chrono::nanoseconds timeout = kDefaultCompileTimeout;
  // Folder of our LaTeX packages, searched after the user's TEXINPUTS trees; none: left alone.
  std::optional<std::filesystem::path> texmf_dir;
  // Further folders the run may read (compile_read_roots: the image folders, the model's own folder). Each pass runs
  // in a sandbox (core/latex/sandbox.hpp) that reads only the system and TeX trees, these roots,
  // the source's folder and the output folder, and writes only the output folder and TeX's caches.
  std::vector<std::filesystem::path> read_roots{};
  // Files the run may read alone (the pictures, the model): each only when it is a regular file.
  std::vector<std::filesystem::path> read_files{};
  // Folders that lead the child's TEXINPUTS, before the user's trees and ours (compile_read_roots: the
  // model's own folder, the folders of the templates its questions come from): a file named relative
  // to the model is found as LuaLaTeX run beside the model finds it.
  std::vector<std::filesystem::path> search_folders{};
  // The disk the run's private folder may take (core/latex/run_folder): beyond, the run is stopped.
  std::uint64_t run_folder_budget = kRunFolderBudget;
  // When set and true, the running pass is ended at once (its process group killed) and the compile
  // fails with kStoppedMessage: a batch asked to stop leaves no LuaLaTeX running.
  const std::atomic<bool>* stop = nullptr;
  // Our trusted font documents (warm_font_cache, add_fonts_to_shared_cache) run at idle priority;
  // false: at the caller's (the tests of a busy machine, where an idle child may wait minutes).
  bool idle_font_documents = true;
};

inline constexpr std::string_view kStoppedMessage = "Compilation arrêtée à la demande";

// `program` absent when the user's path is absent, empty or exactly "lualatex"; `texmf_dir` =
// resource_dir/"texmf" when that folder exists.
LatexCompilerConfig make_compiler_config(const std::optional<std::string>& lualatex_path,
                                         const std::filesystem::path& resource_dir,
                                         std::chrono::nanoseconds timeout = kDefaultCompileTimeout);

struct LatexCompileOutput {
  std::filesystem::path pdf_path;
  std::vector<std::string> warnings;
  std::chrono::nanoseconds duration{0};
  bool two_pass = false;
  // The fonts the run had to build in its private cache (the shared one lacked them), by name; the
  // compile hands them to learn_fonts_later.
  std::vector<std::string> built_fonts;
  // The run found no font names database to start from and built its own (a first compile on this
  // account, before the warm-up has filled the shared cache).
  bool built_names = false;
};

// Whether a compile's duration tells how long the next one will take: not when the run built its
// font names database or fonts of its own (a first compile, a font the shared cache learns after
// it), which a later compile finds made. The one rule for what enters the expected duration the
// screens show (CompileResult::duration_untypical, core/latex/compile_result.hpp).
bool duration_is_typical(const LatexCompileOutput& out);

struct LatexCompileError {
  // ProgramRefused: the configured program is not named "lualatex" (path: the program).
  // OutputRefused: the PDF or the log is a link, not a regular file or too large (path: the file,
  // message: the French text of core/util/child_output); the file is removed.
  enum class Kind { NotFound, SourceMissing, OutputDirMissing, Compilation, Io, PdfNotGenerated, ProgramRefused,
                    OutputRefused };
  Kind kind = Kind::Io;
  std::filesystem::path path;  // SourceMissing, OutputDirMissing, PdfNotGenerated, NotFound (the program); Compilation: `file`
  std::string message;         // Compilation: the message; Io: the system's text
  std::optional<std::filesystem::path> log;  // Compilation only

  // The French text shown to the user.
  std::string text() const;

  // NotFound names the program that did not answer (empty: "lualatex" through PATH).
  static LatexCompileError not_found(const std::optional<std::filesystem::path>& program = std::nullopt) {
    return {Kind::NotFound, program.value_or(std::filesystem::path()), {}, {}};
  }
  static LatexCompileError io(std::string system_text) { return {Kind::Io, {}, std::move(system_text), {}}; }
};

// A LuaLaTeX program that a setting, a command or a remote client names: empty or blank (the
// "lualatex" of PATH) or a path whose file name is exactly "lualatex". Anything else is refused
// with "Programme refuse : seul un executable nomme lualatex est accepte (<path>)": a path saved in
// the settings must never start another program. find_lualatex and compile_latex apply it to
// `program` before running anything (error kind ProgramRefused, same text), so every caller is
// covered; callers that want to refuse a value early call it themselves.
std::expected<void, std::string> check_lualatex_program(std::string_view path);

// Succeeds when the program runs "--version" to a zero exit code; otherwise NotFound
// (ProgramRefused when the program is not named "lualatex").
std::expected<void, LatexCompileError> find_lualatex(const LatexCompilerConfig& config);

// Compiles `source` into `output_dir` (starting the font warm-up on the side when it has not run
// yet: warm_font_cache_in_background): the passes run in a fresh private folder (core/latex/run_folder)
// where the auxiliary files of a second pass stay; only the log and, once complete, the PDF (named
// after the source's stem) are copied out, each read as a child's output (core/util/child_output: a
// link, a pipe or a huge file is refused, OutputRefused). No file of the output folder is read by
// the child as its own auxiliary file, and nothing it leaves (a link, an .aux) outlives the run.
// The child may use kChildMemoryLimit bytes: beyond, the compile fails with "Mémoire insuffisante :
// ..." (Compilation) and no PDF. It receives only the environment of child_environment_allowlist().
// No file it writes may pass kChildFileSizeLimit, nor its run folder `run_folder_budget` bytes: a
// document that writes more is stopped and the compile fails (Compilation, "Fichier trop gros : ..."
// or "Espace disque dépassé : ..."), whatever its log says.
// A pass ended by a limit (the time-out, the memory, the disk budget, the size of one file) or by a
// stop ends the compile: no second pass runs after it.
// The child gets a locale that exists (util::child_locale_environment). A pass that fails without a
// log, or whose log names no "!" error, is reported with LuaLaTeX's own last lines (standard error,
// then standard output) after its exit code.
std::expected<LatexCompileOutput, LatexCompileError> compile_latex(const LatexCompilerConfig& config,
                                                                   const std::filesystem::path& source,
                                                                   const std::filesystem::path& output_dir,
                                                                   bool two_pass);

// The settings' "Tester": find_lualatex, then a real one-line document compiled in a private folder,
// so that a LuaLaTeX which answers "--version" but cannot compile (a locale it refuses, a broken
// installation) is not reported as working. The error is the compile's own (LuaLaTeX's words
// when it wrote no log).
std::expected<void, LatexCompileError> check_lualatex_compiles(const LatexCompilerConfig& config);

// ---- pieces exposed for the callers and the tests

// The announced size of "Output written on <...>.pdf (<n> pages, <size> bytes)" in a log. The
// announcement may be wrapped over several lines by TeX (lines of max_print_line characters).
std::optional<std::uint64_t> announced_pdf_size(std::string_view log);
// The child's TEXINPUTS: the search folders (each as it is, its subfolders reached by the names that
// say them; a folder whose name holds a path separator of kpathsea is left out), then the user's
// value (or empty), then our folder searched recursively (none: left out), then the default trees.
std::string texinputs_value(const std::optional<std::string>& user_value,
                            const std::optional<std::filesystem::path>& texmf_dir,
                            const std::vector<std::filesystem::path>& search_folders = {});
// The argument vector after the program name.
std::vector<std::string> lualatex_arguments(const std::filesystem::path& source, const std::filesystem::path& output_dir);
// Log formats: a path between double quotes with '\\' and '"' escaped; a duration in its largest unit.
std::string quoted_path(const std::filesystem::path& p);
std::string format_duration(std::chrono::nanoseconds d);
// "output" when the source has no file name, else the name without its last extension.
std::string compile_stem(const std::filesystem::path& source);

}  // namespace vz::latex
