#include "core/latex/ghostscript.hpp"
#include "core/util/probe_cache.hpp"

#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cstdlib>

#include <poppler-document.h>
#include <poppler-page.h>
#include <zlib.h>

#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/locale.hpp"
#include "core/util/log.hpp"
#include "core/util/process.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> log() { return util::logger("da_dodizorir::latex::ghostscript"); }

// A fresh name in the destination's folder for Ghostscript's output.
fs::path temp_output(const fs::path& destination) { return util::temporary_path(destination); }


bool is_pdf_delimiter(char c) {
  switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\0':
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
      return true;
    default:
      return false;
  }
}

// Whether `text` holds the PDF name `key` (a whole name, "/Dur" is not "/Duration").
std::vector<std::size_t> name_positions(std::string_view text, std::string_view key) {
  std::vector<std::size_t> out;
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    std::size_t after = at + key.size();
    if (after == text.size() || is_pdf_delimiter(text[after])) out.push_back(after);
  }
  return out;
}

bool text_has_viewer_settings(std::string_view text) {
  if (!name_positions(text, "/Dur").empty()) return true;
  for (std::size_t after : name_positions(text, "/PageMode")) {
    std::size_t i = after;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    if (i >= text.size() || text[i] != '/') return true;  // a mode written some other way: keep it
    std::size_t end = i + 1;
    while (end < text.size() && !is_pdf_delimiter(text[end])) ++end;
    // Outlines, thumbnails and the like are a viewer's side panel, nothing a class sees.
    if (text.substr(i, end - i) == "/FullScreen") return true;
  }
  return false;
}

// The inflated data of a Flate stream starting at `at`, at most `limit` bytes; none when it
// is no valid Flate data.
std::optional<std::string> inflate_at(std::string_view bytes, std::size_t at, std::size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size() - at, 0x7fffffff));
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK && out.size() < limit) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
  return out;
}

}  // namespace

bool pdf_has_viewer_settings(std::string_view bytes) {
  if (text_has_viewer_settings(bytes)) return true;
  // Page and catalogue dictionaries of PDF 1.5 files sit in compressed object streams.
  constexpr std::size_t kLimit = 64u << 20;
  for (std::size_t at : name_positions(bytes, "/ObjStm")) {
    std::size_t kw = bytes.find("stream", at);
    if (kw == std::string_view::npos) break;
    std::size_t data = kw + 6;
    if (data < bytes.size() && bytes[data] == '\r') ++data;
    if (data < bytes.size() && bytes[data] == '\n') ++data;
    if (data >= bytes.size()) break;
    auto inflated = inflate_at(bytes, data, kLimit);
    if (inflated && text_has_viewer_settings(*inflated)) return true;
  }
  return false;
}

bool probe_ghostscript(const fs::path& program) {
  util::ProcessSpec spec;
  spec.program = program.native();
  spec.args = {"--version"};
  spec.poll_interval = std::chrono::milliseconds(2);
  // A probe that never ends must not hold the compile.
  spec.timeout = std::chrono::milliseconds(30'000);
  auto r = util::run_probe_cached(spec);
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
  // Ghostscript reads "%d", "%s"... of an output name as page-number formats: "%%" is one "%".
  std::string output;
  for (char c : destination.native()) {
    output += c;
    if (c == '%') output += '%';
  }
  // -dNEWPDF=false: the PDF reader of Ghostscript 10.0 rewrites the ToUnicode maps of ligatures
  // ("fi" extracts as CJK characters); its earlier reader keeps them. Later versions ignore the
  // setting; the text check of compress_pdf_with_ghostscript covers what any version damages.
  return {"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.5", "-dPDFSETTINGS=/ebook", "-dNEWPDF=false", "-dNOPAUSE",
          "-dQUIET", "-dBATCH", "-sOutputFile=" + output, source.native()};
}

std::optional<std::string> pdf_text_layer(std::string_view pdf_bytes) {
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf_bytes.data(), static_cast<int>(pdf_bytes.size())));
  if (!doc || doc->is_locked()) return std::nullopt;
  std::string out;
  for (int i = 0; i < doc->pages(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) return std::nullopt;
    const poppler::byte_array utf8 = page->text().to_utf8();
    for (char c : utf8)
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
    out += '\f';
  }
  return out;
}

