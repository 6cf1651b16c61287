#include "core/latex/ghostscript.hpp"
#include "core/util/probe_cache.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iterator>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include <zlib.h>

#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/locale.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/process.hpp"
#include "core/util/stale_temporaries.hpp"
#include "core/util/utf8.hpp"
#include "core/util/log_targets.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> log() { return util::logger(log_target::kGhostscript); }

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

namespace {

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

}  // namespace

std::vector<std::string> ghostscript_arguments(const fs::path& source, const fs::path& destination) {
  std::vector<std::string> args = device_arguments();
  args.push_back("-sOutputFile=" + output_name(destination));
  args.push_back(source.native());
  return args;
}

fs::path text_layer_program() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const fs::path beside = exe.parent_path() / "vizaravu-pdftext";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return VZ_PDF_TEXT_BUILT;
}

// A reading: the text, or none when the PDF has no readable text (`gave_up` when the reader did not
// end in time or could not be run: nothing is known of the text then).
struct TextReading {
  std::optional<std::string> text;
  bool gave_up = false;
};

namespace {

// The head of one of the text reader's framed answers, "<status> <byte count>\n": status 0 when the
// text follows, 1 when the PDF has no readable text (the error text follows). `length` is the head's
// own, with its newline; 0 when the head is not whole yet.
struct FrameHead {
  bool readable = false;
  std::size_t size = 0, length = 0;
};

// The head at the start of `bytes`; none when it cannot be one (or names more than `longest` bytes).
std::optional<FrameHead> frame_head(std::string_view bytes, std::size_t longest) {
  const std::size_t line_end = bytes.find('\n');
  if (line_end == std::string_view::npos) {
    if (bytes.size() > 32) return std::nullopt;  // longer than any head
    return FrameHead{};
  }
  if (line_end < 3 || (bytes[0] != '0' && bytes[0] != '1') || bytes[1] != ' ') return std::nullopt;
  std::size_t size = 0;
  const auto [end, err] = std::from_chars(bytes.data() + 2, bytes.data() + line_end, size);
  if (err != std::errc() || end != bytes.data() + line_end || size > longest) return std::nullopt;
  return FrameHead{bytes[0] == '0', size, line_end + 1};
}

// What a text reader may see: the system, its own folder and the folder of `pdf`; it writes nothing.
util::Sandbox text_reader_sandbox(const fs::path& reader, const fs::path& pdf) {
  util::Sandbox box = ghostscript_sandbox(pdf, pdf.parent_path(), pdf.parent_path());
  box.write_roots.clear();
  std::error_code ec;
  if (const fs::path own = fs::absolute(reader, ec); !ec && own.has_parent_path()) box.read_roots.push_back(own.parent_path());
  return box;
}

// The readings of `pdfs` by one reader process: one PDF gives the reader's text and exit status,
// several their framed answers ("<status> <byte count>" then the bytes, one after another). The
// ceilings are each reading's, times the number of PDFs.
std::vector<TextReading> read_text_layers(const std::vector<fs::path>& pdfs, std::chrono::milliseconds ceiling,
                                          const std::optional<fs::path>& program, std::optional<int> nice,
                                          const std::atomic<bool>* stop = nullptr,
                                          std::optional<std::chrono::seconds> cpu_ceiling = std::nullopt) {
  const std::vector<TextReading> gave_up(pdfs.size(), TextReading{std::nullopt, true});
  const auto count = static_cast<int>(pdfs.size());
  util::ProcessSpec spec;
  spec.stop = stop;
  const fs::path reader = program ? *program : text_layer_program();
  spec.program = reader.native();
  for (const auto& pdf : pdfs) spec.args.push_back(pdf.native());
  spec.timeout = ceiling * count;
  if (cpu_ceiling) spec.cpu_limit = *cpu_ceiling * count;
  spec.nice = nice;
  spec.poll_interval = std::chrono::milliseconds(5);
  spec.capture_output = true;
  spec.max_output = (64u << 20) * pdfs.size();
  limit_child(spec);
  // It reads outside input: the system, its own folder and the PDFs', and writes nothing.
  util::Sandbox box = text_reader_sandbox(reader, pdfs.front());
  std::error_code ec;
  for (std::size_t k = 1; k < pdfs.size(); ++k)
    if (const fs::path at = fs::absolute(pdfs[k], ec); !ec) box.read_roots.push_back(at.parent_path());
  spec.sandbox = std::move(box);
  auto r = util::run_process(spec);
  if (!r) {
    log()->warn("Lecture du texte du PDF impossible ({}) : {}", reader.native(), r.error());
    return gave_up;
  }
  if (r->stopped) return gave_up;
  if (r->timed_out || r->cpu_limited) {
    log()->warn("Lecture du texte du PDF arrêtée après {} s{} : {}",
                r->cpu_limited ? cpu_ceiling->count() : ceiling.count() / 1000, r->cpu_limited ? " de calcul" : "",
                util::path_display(pdfs.front()));
    return gave_up;
  }
  if (r->stdout_truncated) return gave_up;
  if (pdfs.size() == 1) {
    if (r->exit_code == 1) return {TextReading{}};  // the reader's answer: no readable text
    if (!r->success()) return gave_up;
    return {TextReading{std::move(r->stdout_text), false}};
  }
  if (!r->success()) return gave_up;
  std::vector<TextReading> out;
  std::string_view rest = r->stdout_text;
  for (std::size_t k = 0; k < pdfs.size(); ++k) {
    const auto head = frame_head(rest, rest.size());
    if (!head || head->length == 0 || rest.size() - head->length < head->size) return gave_up;
    const std::string_view text = rest.substr(head->length, head->size);
    out.push_back(head->readable ? TextReading{std::string(text), false} : TextReading{});
    rest.remove_prefix(head->length + head->size);
  }
  return out;
}

TextReading read_text_layer(const fs::path& pdf, std::chrono::milliseconds ceiling, const std::optional<fs::path>& program,
                            std::optional<int> nice) {
  return read_text_layers({pdf}, ceiling, program, nice).front();
}

// The maths glyphs of the Computer Modern and AMS fonts (cmmi, cmsy, msam, msbm and their bold
// forms) whose names Poppler does not know: their character code in LuaLaTeX's PDF (0 when that code
// is a control character, which reads as nothing), their character in Ghostscript's.
struct GlyphPair {
  char32_t code, unicode;
};
constexpr GlyphPair kGlyphPairs[] = {
    // cmmi
    {0, 0x1EB}, {'$', 0x31F}, {'%', 0x33A}, {'(', 0x21BC}, {')', 0x21BD}, {'*', 0x21C0}, {'+', 0x21C1},
    {',', 0x592}, {'-', 0x593}, {'.', 0x22B2}, {'/', 0x22B3}, {'?', 0x22C6}, {'[', 0x266D}, {'\\', 0x266E},
    {']', 0x266F}, {'^', 0x2323}, {'_', 0x2322}, {'`', 0x2113}, {0, 0x2040},
    // cmsy
    {0, 0x22C4}, {0, 0x2296}, {0, 0x2298}, {0, 0x2299}, {0, 0x224D}, {0, 0x226A}, {0, 0x226B}, {0, 0x227B},
    {'%', 0x580}, {'&', 0x581}, {'\'', 0x2243}, {'-', 0x57F}, {'.', 0x582}, {'0', 0x2032}, {'3', 0x220B},
    {'4', 0x25B3}, {'5', 0x25BD}, {'<', 0x211C}, {'=', 0x2111}, {'>', 0x22A4}, {']', 0x228E}, {'`', 0x22A2},
    {'a', 0x22A3}, {'b', 0x230A}, {'c', 0x230B}, {'d', 0x2308}, {'e', 0x2309}, {'o', 0x2240}, {'q', 0x2210},
    {'t', 0x2294}, {'u', 0x2293}, {'v', 0x2291}, {'w', 0x2292},
    // msam
    {0, 0x22A1}, {0, 0x229E}, {0, 0x22A0}, {0, 0x21CB}, {0, 0x21CC}, {0, 0x229F}, {0, 0x589}, {0, 0x587},
    {0, 0x21C8}, {0, 0x21BE}, {0, 0x21C2}, {0, 0x21BF}, {0, 0x21C3}, {0, 0x58C}, {0, 0x58B}, {0, 0x21C6},
    {0, 0x21C4}, {'$', 0x229C}, {'(', 0x22B8}, {'5', 0x2266}, {'=', 0x2267}, {'@', 0x228F}, {'A', 0x2290},
    {'B', 0x22B2}, {'C', 0x22B3}, {'F', 0x22C6}, {'G', 0x226C}, {'I', 0x25EE}, {'J', 0x25ED}, {'M', 0x25B3},
    {'O', 0x25BD}, {'P', 0x2256}, {'Q', 0x22DA}, {'V', 0x21DB}, {'W', 0x21DA}, {'Y', 0x22BB}, {'Z', 0x22BC},
    {']', 0x2221}, {'^', 0x2222}, {'b', 0x22D0}, {'c', 0x22D1}, {'d', 0x22D2}, {'e', 0x22D3}, {'h', 0x22CB},
    {'i', 0x22CC}, {'l', 0x224F}, {'m', 0x224E}, {'t', 0x22D4}, {'u', 0x2214}, {'v', 0x223D}, {'w', 0x22CD},
    {'{', 0x2201}, {'|', 0x22BA}, {'}', 0x229A}, {'~', 0x229B}, {0, 0x2296},
    // msbm
    {0, 0x2281}, {0, 0x2268}, {0, 0x2269}, {0, 0x2241}, {0, 0x2247}, {'-', 0x2224}, {'6', 0x22EA},
    {'7', 0x22EB}, {'@', 0x2204}, {'f', 0x2127}, {'l', 0x22D6}, {'m', 0x22D7}, {'n', 0x22C9}, {'o', 0x22CA},
    {'u', 0x2245}, {'z', 0x325}, {'}', 0x210F},
};

// The characters of each page as a reader compares them: no white space or control character, the
// ligatures spelt out, sorted.
std::vector<std::vector<char32_t>> reading_pages(std::string_view layer) {
  std::vector<std::vector<char32_t>> pages(1);
  for (char32_t c : util::decode_utf8(layer)) {
    if (c == U'\f') {
      pages.emplace_back();
      continue;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || util::is_unicode_whitespace(c) || c == 0x200B ||
        c == 0xFEFF)
      continue;
    static constexpr std::u32string_view kLigatures[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"st", U"st"};
    if (c >= 0xFB00 && c <= 0xFB06) {
      for (char32_t l : kLigatures[c - 0xFB00]) pages.back().push_back(l);
      continue;
    }
    pages.back().push_back(c);
  }
  // A layer ends with its last page's form feed: no page after it.
  if (!layer.empty() && layer.back() == '\f') pages.pop_back();
  for (auto& p : pages) std::sort(p.begin(), p.end());
  return pages;
}

// Whether the characters only one side has are known glyph pairs: each of Ghostscript's characters
// of a pair takes its code from what only the source has (or stands for nothing), and nothing is
// left on either side.
bool only_glyph_pairs(std::vector<char32_t> source_only, const std::vector<char32_t>& output_only) {
  for (char32_t u : output_only) {
    bool matched = false;
    bool stands_alone = false;
    for (const auto& pair : kGlyphPairs) {
      if (pair.unicode != u) continue;
      if (pair.code == 0) {
        stands_alone = true;
        continue;
      }
      if (auto it = std::find(source_only.begin(), source_only.end(), pair.code); it != source_only.end()) {
        source_only.erase(it);
        matched = true;
        break;
      }
    }
    if (!matched && !stands_alone) return false;
  }
  return source_only.empty();
}

}  // namespace

