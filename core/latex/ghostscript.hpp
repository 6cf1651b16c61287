#pragma once
// PDF compression with Ghostscript (pdfwrite at its ebook setting), best effort: whatever goes
// wrong, the destination receives a copy of the source; only a failed copy is an error.
//
//   auto gs = latex::find_ghostscript(hint);                          // ghostscript_discovery.hpp
//   auto notice = latex::compress_pdf_with_ghostscript(gs, built, final_pdf);
//
// Where each part lives: finding Ghostscript (ghostscript_discovery), what a PDF asks its viewer for
// (pdf_viewer_settings), reading a text layer (text_layer) and comparing two (reading_text), the rule
// (ghostscript.cpp) and the long-lived lanes of GhostscriptSession (ghostscript_session.cpp).
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/latex/ghostscript_discovery.hpp"
#include "core/latex/pdf_viewer_settings.hpp"
#include "core/latex/text_layer.hpp"

namespace vz::latex {

inline constexpr std::chrono::seconds kGhostscriptTimeout{60};

// The compression arguments after the program name.
std::vector<std::string> ghostscript_arguments(const std::filesystem::path& source,
                                               const std::filesystem::path& destination);
// Ghostscript's ceiling where nobody waits for the compression (deferred compressions, the period
// batch), in processor time: a PDF with a page that Ghostscript rewrites for longer is kept as it is,
// while a run that only waits its turn on a busy machine (at a low priority, beside LuaLaTeX runs and
// other programs) is never ended for it.
inline constexpr std::chrono::seconds kDeferredGhostscriptCpuCeiling{20};
// Where the ceilings are counted in processor time, each child also ends after this long on the
// clock: a child that waits for ever (and so uses no processor time) never holds the batch's end.
inline constexpr std::chrono::seconds kDeferredWallBackstop{120};
// Removes the temporary folders of Ghostscript ("vizaravu-gs-*" in the temporary folder) that no
// live process of the program holds: a killed run's. Returns how many went.
std::size_t remove_abandoned_ghostscript_folders();

inline constexpr std::string_view kCompressionSkipped =
    "Compression Ghostscript ignorée : le texte du PDF serait altéré, le PDF est gardé sans compression";

struct CompressionOptions {
  std::chrono::milliseconds ghostscript_timeout = kGhostscriptTimeout;  // on the clock
  std::chrono::milliseconds text_ceiling = kTextLayerCeiling;  // each of the two readings, on the clock
  // Ceilings in processor time (none: the clock's alone). With one, the clock's ceiling of the same
  // step is only the backstop of a child that waits for ever (kDeferredWallBackstop).
  std::optional<std::chrono::seconds> ghostscript_cpu_ceiling{};
  std::optional<std::chrono::seconds> text_cpu_ceiling{};
  std::optional<int> nice{};  // Ghostscript's and the reader's nice value (a compression nobody waits for)
  std::optional<std::filesystem::path> text_program{};  // none: text_layer_program()
  const std::atomic<bool>* stop = nullptr;  // true: the running step is ended, the source kept
};

struct CompressionOutcome {
  bool compressed = false;  // the destination holds Ghostscript's output
  // kCompressionSkipped when the output was dropped because its text was altered (the compile result
  // says so), else none.
  std::optional<std::string> notice{};
};

// Keeps Ghostscript's output only when strictly smaller than the source and when its text reads as
// the source's (same_reading_text); otherwise copies the source. A source with viewer settings
// (above) is copied without running Ghostscript. Once Ghostscript has ended with a smaller output,
// one reader process reads the source's text and the output's. Ghostscript and each text reading
// end at their ceilings; a step that fails or ends there keeps the source. The destination is replaced
// atomically: it holds the source's copy or the compressed PDF, never a part of either. Error:
// "Echec de la copie du PDF : <system text>".
std::expected<CompressionOutcome, std::string> compress_pdf(const std::optional<std::filesystem::path>& program,
                                                            const std::filesystem::path& source,
                                                            const std::filesystem::path& destination,
                                                            const CompressionOptions& options = {});

// One Ghostscript that compresses PDF after PDF (the deferred compressions of a lane), so that its
// start-up (a fifth of a second of processor time, most of what one PDF costs it) is paid once:
//
//   GhostscriptSession gs(program, options);      // nothing started yet
//   for (...) auto done = gs.compress(source, destination);   // compress_pdf's outcome and errors
//
// Each PDF is held to compress_pdf's rules: the same arguments, the viewer settings copied as they
// are, the strictly smaller output, the text check, the destination replaced atomically. What the
// child gets:
//   - it is bound to the folder of the destinations (`folder`, set by the first PDF): it reads the
//     system and that folder and writes that folder and a private temporary folder (Ghostscript's
//     own permissions say the same). A source elsewhere is first copied under a private name beside
//     its destination; a PDF for another folder starts a child for that folder;
//   - it reads its orders on its input: the names go as PostScript hexadecimal strings, so no
//     character of a class or file name ("(", ")", "\", "%") can change what it runs; it answers
//     each with a random word of its own, which no PDF's text can forge;
//   - each PDF has `ghostscript_timeout` on the clock; `ghostscript_cpu_ceiling` is the child's
//     processor time, and a PDF that meets it in a child that compressed others first is tried once
//     more in a fresh child, so each gets the whole ceiling; `stop` ends the child at once;
//   - only a file that is a PDF ("%PDF-" first) goes to the long-lived child: anything else would run
//     as a PostScript program there, and goes to compress_pdf instead (so does a folder whose name
//     holds a ":", which Ghostscript's permissions cannot name);
//   - a Ghostscript that ends on its first order without answering (one older than 9.50 does not know
//     the permissions above) gets one run of its own for that PDF, as compress_pdf runs it; when that
//     compresses, every later PDF of the session goes through compress_pdf;
//   - a PDF that fails, hangs or passes a ceiling is kept uncompressed and its child ended; the next
//     PDF starts a new one. A child also ends after kPdfsPerGhostscript PDFs (its memory grows a little
//     with each) and with the session;
//   - the text check reads the source and the output with one long-lived text reader too
//     ("vizaravu-pdftext --orders", bound like the child to the destinations' folder, reading only),
//     fed the names the same way, held to the same ceilings per reading (a reading that meets the
//     processor-time ceiling after others gets a fresh reader), ended and started again as the child
//     is; a reader that takes no orders gets a process of its own per check, as compress_pdf's.
// Not thread-safe: one caller at a time (a lane).
inline constexpr std::size_t kPdfsPerGhostscript = 32;

class GhostscriptSession {
 public:
  GhostscriptSession(std::filesystem::path program, CompressionOptions options = {});
  ~GhostscriptSession();
  GhostscriptSession(const GhostscriptSession&) = delete;
  GhostscriptSession& operator=(const GhostscriptSession&) = delete;

  std::expected<CompressionOutcome, std::string> compress(const std::filesystem::path& source,
                                                          const std::filesystem::path& destination);
  const std::filesystem::path& program() const { return program_; }
  // The Ghostscript processes started so far.
  std::size_t started() const { return started_; }
  // The long-lived text readers started so far.
  std::size_t readers_started() const { return readers_started_; }

 private:
  class Child;
  class Reader;
  std::vector<TextReading> read_texts(const std::vector<std::filesystem::path>& pdfs);
  std::filesystem::path program_;
  CompressionOptions options_;
  std::unique_ptr<Child> child_;
  std::unique_ptr<Reader> reader_;
  std::size_t started_ = 0, readers_started_ = 0;
  bool one_off_ = false;  // this Ghostscript takes no orders on its input: one run per PDF
};

// The same, for the callers that only show the notice (the compile command, the publication).
std::expected<std::optional<std::string>, std::string> compress_pdf_with_ghostscript(const std::optional<std::filesystem::path>& program,
                                                               const std::filesystem::path& source,
                                                               const std::filesystem::path& destination,
                                                               std::chrono::milliseconds timeout = kGhostscriptTimeout,
                                                               std::optional<int> nice = std::nullopt);

}  // namespace vz::latex