namespace {
// The characters (UTF-8 sequences) of each page, sorted.
std::vector<std::vector<std::string_view>> sorted_pages(std::string_view layer) {
  std::vector<std::vector<std::string_view>> pages(1);
  for (std::size_t i = 0; i < layer.size();) {
    if (layer[i] == '\f') {
      pages.emplace_back();
      ++i;
      continue;
    }
    std::size_t n = 1;
    while (i + n < layer.size() && (static_cast<unsigned char>(layer[i + n]) & 0xC0) == 0x80) ++n;
    pages.back().push_back(layer.substr(i, n));
    i += n;
  }
  for (auto& p : pages) std::sort(p.begin(), p.end());
  return pages;
}
}  // namespace

bool same_reading_text(std::string_view before, std::string_view after) {
  return before == after || sorted_pages(before) == sorted_pages(after);
}

std::expected<std::optional<std::string>, std::string> compress_pdf_with_ghostscript(const std::optional<fs::path>& program,
                                                               const fs::path& source, const fs::path& destination,
                                                               std::chrono::milliseconds timeout, std::optional<int> nice) {
  // The source is a child's output (LuaLaTeX's PDF): read once, through the checks of a child's output.
  auto bytes = util::read_child_output(source);
  if (!bytes) return std::unexpected("Échec de la copie du PDF : " + bytes.error().text);
  // Ghostscript drops page durations and the page mode: timed slides would lose their automatic
  // advance and their full screen. Such a PDF is copied as it is.
  bool rewrite = program.has_value() && !pdf_has_viewer_settings(*bytes);
  if (rewrite) {
    const fs::path out = temp_output(destination);
    util::ProcessSpec spec;
    spec.program = program->native();
    spec.args = ghostscript_arguments(source, out);
    spec.timeout = timeout;
    spec.nice = nice;
    spec.poll_interval = std::chrono::milliseconds(10);
    spec.capture_output = true;  // the pipes closing wake the poll as soon as Ghostscript ends
    spec.max_output = 1 << 20;
    // Ghostscript's own temporary files go to a private folder, the only other place it may write.
    std::error_code tmp_ec;
    std::string tmpl = (fs::temp_directory_path(tmp_ec) / "vizaravu-gs-XXXXXX").string();
    const bool have_tmp = !tmp_ec && ::mkdtemp(tmpl.data()) != nullptr;
    const fs::path tmp = have_tmp ? fs::path(tmpl) : destination.parent_path();
    spec.env.emplace_back("TMPDIR", tmp.string());
    limit_child(spec);
    spec.sandbox = ghostscript_sandbox(source, destination.parent_path(), tmp);
    auto r = util::run_process(spec);
    if (have_tmp) fs::remove_all(tmp, tmp_ec);
    if (r && !r->success() &&
        (r->stdout_text.find("VMerror") != std::string::npos || r->stderr_text.find("VMerror") != std::string::npos ||
         r->stderr_text.find("std::bad_alloc") != std::string::npos))
      log()->warn("Ghostscript a dépassé sa limite de mémoire ({} Mo) : le PDF est gardé sans compression",
                  kChildMemoryLimit >> 20);
    bool keep = false;
    bool altered = false;
    if (r && r->success()) {
      // Ghostscript's output is a child's output too: a regular file, not a link, before it is kept.
      auto produced = util::child_output_size(out);
      if (produced && *produced > 0) keep = *produced < bytes->size();
      if (keep) {
        // Smaller, but only worth keeping when search and copy still give the same text.
        auto rewritten = util::read_child_output(out);
        const auto before = pdf_text_layer(*bytes);
        const auto after = rewritten ? pdf_text_layer(*rewritten) : std::nullopt;
        keep = before && after ? same_reading_text(*before, *after) : before == after && rewritten.has_value();
        altered = !keep;
        if (altered) log()->warn("{}", kCompressionSkipped);
      }
    }
    std::error_code ec;
    if (keep) {
      if (auto ok = util::check_replaceable(destination); !ok) {
        fs::remove(out, ec);
        return std::unexpected("Échec de la copie du PDF : " + ok.error());
      }
      fs::rename(out, destination, ec);
      if (!ec) return std::optional<std::string>{};
    }
    fs::remove(out, ec);
    if (auto w = util::write_file_atomic(destination, *bytes); !w)
      return std::unexpected("Échec de la copie du PDF : " + w.error());
    return altered ? std::optional<std::string>(kCompressionSkipped) : std::nullopt;
  }
  if (auto w = util::write_file_atomic(destination, *bytes); !w) return std::unexpected("Échec de la copie du PDF : " + w.error());
  return std::optional<std::string>{};
}

}  // namespace vz::latex
