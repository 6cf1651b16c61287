// The compression rule: one Ghostscript run over one PDF, kept only when smaller and reading the
// same; the pieces the long-lived lanes share with it (ghostscript_session.cpp) are in detail.
#include "core/latex/ghostscript.hpp"

#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <system_error>
#include <utility>

#include "core/latex/ghostscript_run.hpp"
#include "core/latex/reading_text.hpp"
#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/process.hpp"
#include "core/util/stale_temporaries.hpp"
#include "core/util/log_targets.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> log() { return util::logger(log_target::kGhostscript); }

}  // namespace

namespace detail {

fs::path temp_output(const fs::path& destination) { return util::temporary_path(destination); }

// Ghostscript reads "%d", "%s"... of an output name as page-number formats: "%%" is one "%".
std::string output_name(const fs::path& file) {
  std::string out;
  for (char c : file.native()) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// The device and its settings, the same for every compression.
std::vector<std::string> device_arguments() {
  // -dNEWPDF=false: the PDF reader of Ghostscript 10.0 rewrites the ToUnicode maps of ligatures
  // ("fi" extracts as CJK characters); its earlier reader keeps them. Later versions ignore the
  // setting; the text check of compress_pdf covers what any version damages.
  return {"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.5", "-dPDFSETTINGS=/ebook", "-dNEWPDF=false", "-dNOPAUSE",
          "-dQUIET", "-dBATCH"};
}

}  // namespace detail

std::vector<std::string> ghostscript_arguments(const fs::path& source, const fs::path& destination) {
  std::vector<std::string> args = detail::device_arguments();
  args.push_back("-sOutputFile=" + detail::output_name(destination));
  args.push_back(source.native());
  return args;
}

namespace detail {

// compress_pdf's rules around one rewriting of `source` (whose bytes are `bytes`) into a fresh name
// beside `destination` (`rewrite`: true when Ghostscript ended as it should, its output, if it wrote
// one, at the name given): the smaller output whose text reads as the source's replaces the
// destination, else the source's copy does.
std::expected<CompressionOutcome, std::string> keep_if_better(const std::string& bytes, const fs::path& source,
                                                              const fs::path& destination, const CompressionOptions& options,
                                                              const std::function<bool(const fs::path& out)>& rewrite,
                                                              const TextLayersReader& read) {
  const fs::path out = temp_output(destination);
  const bool ended_well = rewrite(out);
  bool keep = false;
  bool altered = false;
  if (ended_well) {
    // Ghostscript's output is a child's output too: a regular file, not a link, before it is kept.
    auto produced = util::child_output_size(out);
    if (produced && *produced > 0) keep = *produced < bytes.size();
    if (keep) {
      // Smaller, but only worth keeping when search and copy still give the same text. Both are read
      // by one reader (one start-up), each reading with its ceiling: a text that cannot be read in
      // time keeps the source. Two PDFs without readable text (nothing a reader could lose) keep the
      // smaller one.
      const auto readings = read ? read({source, out})
                                 : read_text_layers({source, out}, options.text_ceiling, options.text_program,
                                                    options.nice, options.stop, options.text_cpu_ceiling);
      const TextReading& before = readings[0];
      const TextReading& after = readings[1];
      if (before.gave_up || after.gave_up)
        keep = false;
      else if (before.text && after.text)
        keep = same_reading_text(*before.text, *after.text);
      else
        keep = !before.text && !after.text;
      altered = !keep && !before.gave_up && !after.gave_up;
      if (altered) log()->warn("{} ({})", kCompressionSkipped, util::path_display(destination));
    }
  }
  std::error_code ec;
  if (keep) {
    if (auto ok = util::check_replaceable(destination); !ok) {
      fs::remove(out, ec);
      return std::unexpected("Échec de la copie du PDF : " + ok.error());
    }
    // Installed in the folder it was made in, through one descriptor of it.
    if (util::rename_file_checked(out, destination)) return CompressionOutcome{true, std::nullopt};
  }
  fs::remove(out, ec);
  if (auto w = util::write_file_atomic(destination, bytes); !w) return std::unexpected("Échec de la copie du PDF : " + w.error());
  return CompressionOutcome{false, altered ? std::optional<std::string>(kCompressionSkipped) : std::nullopt};
}

void log_memory_limit() {
  log()->warn("Ghostscript a dépassé sa limite de mémoire ({} Mo) : le PDF est gardé sans compression",
              kChildMemoryLimit >> 20);
}

bool says_vm_error(std::string_view text) {
  return text.find("VMerror") != std::string_view::npos || text.find("std::bad_alloc") != std::string_view::npos;
}

}  // namespace detail

namespace {

constexpr std::string_view kTemporaryPrefix = "vizaravu-gs-";

fs::path temporary_base() {
  std::error_code ec;
  const fs::path base = fs::absolute(fs::temp_directory_path(ec), ec);
  return ec ? fs::path() : base;
}

}  // namespace

namespace detail {

// A private folder for Ghostscript's own temporary files, the only place beside its outputs' where it
// may write, held while it runs (a killed program's is swept at the next start); none when it
// cannot be made.
std::optional<util::HeldFolder> private_temporary_folder() {
  const fs::path base = temporary_base();
  if (base.empty()) return std::nullopt;
  auto held = util::HeldFolder::create(base, kTemporaryPrefix);
  if (!held) return std::nullopt;
  return std::move(*held);
}

// One Ghostscript run over one PDF (compress_pdf).
bool run_once(const fs::path& program, const fs::path& source, const fs::path& out, const fs::path& destination,
                   const CompressionOptions& options) {
  util::ProcessSpec spec;
  spec.program = program.native();
  spec.args = ghostscript_arguments(source, out);
  spec.timeout = options.ghostscript_timeout;
  spec.cpu_limit = options.ghostscript_cpu_ceiling;
  spec.nice = options.nice;
  spec.stop = options.stop;
  spec.poll_interval = std::chrono::milliseconds(10);
  spec.capture_output = true;  // the pipes closing wake the poll as soon as Ghostscript ends
  spec.max_output = 1 << 20;
  std::optional<util::HeldFolder> own_tmp = private_temporary_folder();
  const fs::path tmp = own_tmp ? own_tmp->path() : destination.parent_path();
  spec.env.emplace_back("TMPDIR", tmp.string());
  limit_child(spec);
  spec.sandbox = ghostscript_sandbox(source, destination.parent_path(), tmp);
  auto r = util::run_process(spec);
  own_tmp.reset();
  if (r && (r->timed_out || r->cpu_limited))
    log()->warn("Ghostscript arrêté après {} s{} : {} est gardé sans compression",
                r->cpu_limited ? options.ghostscript_cpu_ceiling->count() : options.ghostscript_timeout.count() / 1000,
                r->cpu_limited ? " de calcul" : "", util::path_display(destination));
  if (r && !r->success() && (says_vm_error(r->stdout_text) || says_vm_error(r->stderr_text))) log_memory_limit();
  return r && r->success();
}

}  // namespace detail

std::size_t remove_abandoned_ghostscript_folders() {
  const fs::path base = temporary_base();
  if (base.empty()) return 0;
  return util::remove_abandoned_folders(base, kTemporaryPrefix, std::chrono::minutes(10));
}

std::expected<CompressionOutcome, std::string> compress_pdf(const std::optional<fs::path>& program, const fs::path& source,
                                                            const fs::path& destination, const CompressionOptions& options) {
  // The source is a child's output (LuaLaTeX's PDF): read once, through the checks of a child's output.
  auto bytes = util::read_child_output(source);
  if (!bytes) return std::unexpected("Échec de la copie du PDF : " + bytes.error().text);
  // Ghostscript drops page durations and the page mode: timed slides would lose their automatic
  // advance and their full screen. Such a PDF is copied as it is.
  if (!program || pdf_has_viewer_settings(*bytes)) {
    if (auto w = util::write_file_atomic(destination, *bytes); !w)
      return std::unexpected("Échec de la copie du PDF : " + w.error());
    return CompressionOutcome{};
  }
  return detail::keep_if_better(*bytes, source, destination, options, [&](const fs::path& out) {
    return detail::run_once(*program, source, out, destination, options);
  });
}


std::expected<std::optional<std::string>, std::string> compress_pdf_with_ghostscript(const std::optional<fs::path>& program,
                                                               const fs::path& source, const fs::path& destination,
                                                               std::chrono::milliseconds timeout, std::optional<int> nice) {
  CompressionOptions options;
  options.ghostscript_timeout = timeout;
  options.nice = nice;
  auto done = compress_pdf(program, source, destination, options);
  if (!done) return std::unexpected(done.error());
  return std::move(done->notice);
}

}  // namespace vz::latex