std::optional<std::string> pdf_text_layer(const fs::path& pdf, std::chrono::milliseconds ceiling,
                                          const std::optional<fs::path>& program) {
  return read_text_layer(pdf, ceiling, program, std::nullopt).text;
}

bool same_reading_text(std::string_view before, std::string_view after) {
  if (before == after) return true;
  const auto a = reading_pages(before), b = reading_pages(after);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // A glyph the source spells "`" may also be an "`" of the text: only what does not match is paired.
    std::vector<char32_t> source_only, output_only;
    std::set_difference(a[i].begin(), a[i].end(), b[i].begin(), b[i].end(), std::back_inserter(source_only));
    std::set_difference(b[i].begin(), b[i].end(), a[i].begin(), a[i].end(), std::back_inserter(output_only));
    if (!only_glyph_pairs(std::move(source_only), output_only)) return false;
  }
  return true;
}

namespace {

// What reads the text of the source and of the output for the check: a reader process of its own
// (read_text_layers) when empty.
using TextLayersReader = std::function<std::vector<TextReading>(const std::vector<fs::path>& pdfs)>;

// compress_pdf's rules around one rewriting of `source` (whose bytes are `bytes`) into a fresh name
// beside `destination` (`rewrite`: true when Ghostscript ended as it should, its output, if it wrote
// one, at the name given): the smaller output whose text reads as the source's replaces the
// destination, else the source's copy does.
std::expected<CompressionOutcome, std::string> keep_if_better(const std::string& bytes, const fs::path& source,
                                                              const fs::path& destination, const CompressionOptions& options,
                                                              const std::function<bool(const fs::path& out)>& rewrite,
                                                              const TextLayersReader& read = {}) {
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

constexpr std::string_view kTemporaryPrefix = "vizaravu-gs-";

fs::path temporary_base() {
  std::error_code ec;
  const fs::path base = fs::absolute(fs::temp_directory_path(ec), ec);
  return ec ? fs::path() : base;
}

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

}  // namespace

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
  return keep_if_better(*bytes, source, destination, options,
                        [&](const fs::path& out) { return run_once(*program, source, out, destination, options); });
}

