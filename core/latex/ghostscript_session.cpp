// The long-lived lanes of GhostscriptSession: one Ghostscript and one text reader, each a child
// fed orders (core/util/ordered_child), started again as the rules of ghostscript.hpp say.
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/latex/ghostscript.hpp"
#include "core/latex/ghostscript_run.hpp"
#include "core/latex/sandbox.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"
#include "core/util/ordered_child.hpp"
#include "core/util/path_check.hpp"

namespace vz::latex {
namespace fs = std::filesystem;
using namespace detail;
using Outcome = util::OrderOutcome;

namespace {

std::shared_ptr<spdlog::logger> log() { return util::logger(log_target::kGhostscript); }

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

}  // namespace

// The running Ghostscript: reads its orders on its input, one line per PDF, and answers each with
// "<word> done" or "<word> failed" on its output once that PDF's output file is closed.
class GhostscriptSession::Child {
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
    Child* heard = child.get();
    spec.on_stdout = [heard](std::string_view piece) { heard->heard(piece); };
    if (auto started = child->process_.start(std::move(spec)); !started) {
      log()->warn("Ghostscript non lancé : {}", started.error());
      return nullptr;
    }
    return child;
  }

  ~Child() { process_.stop(); }  // then held_tmp_ removes the temporary folder

  const fs::path& folder() const { return folder_; }
  std::size_t fed() const { return process_.fed(); }
  bool alive() const { return process_.alive(); }
  // Whether the last PDF's run said it ran out of memory.
  bool ran_out_of_memory() const {
    if (process_.locked([&] { return vm_error_; })) return true;
    return !process_.alive() && process_.result() && says_vm_error(process_.result()->stderr_text);
  }

  // `input` into `out` (both in folder()), waited for until the answer, the child's end or the PDF's
  // ceiling on the clock.
  Outcome rewrite(const fs::path& input, const fs::path& out) {
    if (!process_.alive()) return Outcome::gone;
    const std::size_t want = process_.locked([&] {
      failed_ = vm_error_ = false;
      return answers_ + 1;
    });
    const std::string order = "{ << /OutputFile " + postscript_hex(output_name(out)) + " >> setpagedevice " +
                              postscript_hex(input.native()) + " run << /OutputFile " +
                              postscript_hex(output_name(idle_)) + " >> setpagedevice } stopped { (" + word_ +
                              " failed) } { (" + word_ + " done) } ifelse = flush\n";
    process_.send(order, timeout_);
    const bool answered = process_.wait_for([&] { return answers_ >= want; });
    process_.order_over();
    if (answered) return process_.locked([&] { return failed_ ? Outcome::failed : Outcome::done; });
    return process_.end_outcome();
  }

 private:
  Child(fs::path folder, util::HeldFolder tmp, const CompressionOptions& options)
      : held_tmp_(std::move(tmp)), folder_(std::move(folder)), tmp_(held_tmp_.path()), idle_(tmp_ / "idle.pdf"),
        word_(random_word()), timeout_(options.ghostscript_timeout) {}

  // Only a whole line that is exactly an answer counts (under the child's lock).
  void heard(std::string_view piece) {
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
  }

  util::HeldFolder held_tmp_;
  fs::path folder_, tmp_, idle_;
  std::string word_;
  std::chrono::milliseconds timeout_;
  std::string line_;
  std::size_t answers_ = 0;
  bool failed_ = false, vm_error_ = false;
  util::OrderedChild process_;  // last: ended before what it hears goes
};

