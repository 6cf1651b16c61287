#include "core/latex/compiler.hpp"
#include "core/json/writer.hpp"
#include "core/util/probe_cache.hpp"
#include "core/latex/diagnostics.hpp"
#include "core/latex/font_cache.hpp"
#include "core/latex/lualatex_pass.hpp"
#include "core/latex/run_folder.hpp"
#include "core/latex/sandbox.hpp"
#include "core/latex/text.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/locale.hpp"
#include "core/util/log.hpp"
#include "core/util/process.hpp"
#include "core/util/program_end.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"
#include "core/util/log_targets.hpp"

namespace vz::latex {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kNotFoundPrefix = "Programme introuvable: ";
// Wide enough that TeX never wraps the lines of the log (its default is 79 characters).
constexpr std::string_view kMaxPrintLine = "10000";

auto log() { return util::logger(log_target::kLatexCompiler); }

std::string path_text(const fs::path& p) { return util::utf8_lossy(p.native()); }

// An output the child left that the program must not read (a link, a pipe, a huge file): removed, so
// that no later step follows it, and the compile fails.
LatexCompileError refused_output(const fs::path& p, std::string text) {
  std::error_code ec;
  fs::remove(p, ec);
  return LatexCompileError{LatexCompileError::Kind::OutputRefused, p, std::move(text), std::nullopt};
}

}  // namespace

namespace detail {

std::string program_text(const LatexCompilerConfig& c) {
  return c.program ? c.program->native() : std::string("lualatex");
}

util::ProcessSpec pass_spec(const LatexCompilerConfig& c, const fs::path& source, const fs::path& run_dir,
                            std::vector<std::pair<std::string, std::string>> cache_env, bool shared_cache_writable) {
  util::ProcessSpec spec;
  spec.program = program_text(c);
  if (c.texmf_dir || !c.search_folders.empty()) {
    std::optional<std::string> user;
    if (const char* v = std::getenv("TEXINPUTS")) user = v;
    spec.env.emplace_back("TEXINPUTS", texinputs_value(user, c.texmf_dir, c.search_folders));
  }
  spec.env.emplace_back("max_print_line", std::string(kMaxPrintLine));
  for (auto& kv : cache_env) spec.env.push_back(std::move(kv));
  limit_child(spec);
  spec.stop = c.stop;
  spec.args = lualatex_arguments(source, run_dir);
  spec.cwd = run_dir;
  spec.sandbox = lualatex_sandbox(c, source, run_dir, shared_cache_writable);
  // Captured (and dropped) so that output wakes the poll; polled every 10 ms so that the end of
  // a pass costs at most 10 ms of waiting (a 100 ms interval would add 50 ms to each compile).
  spec.capture_output = true;
  spec.max_output = 1 << 20;
  spec.poll_interval = 10ms;
  spec.timeout = std::chrono::ceil<std::chrono::milliseconds>(c.timeout);
  return spec;
}

std::optional<LatexCompileError> refused_program(const LatexCompilerConfig& c) {
  if (!c.program) return std::nullopt;
  if (check_lualatex_program(c.program->native())) return std::nullopt;
  return LatexCompileError{LatexCompileError::Kind::ProgramRefused, *c.program, {}, {}};
}

}  // namespace detail