// ---- the long-lived Ghostscript

namespace {

// A PostScript hexadecimal string: whatever the bytes, the string holds them and nothing else.
std::string postscript_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out + ">";
}

// A word nobody can guess: the child's answers carry it.
std::string random_word() {
  std::random_device device;
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const unsigned v = device();
    for (int k = 0; k < 4; ++k) out += kDigits[(v >> (k * 4)) & 15];
  }
  return out;
}

// A long-lived child fed orders on its input, one line each, and answering on its output: this
// owns its thread, the clock ceiling of the order it runs and what its end says. The derived
// class reads the answers (heard(), on the child's thread) and calls finish() first in its
// destructor, while heard() is still its own.
class OrderedChild {
 public:
  enum class Outcome { done, failed, cpu_ceiling, late, stopped, gone };

  OrderedChild(const OrderedChild&) = delete;
  OrderedChild& operator=(const OrderedChild&) = delete;

  std::size_t fed() const { return fed_; }
  bool alive() const {
    std::lock_guard lock(m_);
    return !ended_;
  }

 protected:
  explicit OrderedChild(const std::atomic<bool>* stop) : stop_(stop) {}
  virtual ~OrderedChild() { finish(); }

  // Starts `spec` on a thread of its own, its input a pipe of ours; false (logged as `what`) when
  // it cannot.
  bool launch(util::ProcessSpec spec, std::string_view what) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      log()->warn("{} non lancé : {}", what, std::error_code(errno, std::generic_category()).message());
      return false;
    }
    input_ = fds[1];
    spec.stdin_fd = fds[0];
    spec.on_stdout = [this](std::string_view piece) { heard(piece); };
    spec.watch = [this] {
      if (end_.load()) return false;
      const auto due = deadline_.load();
      if (due != 0 && std::chrono::steady_clock::now().time_since_epoch().count() >= due) {
        late_.store(true);
        return false;
      }
      return true;
    };
    try {
      runner_ = std::thread([this, spec = std::move(spec)] {
        auto r = util::run_process(spec);
        std::lock_guard lock(m_);
        result_ = std::move(r);
        ended_ = true;
        answered_.notify_all();
      });
    } catch (const std::system_error& e) {
      ::close(fds[0]);
      log()->warn("{} non lancé : {}", what, e.what());
      return false;
    }
    return true;
  }

  // Writes one order, which runs until order_over() or `ceiling` on the clock.
  void send(const std::string& order, std::chrono::milliseconds ceiling) {
    deadline_.store((std::chrono::steady_clock::now() + ceiling).time_since_epoch().count());
    if (!util::write_child_input(input_, order)) end_.store(true);  // gone: its end is waited for
  }
  void order_over() { deadline_.store(0); }
  // Ends the child without waiting for it.
  void let_go() { end_.store(true); }

  // What the child's end says (m_ held, once ended_).
  Outcome end_outcome() const {
    if (!result_) return Outcome::gone;
    if (result_->cpu_limited) return Outcome::cpu_ceiling;
    if (result_->stopped && late_.load()) return Outcome::late;
    if (result_->stopped && stop_ && stop_->load()) return Outcome::stopped;
    return Outcome::gone;
  }
  const std::expected<util::ProcessResult, std::string>& result() const { return result_; }

  // An idle child has nothing left to write: it is ended at once, its thread joined.
  void finish() {
    end_.store(true);
    if (input_ >= 0) ::close(std::exchange(input_, -1));
    if (runner_.joinable()) runner_.join();
  }

  // The child's output, as it comes (m_ not held).
  virtual void heard(std::string_view piece) = 0;

  mutable std::mutex m_;
  std::condition_variable answered_;
  bool ended_ = false;
  std::size_t fed_ = 0;

 private:
  const std::atomic<bool>* stop_;
  int input_ = -1;
  std::thread runner_;
  std::atomic<bool> end_{false}, late_{false};
  std::atomic<std::chrono::steady_clock::rep> deadline_{0};  // 0: no order running
  std::expected<util::ProcessResult, std::string> result_{std::unexpected(std::string())};
};

}  // namespace

