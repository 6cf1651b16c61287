#pragma once
// Compression after the answer: the PDF folder receives LuaLaTeX's PDF at once, and Ghostscript's
// smaller one replaces it later, from a small queue of its own.
//
//   vz::latex::keep_compressions_in(data_dir / "compressions.json");  // start-up: resumes the last run's
//   auto batch = std::make_shared<vz::latex::CompressionGroup>();
//   if (auto c = vz::latex::copy_then_compress_later(gs, built_pdf, final_pdf, batch); !c) return fail(c.error());
//   { vz::latex::LatexRunning run; ... }        // a LuaLaTeX run in progress holds one core
//   auto counts = batch->wait();                // {compressed, kept}: every PDF of the group is final
//   vz::latex::wait_for_deferred_compressions();  // tests, benchmarks: every compression has ended
//   vz::latex::end_deferred_compressions();       // program exit
//
// LuaLaTeX's PDF first moves to a private name beside it (a new run of the same document cannot
// overwrite what Ghostscript reads), is copied over the final PDF, and the compression is queued.
// Compressions run on the cores the machine leaves free (compression_lanes): as many at once as this
// process may use processors minus the LuaLaTeX runs in progress (LatexRunning), and no more than
// those of its processors left idle over the last moments (other programs' work counts) plus those the
// compressions running hold; at least one and at most kDeferredCompressionLanes, each lane's
// Ghostscript (and its text check) at the nice value kDeferredCompressionNice. So a loaded machine
// compresses in one lane, at the lower priority. A single compile's compression starts
// kDeferredCompressionDelay after its copy at the soonest (now at once); a group's (a period batch) at once. So a period batch compresses its sessions
// beside its runs, at a lower priority, and its last PDF is final soon after its last run. Each step
// has its ceiling in processor time (kDeferredGhostscriptCpuCeiling, kTextLayerCeiling), and
// kDeferredWallBackstop on the clock: a PDF with a page too heavy to rewrite or to read is kept
// uncompressed, and a run slowed down by a busy machine is not ended for it.
//
// Each lane compresses through one long-lived Ghostscript (GhostscriptSession: the same rules as
// compress_pdf, one PDF after another), which it keeps kDeferredGhostscriptLinger after its last PDF:
// the sessions of a batch pay Ghostscript's start-up once per lane, and a single compile's
// compression pays it once, as a Ghostscript of its own would. A lane without a Ghostscript starts
// one for a PDF only when the lanes that have one left that PDF waiting kDeferredNewLaneWait. One form for every deferred
// compression: a lane never has two ways to compress.
//
// Every copy of a final PDF takes a new generation; a compression installs its output (an atomic
// rename) only when its copy is still the file's latest: an earlier compression that ends late never
// replaces the PDF of a later compile. The final PDF is at every moment either the uncompressed copy
// or the compressed one; the private names and Ghostscript's output are removed once the compression
// has ended. What the compression keeps uncompressed (text altered, nothing gained) is only logged.
//
// The journal (keep_compressions_in): each queued compression is written there (the final PDF, its
// size and modification time as copied, the Ghostscript program) until it has ended. A program that
// exits before its compressions ended leaves them in the journal; the next start queues each one whose
// final PDF is still that uncompressed copy (same size and time), compressing the final PDF itself.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vz::latex {

inline constexpr std::size_t kDeferredCompressionLanes = 4;
inline constexpr int kDeferredCompressionNice = 10;
// A single compile's compression starts no sooner than this after its copy. None: its Ghostscript,
// at kDeferredCompressionNice on a core the LuaLaTeX runs leave free, does not slow the screen
// fetching and painting the answer's page 1 (the click to page 1 measures the same with it at once
// as 250 ms later), and the compressed PDF is final that much sooner.
inline constexpr std::chrono::milliseconds kDeferredCompressionDelay{0};
// Each lane compresses with one long-lived Ghostscript (GhostscriptSession), kept this long after
// its last PDF for the next one: the PDFs of a period batch, which come one run after another, pay
// Ghostscript's start-up once per lane rather than once each.
inline constexpr std::chrono::seconds kDeferredGhostscriptLinger{5};
// A lane that has no Ghostscript yet takes a PDF only once it has waited this long for the lanes that
// have one: the PDFs of a batch, each a few tens of milliseconds of Ghostscript, go through one or two
// long-lived Ghostscripts (each start costs more than most PDFs), and a PDF that holds its lane for
// long (a heavy page) still leaves the others to new lanes.
inline constexpr std::chrono::seconds kDeferredNewLaneWait{1};