// The long-lived text reader ("vizaravu-pdftext --orders"): reads the PDFs of one order after
// another, each answered with its framed reading, so the check pays the reader's start-up (Poppler's,
// most of what one reading costs) once per lane. It reads the system, its own folder and the
// destinations' folder, and writes nothing.
class GhostscriptSession::Reader {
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
    Reader* heard = reader.get();
    spec.on_stdout = [heard](std::string_view piece) { heard->heard(piece); };
    if (auto started = reader->process_.start(std::move(spec)); !started) {
      log()->warn("Lecteur du texte des PDF non lancé : {}", started.error());
      return nullptr;
    }
    return reader;
  }

  ~Reader() { process_.stop(); }

  const fs::path& folder() const { return folder_; }
  std::size_t fed() const { return process_.fed(); }
  bool alive() const { return process_.alive(); }

  // The readings of `pdfs` (in folder()), waited for until every answer, the reader's end or the
  // order's ceiling on the clock (each reading's, times the PDFs).
  Outcome read(const std::vector<fs::path>& pdfs, std::vector<TextReading>& readings) {
    if (!process_.alive() || process_.locked([&] { return broken_; })) return Outcome::gone;
    process_.locked([&] {
      answers_.clear();
      want_ = pdfs.size();
    });
    std::string order;
    for (const auto& pdf : pdfs) {
      if (!order.empty()) order += ' ';
      const std::string hex = postscript_hex(pdf.native());
      order.append(hex, 1, hex.size() - 2);  // the digits alone
    }
    order += '\n';
    process_.send(order, ceiling_ * static_cast<int>(pdfs.size()));
    process_.wait_for([&] { return answers_.size() >= want_ || broken_; });
    process_.order_over();
    const bool answered = process_.locked([&] {
      if (answers_.size() < want_ || broken_) return false;
      readings = std::move(answers_);
      answers_.clear();
      want_ = 0;  // a byte before the next order is no answer
      return true;
    });
    if (answered) return Outcome::done;
    process_.let_go();  // an answer it could not frame: the reader goes
    process_.wait_end();
    return process_.end_outcome();
  }

 private:
  Reader(fs::path folder, const CompressionOptions& options) : folder_(std::move(folder)), ceiling_(options.text_ceiling) {}

  // "<status> <byte count>\n" then that many bytes, per PDF (under the child's lock).
  void heard(std::string_view piece) {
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
  util::OrderedChild process_;  // last: ended before what it hears goes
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
    const Outcome outcome = reader_->read(pdfs, readings);
    if (outcome == Outcome::done) return readings;
    const bool alone = reader_->fed() == 1;
    reader_.reset();
    if (outcome == Outcome::cpu_ceiling && !alone) continue;
    if (outcome == Outcome::cpu_ceiling || outcome == Outcome::late)
      log()->warn("Lecture du texte du PDF arrêtée après {} s{} : {}",
                  outcome == Outcome::cpu_ceiling ? options_.text_cpu_ceiling->count() * 2
                                                          : options_.text_ceiling.count() * 2 / 1000,
                  outcome == Outcome::cpu_ceiling ? " de calcul" : "", util::path_display(pdfs.front()));
    // A reader that ended on its first order without answering (one that does not take orders) or
    // on an answer it could not frame: a reader of its own for these PDFs.
    if (outcome == Outcome::gone && alone) return one_off();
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
      const Outcome outcome = child_->rewrite(input, out);
      if (outcome == Outcome::done) return true;
      const bool alone = child_->fed() == 1;
      const bool out_of_memory = child_->ran_out_of_memory();
      child_.reset();  // whatever went wrong, the next PDF gets a fresh child
      std::error_code rm;
      fs::remove(out, rm);
      if (outcome == Outcome::cpu_ceiling && !alone) continue;
      // A fresh child that ended on its first order without answering: a Ghostscript that does not
      // take the long-lived form (one older than 9.50 refuses its file permissions), or a PDF that
      // ends any Ghostscript. One run of its own tells which; when it compresses, the session runs
      // one Ghostscript per PDF from then on.
      if (outcome == Outcome::gone && alone && !(options_.stop && options_.stop->load())) {
        if (!run_once(program_, input, out, destination, options_)) return false;
        one_off_ = true;
        log()->info("Ghostscript ne garde pas ses ordres ({}) : un Ghostscript par PDF", program_.native());
        return true;
      }
      if (outcome == Outcome::cpu_ceiling || outcome == Outcome::late)
        log()->warn("Ghostscript arrêté après {} s{} : {} est gardé sans compression",
                    outcome == Outcome::cpu_ceiling ? options_.ghostscript_cpu_ceiling->count()
                                                           : options_.ghostscript_timeout.count() / 1000,
                    outcome == Outcome::cpu_ceiling ? " de calcul" : "", util::path_display(destination));
      if (out_of_memory) log_memory_limit();
      return false;
    }
    return false;
  }, [this](const std::vector<fs::path>& pdfs) { return read_texts(pdfs); });
  if (own_input) fs::remove(input, ec);
  return done;
}

}  // namespace vz::latex