// The running Ghostscript: reads its orders on its input, one line per PDF, and answers each with
// "<word> done" or "<word> failed" on its output once that PDF's output file is closed.
class GhostscriptSession::Child : public OrderedChild {
 public:
  // None (logged) when it cannot be started.
  static std::unique_ptr<Child> start(const fs::path& program, const fs::path& folder, const CompressionOptions& options) {
    auto tmp = private_temporary_folder();
    if (!tmp) {
      log()->warn("Dossier temporaire de Ghostscript impossible à créer : compression ignorée");
      return nullptr;
    }
    std::unique_ptr<Child> child(new Child(folder, std::move(*tmp), options));
    util::ProcessSpec spec;
    spec.program = program.native();
    spec.args = device_arguments();
    // Ghostscript's own file rules say what the sandbox says: the destinations' folder and its own.
    for (const fs::path& dir : {folder, child->tmp_}) {
      const std::string slash = dir.native() + "/";
      spec.args.push_back("--permit-file-read=" + slash);
      spec.args.push_back("--permit-file-write=" + slash);
    }
    spec.args.push_back("-sOutputFile=" + output_name(child->idle_));
    // Its input is run as it comes, one order at a time.
    spec.args.insert(spec.args.end(), {"-c", "(%stdin) (r) file cvx exec"});
    spec.cpu_limit = options.ghostscript_cpu_ceiling;
    spec.nice = options.nice;
    spec.stop = options.stop;
    spec.poll_interval = std::chrono::milliseconds(10);
    spec.watch_interval = std::chrono::milliseconds(20);
    spec.capture_output = true;
    spec.max_output = 1 << 20;
    spec.env.emplace_back("TMPDIR", child->tmp_.string());
    limit_child(spec);
    // The sources are read beside their destinations.
    spec.sandbox = ghostscript_sandbox(folder / "source.pdf", folder, child->tmp_);
    if (!child->launch(std::move(spec), "Ghostscript")) return nullptr;
    return child;
  }