// The machine as the lanes see it when a compression may start.
struct CoreState {
  std::size_t usable = 1;              // processors this process may run on (its affinity)
  std::optional<double> idle;          // of those, left idle over the last moments; none: not known
  std::size_t latex_runs = 0;          // LuaLaTeX runs in progress (LatexRunning)
  std::size_t compressions = 0;        // compressions running
};
// Compressions at once: the processors the LuaLaTeX runs leave, and, when the machine's idle time is
// known, no more than the whole processors left idle plus those the running compressions hold; at
// least one, at most kDeferredCompressionLanes.
std::size_t compression_lanes(const CoreState& state);
// How long a reading of the machine's idle time stands before the lanes read it again; a reading
// whose window is older than kIdleWindowMax tells nothing (the time before it is not the machine's now).
inline constexpr std::chrono::milliseconds kIdleWindow{250};
inline constexpr std::chrono::milliseconds kIdleWindowMax{3000};

// The compressions of one piece of work (a period batch): how many ended with the compressed PDF in
// place, how many kept the uncompressed copy (nothing gained, text altered, a step past its ceiling,
// a later copy of the same file, the program's exit).
class CompressionGroup {
 public:
  struct Counts {
    std::size_t compressed = 0, kept = 0;
  };
  // Blocks until every compression queued with this group has ended.
  Counts wait();
  Counts counts() const;

  // The queue's side.
  void added();
  void ended(bool compressed);

 private:
  mutable std::mutex m_;
  std::condition_variable done_;
  std::size_t pending_ = 0;
  Counts counts_;
};

// `program`: the Ghostscript program (none: the copy only). Once copied, the built PDF is no longer
// where it was. Error (nothing queued, the final PDF and the built one as they were):
// "Echec de la copie du PDF : <text>".
std::expected<void, std::string> copy_then_compress_later(const std::optional<std::filesystem::path>& program,
                                                          const std::filesystem::path& built_pdf,
                                                          const std::filesystem::path& final_pdf,
                                                          std::shared_ptr<CompressionGroup> group = nullptr);

// A compile that made no PDF: the final PDF of an earlier compile is removed, and no compression
// still queued or running for it installs anything there afterwards. False when a file stays there.
bool remove_final_pdf(const std::filesystem::path& final_pdf);

// While one lives, a LuaLaTeX run holds one of the machine's cores: the compressions take the others.
class LatexRunning {
 public:
  LatexRunning();
  ~LatexRunning();
  LatexRunning(const LatexRunning&) = delete;
  LatexRunning& operator=(const LatexRunning&) = delete;
};

// Start-up: the journal of this user's compressions (a JSON file; its folder is created). The
// compressions it holds from an earlier run are queued again (those whose final PDF is no longer the
// uncompressed copy are dropped from it). Called once, before any compile; without it nothing is kept.
void keep_compressions_in(const std::filesystem::path& journal);

// Tests: the processors left idle as the lanes see them (none: not known), instead of the machine's
// own reading (/proc/stat over the last moments); an empty function puts the machine's back.
void read_idle_processors_with(std::function<std::optional<double>()> reading);

// Waits until every queued compression has ended.
void wait_for_deferred_compressions();

// At program exit, quickly: the compressions not yet started are left (their PDFs stay uncompressed
// for now, in the journal for the next start), the running Ghostscripts are stopped and left the same
// way, the private copies are removed; it returns once every lane's Ghostscript has ended. Later
// copies are not compressed.
void end_deferred_compressions();

}  // namespace vz::latex