namespace {

using detail::pass_spec;
using detail::program_text;
using detail::refused_program;

// Whether a failed pass ran out of the memory the child may use: Lua's allocation failure is fatal
// to LuaTeX ("! error:  (lua): not enough memory"), C++'s ends in std::bad_alloc.
bool out_of_memory(std::string_view log, std::string_view stderr_text) {
  for (auto line : split_lines(log))
    if (line.starts_with("!") && line.find("not enough memory") != std::string_view::npos) return true;
  return stderr_text.find("std::bad_alloc") != std::string_view::npos;
}

std::string disk_message(std::uint64_t budget) {
  return "Espace disque dépassé : le document a écrit plus de " + json::number_text(budget >> 20) +
         " Mo dans son dossier de compilation, la compilation a été arrêtée";
}

std::string memory_message() {
  return "Mémoire insuffisante : le document a demandé plus de " + json::number_text(kChildMemoryLimit >> 20) +
         " Mo, la compilation a été arrêtée (une boucle ou un calcul Lua trop gros dans un énoncé ?)";
}


// The last non-empty lines (at most ten) of what the child printed itself, standard error first.
std::string child_words(const util::ProcessResult& r) {
  std::vector<std::string_view> kept;
  std::string text = util::utf8_lossy(r.stderr_text);
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += util::utf8_lossy(r.stdout_text);
  for (auto line : split_lines(text)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) kept.push_back(line);
  }
  if (kept.size() > 10) kept.erase(kept.begin(), kept.end() - 10);
  std::string out;
  for (auto line : kept) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// The French lines naming the files the run was refused (diagnostics: refused_reads), from its log
// and from what it printed, each once, each ending with a line end.
std::string refusal_lines(std::string_view log, const util::ProcessResult& r) {
  std::vector<std::string> seen;
  std::string out;
  for (std::string_view text : {std::string_view(r.stderr_text), std::string_view(r.stdout_text), log})
    for (auto& path : refused_reads(text))
      if (std::find(seen.begin(), seen.end(), path) == seen.end()) {
        out += refused_read_message(path) + "\n";
        seen.push_back(std::move(path));
      }
  return out;
}

// Message of a pass that exited with an error: the first ten "!" / "l." lines of the log; without a
// log (LuaLaTeX stopped before writing one) or without such lines, what LuaLaTeX printed, so that
// the reason is never an exit code alone.
std::string failure_lines(const std::expected<std::string, util::ChildOutputError>& text, const util::ProcessResult& r,
                          int exit_code) {
  std::string code = "Compilation échouée (exit code: " + json::number_text(static_cast<std::int64_t>(exit_code)) + ")";
  if (text) {
    std::string lossy = util::utf8_lossy(*text);
    std::string msg;
    int kept = 0;
    for (auto line : split_lines(lossy)) {
      if (line.empty()) continue;
      if (line.front() == '!' || line.starts_with("l.")) {
        if (kept) msg += '\n';
        msg += line;
        if (++kept == 10) break;
      }
    }
    if (kept) return msg;
  }
  // An empty log is no log.
  const bool has_log = text && text->find_first_not_of(" \t\r\n") != std::string::npos;
  const std::string words = child_words(r);
  if (words.empty()) return has_log ? code : code + ", sans journal ni message de LuaLaTeX";
  return code + (has_log ? ", LuaLaTeX a écrit :\n" : ", sans journal ; LuaLaTeX a écrit :\n") + words;
}

std::string failure_message(const fs::path& log_path, const util::ProcessResult& r, int exit_code) {
  auto text = util::read_child_output(log_path);
  // A file the run may not read is named first: the rest (TeX's fatal stop) would not say which.
  const std::string refused = refusal_lines(text ? util::utf8_lossy(*text) : std::string(), r);
  return refused + failure_lines(text, r, exit_code);
}

// How one pass ended. `limit`: a limit of the child ended it (the time-out, the memory, the disk
// budget of its run folder, the size of one file); `final`: no other pass may run after it (a limit,
// or a stop asked by the caller). This is the one place that says so: a second pass after a limit
// would only run into it again (another 300 s of an endless loop, the memory or the disk filled again).
struct PassEnd {
  std::expected<void, LatexCompileError> result{};
  bool limit = false;
  bool final = false;
};

PassEnd judge_pass(const LatexCompilerConfig& config, const fs::path& source,
                   const std::expected<util::ProcessResult, std::string>& r, const RunFolder& run,
                   const fs::path& run_log) {
  auto failed = [&](std::string message, bool limit) {
    return PassEnd{std::unexpected(LatexCompileError{LatexCompileError::Kind::Compilation, source, std::move(message),
                                                     std::nullopt}),
                   limit, true};
  };
  if (!r) {
    if (r.error().starts_with(kNotFoundPrefix)) return {std::unexpected(LatexCompileError::not_found(config.program)), false, true};
    return {std::unexpected(LatexCompileError::io(r.error())), false, true};
  }
  // A stop asked by the caller (a batch's "Arrêter") is no budget passed.
  const bool cancelled = r->stopped && config.stop && config.stop->load();
  if (cancelled) return failed(std::string(kStoppedMessage), false);
  const auto budget = config.run_folder_budget;
  const bool over_disk = r->stopped || !run.within_budget(budget);
  const bool over_file = r->signal == SIGXFSZ;
  if (over_disk || over_file) {
    log()->warn("Compilation arretee, limite d'ecriture depassee : {}", quoted_path(source));
    return failed(over_file ? file_size_message() : disk_message(budget), true);
  }
  if (r->timed_out) {
    log()->warn("Compilation timeout ({}) atteint, arret du processus: {}", format_duration(config.timeout),
                quoted_path(source));
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(config.timeout).count();
    return failed("Compilation timeout après " + json::number_text(static_cast<std::int64_t>(secs)) + " secondes", true);
  }
  if (!r->success()) {
    // A child killed by a signal reports the negated signal number.
    int code = r->exit_code ? *r->exit_code : -(r->signal.value_or(1));
    auto text = util::read_child_output(run_log);
    if (out_of_memory(text ? *text : std::string(), r->stderr_text)) return failed(memory_message(), true);
    return {std::unexpected(LatexCompileError{LatexCompileError::Kind::Compilation, source,
                                              failure_message(run_log, *r, code), std::nullopt}),
            false, false};
  }
  return {};
}

}  // namespace