  ~Child() override { finish(); }  // then held_tmp_ removes the temporary folder

  const fs::path& folder() const { return folder_; }
  // Whether the last PDF's run said it ran out of memory.
  bool ran_out_of_memory() const {
    std::lock_guard lock(m_);
    return vm_error_ || (ended_ && result() && says_vm_error(result()->stderr_text));
  }

  // `input` into `out` (both in folder()), waited for until the answer, the child's end or the PDF's
  // ceiling on the clock.
  Outcome rewrite(const fs::path& input, const fs::path& out) {
    std::unique_lock lock(m_);
    if (ended_) return Outcome::gone;
    const std::size_t want = answers_ + 1;
    failed_ = vm_error_ = false;
    ++fed_;
    lock.unlock();
    const std::string order = "{ << /OutputFile " + postscript_hex(output_name(out)) + " >> setpagedevice " +
                              postscript_hex(input.native()) + " run << /OutputFile " +
                              postscript_hex(output_name(idle_)) + " >> setpagedevice } stopped { (" + word_ +
                              " failed) } { (" + word_ + " done) } ifelse = flush\n";
    send(order, timeout_);
    lock.lock();
    answered_.wait(lock, [&] { return answers_ >= want || ended_; });
    order_over();
    if (answers_ >= want) return failed_ ? Outcome::failed : Outcome::done;
    return end_outcome();
  }

