#include "core/latex/ghostscript.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/process.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {

// A fresh name in the destination's folder for Ghostscript's output.
fs::path temp_output(const fs::path& destination) {
  static std::atomic<unsigned> counter{0};
  std::string name = util::atomic_temp_prefix(destination) + "gs" + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1));
  return destination.parent_path() / name;
}

std::optional<std::uintmax_t> size_of(const fs::path& p) {
  std::error_code ec;
  auto s = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return s;
}

std::expected<void, std::string> plain_copy(const fs::path& source, const fs::path& destination) {
  auto bytes = util::read_file(source);
  if (!bytes) return std::unexpected("Echec de la copie du PDF : " + bytes.error());
  if (auto w = util::write_file_atomic(destination, *bytes); !w) return std::unexpected("Echec de la copie du PDF : " + w.error());
  return {};
}

}  // namespace

bool probe_ghostscript(const fs::path& program) {
  util::ProcessSpec spec;
  spec.program = program.native();
  spec.args = {"--version"};
  spec.poll_interval = std::chrono::milliseconds(2);
  // A probe that never ends must not hold the compile.
  spec.timeout = std::chrono::milliseconds(30'000);
  auto r = util::run_process(spec);
  return r && r->success();
}

std::optional<fs::path> find_ghostscript(const std::optional<fs::path>& hint) {
  for (const char* name : {"gswin64c", "gswin32c", "gs", "mgs"}) {
    // A bare name that PATH does not hold cannot pass: skip the start.
    if (!util::find_program(name)) continue;
    if (probe_ghostscript(name)) return fs::path(name);
  }
  if (hint && hint->is_absolute() && hint->has_parent_path()) {
    fs::path candidate = hint->parent_path() / "mgs.exe";
    std::error_code ec;
    if (fs::exists(candidate, ec) && probe_ghostscript(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> ghostscript_arguments(const fs::path& source, const fs::path& destination) {
  return {"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.5", "-dPDFSETTINGS=/ebook", "-dNOPAUSE", "-dQUIET",
          "-dBATCH", "-sOutputFile=" + destination.native(), source.native()};
}

std::expected<void, std::string> compress_pdf_with_ghostscript(const std::optional<fs::path>& program,
                                                               const fs::path& source, const fs::path& destination,
                                                               std::chrono::milliseconds timeout) {
  if (program) {
    const fs::path out = temp_output(destination);
    util::ProcessSpec spec;
    spec.program = program->native();
    spec.args = ghostscript_arguments(source, out);
    spec.timeout = timeout;
    spec.poll_interval = std::chrono::milliseconds(10);
    spec.capture_output = true;  // the pipes closing wake the poll as soon as Ghostscript ends
    spec.max_output = 1 << 20;
    // Ghostscript's own temporary files go to a private folder, the only other place it may write.
    std::error_code tmp_ec;
    std::string tmpl = (fs::temp_directory_path(tmp_ec) / "vizaravu-gs-XXXXXX").string();
    const bool have_tmp = !tmp_ec && ::mkdtemp(tmpl.data()) != nullptr;
    const fs::path tmp = have_tmp ? fs::path(tmpl) : destination.parent_path();
    spec.env.emplace_back("TMPDIR", tmp.string());
    spec.sandbox = ghostscript_sandbox(source, destination.parent_path(), tmp);
    auto r = util::run_process(spec);
    if (have_tmp) fs::remove_all(tmp, tmp_ec);
    bool keep = false;
    if (r && r->success()) {
      auto produced = size_of(out);
      auto original = size_of(source);
      if (produced && *produced > 0) keep = !original || *produced < *original;
    }
    std::error_code ec;
    if (keep) {
      fs::rename(out, destination, ec);
      if (!ec) return {};
    }
    fs::remove(out, ec);
  }
  return plain_copy(source, destination);
}

}  // namespace vz::latex