// ------------------------------------------------------------------ texts and small pieces

std::string LatexCompileError::text() const {
  switch (kind) {
    case Kind::NotFound:
      // One sentence that names what was run: a wrong path in the settings is seen at once.
      if (path.empty())
        return "LuaLaTeX non trouvé : aucun programme lualatex ne répond dans le PATH, vérifiez que TeX Live ou "
               "MiKTeX est installé.";
      return "LuaLaTeX non trouvé : le chemin configuré " + path_text(path) +
             " ne répond pas, vérifiez que TeX Live ou MiKTeX est installé ou corrigez ce chemin dans les paramètres.";
    case Kind::SourceMissing:
      return "Fichier source introuvable: " + path_text(path);
    case Kind::OutputDirMissing:
      return "Dossier de sortie introuvable: " + path_text(path);
    case Kind::Compilation:
      return "Erreur de compilation LaTeX:\n" + message + "\n\nFichier: " + path_text(path);
    case Kind::Io:
      return "Erreur I/O: " + message;
    case Kind::PdfNotGenerated:
      return "Le PDF n'a pas été généré: " + path_text(path);
    case Kind::OutputRefused:
      return message;
    case Kind::ProgramRefused:
      return "Programme refusé : seul un exécutable nommé lualatex est accepté (" + path_text(path) + ")";
  }
  return message;
}

LatexCompilerConfig make_compiler_config(const std::optional<std::string>& lualatex_path,
                                         const fs::path& resource_dir, std::chrono::nanoseconds timeout) {
  LatexCompilerConfig c;
  if (lualatex_path && !lualatex_path->empty() && *lualatex_path != "lualatex") c.program = fs::path(*lualatex_path);
  c.timeout = timeout;
  std::error_code ec;
  if (!resource_dir.empty() && fs::is_directory(resource_dir / "texmf", ec)) c.texmf_dir = resource_dir / "texmf";
  return c;
}