 private:
  Child(fs::path folder, util::HeldFolder tmp, const CompressionOptions& options)
      : OrderedChild(options.stop), held_tmp_(std::move(tmp)), folder_(std::move(folder)), tmp_(held_tmp_.path()),
        idle_(tmp_ / "idle.pdf"),
        word_(random_word()), timeout_(options.ghostscript_timeout) {}

  // Only a whole line that is exactly an answer counts.
  void heard(std::string_view piece) override {
    std::lock_guard lock(m_);
    for (char c : piece) {
      if (c != '\n') {
        if (line_.size() < 4096) line_ += c;
        continue;
      }
      if (line_ == word_ + " done") {
        ++answers_;
      } else if (line_ == word_ + " failed") {
        ++answers_;
        failed_ = true;
      } else if (says_vm_error(line_)) {
        vm_error_ = true;
      }
      line_.clear();
    }
    answered_.notify_all();
  }

  util::HeldFolder held_tmp_;
  fs::path folder_, tmp_, idle_;
  std::string word_;
  std::chrono::milliseconds timeout_;
  std::string line_;
  std::size_t answers_ = 0;
  bool failed_ = false, vm_error_ = false;
};

// The long-lived text reader ("vizaravu-pdftext --orders"): reads the PDFs of one order after
// another, each answered with its framed reading, so the check pays the reader's start-up (Poppler's,
// most of what one reading costs) once per lane. It reads the system, its own folder and the
// destinations' folder, and writes nothing.
class GhostscriptSession::Reader : public OrderedChild {
 public:
  // None (logged) when it cannot be started.
  static std::unique_ptr<Reader> start(const fs::path& program, const fs::path& folder, const CompressionOptions& options) {
    std::unique_ptr<Reader> reader(new Reader(folder, options));
    util::ProcessSpec spec;
    spec.program = program.native();
    spec.args = {"--orders"};
    // Each order reads two PDFs: the ceiling of each reading, twice.
    if (options.text_cpu_ceiling) spec.cpu_limit = *options.text_cpu_ceiling * 2;
    spec.nice = options.nice;
    spec.stop = options.stop;
    spec.poll_interval = std::chrono::milliseconds(5);
    spec.watch_interval = std::chrono::milliseconds(20);
    spec.capture_output = true;
    spec.max_output = 1 << 16;  // the answers go to heard(), whole
    limit_child(spec);
    spec.sandbox = text_reader_sandbox(program, folder / "source.pdf");
    if (!reader->launch(std::move(spec), "Lecteur du texte des PDF")) return nullptr;
    return reader;
  }

  ~Reader() override { finish(); }

  const fs::path& folder() const { return folder_; }

  // The readings of `pdfs` (in folder()), waited for until every answer, the reader's end or the
  // order's ceiling on the clock (each reading's, times the PDFs).
  Outcome read(const std::vector<fs::path>& pdfs, std::vector<TextReading>& readings) {
    std::unique_lock lock(m_);
    if (ended_ || broken_) return Outcome::gone;
    answers_.clear();
    want_ = pdfs.size();
    ++fed_;
    lock.unlock();
    std::string order;
    for (const auto& pdf : pdfs) {
      if (!order.empty()) order += ' ';
      const std::string hex = postscript_hex(pdf.native());
      order.append(hex, 1, hex.size() - 2);  // the digits alone
    }
    order += '\n';
    send(order, ceiling_ * static_cast<int>(pdfs.size()));
    lock.lock();
    answered_.wait(lock, [&] { return answers_.size() >= want_ || ended_ || broken_; });
    order_over();
    if (answers_.size() >= want_ && !broken_) {
      readings = std::move(answers_);
      answers_.clear();
      want_ = 0;  // a byte before the next order is no answer
      return Outcome::done;
    }
    lock.unlock();
    let_go();  // an answer it could not frame: the reader goes
    lock.lock();
    answered_.wait(lock, [&] { return ended_; });
    return end_outcome();
  }

