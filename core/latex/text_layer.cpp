#include "core/latex/text_layer.hpp"

#include <unistd.h>

#include <charconv>
#include <system_error>
#include <utility>

#include "core/latex/sandbox.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"
#include "core/util/path_check.hpp"
#include "core/util/process.hpp"

namespace vz::latex {
namespace fs = std::filesystem;

namespace {
std::shared_ptr<spdlog::logger> log() { return util::logger(log_target::kGhostscript); }
}  // namespace

fs::path text_layer_program() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) {
    const fs::path beside = exe.parent_path() / "vizaravu-pdftext";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return VZ_PDF_TEXT_BUILT;
}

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
                                          const std::atomic<bool>* stop, std::optional<std::chrono::seconds> cpu_ceiling) {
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

std::optional<std::string> pdf_text_layer(const fs::path& pdf, std::chrono::milliseconds ceiling,
                                          const std::optional<fs::path>& program) {
  return read_text_layers({pdf}, ceiling, program, std::nullopt).front().text;
}

}  // namespace vz::latex