std::optional<std::uint64_t> announced_pdf_size(std::string_view log) {
  static const RE2 pattern(R"(^Output written on .+?\.pdf \(\d+ pages?, (\d+) bytes\))");
  constexpr std::string_view kLead = "Output written on ";
  constexpr std::string_view kEnd = "bytes)";
  std::size_t at = log.find(kLead);
  if (at == std::string_view::npos) return std::nullopt;
  // TeX wraps long log lines: join the announcement's pieces before matching.
  std::string_view tail = log.substr(at);
  if (auto e = tail.find(kEnd); e != std::string_view::npos) tail = tail.substr(0, e + kEnd.size());
  std::string joined;
  joined.reserve(tail.size());
  for (char ch : tail)
    if (ch != '\n' && ch != '\r') joined += ch;
  std::string digits;
  if (!RE2::PartialMatch(joined, pattern, &digits)) return std::nullopt;
  std::uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::string texinputs_value(const std::optional<std::string>& user_value, const std::optional<fs::path>& texmf_dir,
                            const std::vector<fs::path>& search_folders) {
  std::string lead;
  for (const auto& f : search_folders) {
    const std::string& text = f.native();
    // kpathsea reads ':' and ';' as separators, '!!' and '{' as its own syntax.
    if (text.empty() || text.find_first_of(":;{}$") != std::string::npos || text.find("!!") != std::string::npos)
      continue;
    lead += text + ":";
  }
  std::string user = user_value.value_or("");
  while (!user.empty() && user.back() == ':') user.pop_back();
  std::string out = lead + user;
  if (texmf_dir) out += ":" + texmf_dir->native() + "//";
  return out + ":";
}

std::vector<std::string> lualatex_arguments(const fs::path& source, const fs::path& output_dir) {
  return {"-interaction=nonstopmode", "-no-shell-escape", "-output-directory=" + output_dir.native(),
          source.native()};
}

std::string quoted_path(const fs::path& p) {
  std::string s = util::utf8_lossy(p.native());
  std::string out = "\"";
  for (unsigned char ch : s) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (ch < 0x20 || ch == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (ch >= 0x10) out += hex[ch >> 4];
          out += hex[ch & 15];
          out += "}";
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out + "\"";
}

std::string format_duration(std::chrono::nanoseconds d) {
  std::int64_t ns = d.count();
  if (ns < 0) ns = 0;
  struct Unit {
    std::int64_t size;
    int digits;
    const char* name;
  };
  static const Unit units[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "\xC2\xB5s"}, {1, 0, "ns"}};
  for (const auto& u : units) {
    if (ns < u.size && u.size != 1) continue;
    std::string out = json::number_text(static_cast<std::uint64_t>(ns / u.size));
    std::int64_t frac = ns % u.size;
    if (frac && u.digits) {
      std::string f = json::number_text(static_cast<std::uint64_t>(frac));
      f.insert(0, static_cast<std::size_t>(u.digits) - f.size(), '0');
      while (!f.empty() && f.back() == '0') f.pop_back();
      out += "." + f;
    }
    return out + u.name;
  }
  return "0ns";
}

std::string compile_stem(const fs::path& source) {
  if (!source.has_filename()) return "output";
  return source.stem().native();
}

std::expected<void, std::string> check_lualatex_program(std::string_view path) {
  std::string_view p = path;
  while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
  while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.remove_suffix(1);
  if (p.empty()) return {};
  auto slash = p.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (file == "lualatex" && p.find('\0') == std::string_view::npos) return {};
  return std::unexpected("Programme refusé : seul un exécutable nommé lualatex est accepté (" +
                         util::utf8_lossy(std::string(path)) + ")");
}

// ------------------------------------------------------------------ operations

std::expected<void, LatexCompileError> find_lualatex(const LatexCompilerConfig& config) {
  if (auto refused = refused_program(config)) {
    log()->error("{}", refused->text());
    return std::unexpected(std::move(*refused));
  }
  util::ProcessSpec spec;
  spec.program = program_text(config);
  spec.args = {"--version"};
  spec.poll_interval = 2ms;  // the probe ends within milliseconds
  // A program that never answers must not block the compile for ever.
  spec.timeout = std::chrono::milliseconds(60'000);
  auto r = util::run_probe_cached(spec);
  if (!r) {
    log()->error("Impossible de lancer LuaLaTeX: {}", r.error());
    return std::unexpected(LatexCompileError::not_found(config.program));
  }
  if (!r->success()) {
    log()->error("LuaLaTeX erreur: {}", util::utf8_lossy(r->stderr_text));
    return std::unexpected(LatexCompileError::not_found(config.program));
  }
  std::string_view out = r->stdout_text;
  std::string_view first = out.substr(0, out.find('\n'));
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  log()->debug("LuaLaTeX trouve: {}", out.empty() ? std::string("unknown") : util::utf8_lossy(first));
  return {};
}

bool duration_is_typical(const LatexCompileOutput& out) { return !out.built_names && out.built_fonts.empty(); }

std::expected<LatexCompileOutput, LatexCompileError> compile_latex(const LatexCompilerConfig& config,
                                                                   const fs::path& source, const fs::path& output_dir,
                                                                   bool two_pass) {
  if (auto refused = refused_program(config)) return std::unexpected(std::move(*refused));
  if (!util::path_exists(source)) return std::unexpected(LatexCompileError{LatexCompileError::Kind::SourceMissing, source, {}, {}});
  if (!util::path_exists(output_dir))
    return std::unexpected(LatexCompileError{LatexCompileError::Kind::OutputDirMissing, output_dir, {}, {}});

  // The fonts are warmed on the side (once per process): this compile goes on with what the shared
  // cache holds now and builds the rest in its own folder.
  warm_font_cache_in_background(config);
  const auto start = std::chrono::steady_clock::now();
  const int passes = two_pass ? 2 : 1;
  const std::string stem = compile_stem(source);
  const fs::path log_path = output_dir / (stem + ".log");
  const fs::path pdf_path = output_dir / (stem + ".pdf");
  // The child writes into its own folder only; it reads the output folder (the document's images).
  auto run = RunFolder::create();
  if (!run) return std::unexpected(LatexCompileError::io(run.error()));
  const fs::path run_log = run->path() / (stem + ".log");
  const fs::path run_pdf = run->path() / (stem + ".pdf");
  LatexCompilerConfig reading = config;
  std::error_code ec;
  reading.read_roots.push_back(fs::absolute(output_dir, ec));

  std::expected<void, LatexCompileError> so_far{};
  bool limit_passed = false;  // a limit ended the run: its PDF is not kept
  const auto budget = config.run_folder_budget;
  for (int p = 1; p <= passes; ++p) {
    log()->debug("Compilation passe {}/{}", p, passes);
    util::ProcessSpec spec = pass_spec(reading, source, run->path(), run->cache_environment(), false);
    spec.watch = [&run, budget] { return run->within_budget(budget); };
    auto r = util::run_process(spec);
    PassEnd end = judge_pass(config, source, r, *run, run_log);
    if (!end.result && p < passes && !end.final)
      log()->debug("Passe {}/{} echouee (attendu pour double passe): {}", p, passes, end.result.error().text());
    so_far = std::move(end.result);
    limit_passed = end.limit;
    if (end.final) break;
  }
  const auto duration = std::chrono::steady_clock::now() - start;
  // Fonts the shared cache lacked (a teacher's header asked for them): named by the run, loaded by
  // our own document into the shared cache after this compile, so the next run finds them there.
  std::vector<std::string> built_fonts = run->built_fonts();
  learn_fonts_later(config, built_fonts);

  // The log is copied out (the callers show it and read its diagnostics), checked as a child's output;
  // every compile writes it again, so it is not synced to the disk (the rename stays atomic).
  auto log_bytes = util::read_child_output(run_log);
  if (!log_bytes && !log_bytes.error().missing) return std::unexpected(refused_output(log_path, log_bytes.error().text));
  const std::string log_raw = log_bytes ? std::move(*log_bytes) : std::string();
  if (log_bytes) {
    if (auto w = util::write_file_atomic(log_path, log_raw, {.durable = false}); !w)
      return std::unexpected(LatexCompileError::io(w.error()));
    if (!so_far && so_far.error().kind == LatexCompileError::Kind::Compilation) so_far.error().log = log_path;
  }
  auto announced = announced_pdf_size(log_raw);
  if (!announced || limit_passed) {
    // A PDF of an earlier compile would pass for this one's.
    if (util::path_exists(pdf_path) || fs::is_symlink(pdf_path, ec)) {
      log()->warn("PDF tronque detecte, suppression : {}", quoted_path(pdf_path));
      fs::remove(pdf_path, ec);
    }
    if (!so_far) return std::unexpected(std::move(so_far.error()));
    return std::unexpected(LatexCompileError{LatexCompileError::Kind::PdfNotGenerated, pdf_path, {}, {}});
  }
  auto pdf_size = util::child_output_size(run_pdf);
  if (!pdf_size && !pdf_size.error().missing) return std::unexpected(refused_output(pdf_path, pdf_size.error().text));
  if (pdf_size)
    if (auto moved = util::move_child_output(run_pdf, pdf_path); !moved)
      return std::unexpected(LatexCompileError{LatexCompileError::Kind::OutputRefused, pdf_path, moved.error(), {}});
  if (!pdf_size || *pdf_size < *announced)  // a short PDF is left in the output folder, as written
    return std::unexpected(LatexCompileError{LatexCompileError::Kind::Compilation, pdf_path,
                                             "PDF incomplet sur disque après 2s: attendu " + json::number_text(*announced) +
                                                 " bytes",
                                             std::nullopt});
  if (!so_far)
    log()->warn("Compilation terminee avec erreurs mais PDF complet ecrit : {}", so_far.error().text());

  LatexCompileOutput out;
  out.pdf_path = pdf_path;
  out.two_pass = two_pass;
  out.built_fonts = std::move(built_fonts);
  out.built_names = !run->seeded_names();
  out.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(duration);
  std::string log_text = util::utf8_lossy(log_raw);
  // A file the document was refused (a Lua io.open that went on without it) is said first.
  for (const auto& path : refused_reads(log_text)) out.warnings.push_back(refused_read_message(path));
  for (auto line : split_lines(log_text)) {
    if (line.find("Warning") != std::string_view::npos || line.find("Overfull") != std::string_view::npos ||
        line.find("Underfull") != std::string_view::npos)
      out.warnings.emplace_back(line);
  }
  log()->info("Compilation reussie en {}: {}", format_duration(out.duration), quoted_path(pdf_path));
  return out;
}

std::expected<void, LatexCompileError> check_lualatex_compiles(const LatexCompilerConfig& config) {
  if (auto found = find_lualatex(config); !found) return found;
  auto run = RunFolder::create();
  if (!run) return std::unexpected(LatexCompileError::io(run.error()));
  const fs::path source = run->path() / "vz-essai.tex";
  if (auto w = util::write_file_atomic(source, "\\documentclass{article}\\begin{document}Essai\\end{document}\n"); !w)
    return std::unexpected(LatexCompileError::io(w.error()));
  auto out = compile_latex(config, source, run->path(), false);
  if (!out) return std::unexpected(std::move(out.error()));
  return {};
}

}  // namespace vz::latex