 private:
  Reader(fs::path folder, const CompressionOptions& options)
      : OrderedChild(options.stop), folder_(std::move(folder)), ceiling_(options.text_ceiling) {}

  // "<status> <byte count>\n" then that many bytes, per PDF.
  void heard(std::string_view piece) override {
    std::lock_guard lock(m_);
    if (broken_) return;
    buffer_.append(piece);
    while (true) {
      if (!size_) {
        if (buffer_.empty()) break;
        if (answers_.size() >= want_) {
          broken_ = true;  // more than the order asked for
          break;
        }
        const auto head = frame_head(buffer_, kLongestText);
        if (!head) {
          broken_ = true;
          break;
        }
        if (head->length == 0) break;  // the rest of the head is on its way
        readable_ = head->readable;
        size_ = head->size;
        buffer_.erase(0, head->length);
      }
      if (buffer_.size() < *size_) break;
      answers_.push_back(readable_ ? TextReading{buffer_.substr(0, *size_), false} : TextReading{});
      buffer_.erase(0, *size_);
      size_.reset();
    }
    answered_.notify_all();
  }

  static constexpr std::size_t kLongestText = 64u << 20;  // what a reading of its own may give too
  fs::path folder_;
  std::chrono::milliseconds ceiling_;
  std::string buffer_;
  std::optional<std::size_t> size_;  // the bytes of the answer being received
  bool readable_ = false;
  std::vector<TextReading> answers_;
  std::size_t want_ = 0;
  bool broken_ = false;
};

std::vector<TextReading> GhostscriptSession::read_texts(const std::vector<fs::path>& pdfs) {
  const auto one_off = [&] {
    return read_text_layers(pdfs, options_.text_ceiling, options_.text_program, options_.nice, options_.stop,
                            options_.text_cpu_ceiling);
  };
  std::error_code ec;
  const fs::path folder = fs::absolute(pdfs.front(), ec).parent_path();
  for (const auto& pdf : pdfs)
    if (ec || fs::absolute(pdf, ec).parent_path() != folder) return one_off();
  // Twice at most, as Ghostscript's PDFs: a reading that met the processor-time ceiling of a reader
  // that had read others gets a fresh reader.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (reader_ && (reader_->folder() != folder || reader_->fed() >= kPdfsPerGhostscript || !reader_->alive()))
      reader_.reset();
    if (!reader_) {
      if (options_.stop && options_.stop->load()) break;
      reader_ = Reader::start(options_.text_program ? *options_.text_program : text_layer_program(), folder, options_);
      if (!reader_) return one_off();
      ++readers_started_;
    }
    std::vector<TextReading> readings;
    const Reader::Outcome outcome = reader_->read(pdfs, readings);
    if (outcome == Reader::Outcome::done) return readings;
    const bool alone = reader_->fed() == 1;
    reader_.reset();
    if (outcome == Reader::Outcome::cpu_ceiling && !alone) continue;
    if (outcome == Reader::Outcome::cpu_ceiling || outcome == Reader::Outcome::late)
      log()->warn("Lecture du texte du PDF arrêtée après {} s{} : {}",
                  outcome == Reader::Outcome::cpu_ceiling ? options_.text_cpu_ceiling->count() * 2
                                                          : options_.text_ceiling.count() * 2 / 1000,
                  outcome == Reader::Outcome::cpu_ceiling ? " de calcul" : "", util::path_display(pdfs.front()));
    // A reader that ended on its first order without answering (one that does not take orders) or
    // on an answer it could not frame: a reader of its own for these PDFs.
    if (outcome == Reader::Outcome::gone && alone) return one_off();
    break;
  }
  return std::vector<TextReading>(pdfs.size(), TextReading{std::nullopt, true});
}

GhostscriptSession::GhostscriptSession(fs::path program, CompressionOptions options)
    : program_(std::move(program)), options_(std::move(options)) {}

GhostscriptSession::~GhostscriptSession() = default;

std::expected<CompressionOutcome, std::string> GhostscriptSession::compress(const fs::path& source, const fs::path& destination) {
  auto bytes = util::read_child_output(source);
  if (!bytes) return std::unexpected("Échec de la copie du PDF : " + bytes.error().text);
  if (pdf_has_viewer_settings(*bytes)) {
    if (auto w = util::write_file_atomic(destination, *bytes); !w)
      return std::unexpected("Échec de la copie du PDF : " + w.error());
    return CompressionOutcome{};
  }
  std::error_code ec;
  const fs::path folder = fs::absolute(destination, ec).parent_path();
  // Ghostscript runs what is not a PDF as a PostScript program, which could change what the child
  // does with the next PDFs: such a file goes to a Ghostscript of its own (where it fails alone).
  // So does a folder whose name holds a ":", the separator of Ghostscript's permitted folders.
  if (one_off_ || !bytes->starts_with("%PDF-") || ec || folder.native().find(':') != std::string::npos)
    return compress_pdf(program_, source, destination, options_);
  // The child reads in its folder only: a source elsewhere is copied there under a private name.
  fs::path input = fs::absolute(source, ec);
  bool own_input = false;
  if (ec || input.parent_path() != folder) {
    input = temp_output(destination);
    util::WriteOptions scratch;
    scratch.durable = false;  // a private copy, gone once the compression has ended
    if (auto w = util::write_file_atomic(input, *bytes, scratch); !w) {
      fs::remove(input, ec);
      return compress_pdf(program_, source, destination, options_);
    }
    own_input = true;
  }
  auto done = keep_if_better(*bytes, input, destination, options_, [&](const fs::path& out) {
    // Twice at most: a PDF that met the processor-time ceiling of a child that had compressed others
    // gets a fresh child, with the whole ceiling to itself.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (child_ && (child_->folder() != folder || child_->fed() >= kPdfsPerGhostscript || !child_->alive()))
        child_.reset();
      if (!child_) {
        if (options_.stop && options_.stop->load()) return false;
        child_ = Child::start(program_, folder, options_);
        if (!child_) return false;
        ++started_;
      }
      const Child::Outcome outcome = child_->rewrite(input, out);
      if (outcome == Child::Outcome::done) return true;
      const bool alone = child_->fed() == 1;
      const bool out_of_memory = child_->ran_out_of_memory();
      child_.reset();  // whatever went wrong, the next PDF gets a fresh child
      std::error_code rm;
      fs::remove(out, rm);
      if (outcome == Child::Outcome::cpu_ceiling && !alone) continue;
      // A fresh child that ended on its first order without answering: a Ghostscript that does not
      // take the long-lived form (one older than 9.50 refuses its file permissions), or a PDF that
      // ends any Ghostscript. One run of its own tells which; when it compresses, the session runs
      // one Ghostscript per PDF from then on.
      if (outcome == Child::Outcome::gone && alone && !(options_.stop && options_.stop->load())) {
        if (!run_once(program_, input, out, destination, options_)) return false;
        one_off_ = true;
        log()->info("Ghostscript ne garde pas ses ordres ({}) : un Ghostscript par PDF", program_.native());
        return true;
      }
      if (outcome == Child::Outcome::cpu_ceiling || outcome == Child::Outcome::late)
        log()->warn("Ghostscript arrêté après {} s{} : {} est gardé sans compression",
                    outcome == Child::Outcome::cpu_ceiling ? options_.ghostscript_cpu_ceiling->count()
                                                           : options_.ghostscript_timeout.count() / 1000,
                    outcome == Child::Outcome::cpu_ceiling ? " de calcul" : "", util::path_display(destination));
      if (out_of_memory) log_memory_limit();
      return false;
    }
    return false;
  }, [this](const std::vector<fs::path>& pdfs) { return read_texts(pdfs); });
  if (own_input) fs::remove(input, ec);
  return done;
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
