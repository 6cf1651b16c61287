#pragma once
// Compression after the answer: the PDF folder receives LuaLaTeX's PDF at once, and Ghostscript's
// smaller one replaces it later, from a small queue of its own.
//
//   if (auto c = vz::latex::copy_then_compress_later(gs, built_pdf, final_pdf); !c) return fail(c.error());
//   vz::latex::wait_for_deferred_compressions();  // tests, benchmarks: every compression has ended
//   vz::latex::end_deferred_compressions();       // program exit
//
// LuaLaTeX's PDF first moves to a private name beside it (a new run of the same document cannot
// overwrite what Ghostscript reads), is copied over the final PDF, and the compression is queued.
// At most kDeferredCompressionLanes compressions run at once, each Ghostscript at the nice value
// kDeferredCompressionNice, kDeferredCompressionDelay after its copy at the soonest: a batch of
// twenty sessions never starts twenty Ghostscripts, and the LuaLaTeX runs and the page the teacher
// waits for get the cores first. Each run keeps Ghostscript's time-out.
//
// Every copy of a final PDF takes a new generation; a compression installs its output (an atomic
// rename) only when its copy is still the file's latest: an earlier compression that ends late never
// replaces the PDF of a later compile. The final PDF is at every moment either the uncompressed copy
// or the compressed one; the private name and Ghostscript's output are removed once the compression
// has ended. What compress_pdf_with_ghostscript keeps uncompressed (text altered, nothing gained) is
// only logged: the answer has gone by then.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vz::latex {

inline constexpr std::size_t kDeferredCompressionLanes = 2;
inline constexpr int kDeferredCompressionNice = 10;
// A compression starts no sooner than this after its copy: the answer's page 1 is fetched, decoded
// and painted by the screen meanwhile, without a Ghostscript starting beside it.
inline constexpr std::chrono::milliseconds kDeferredCompressionDelay{250};

// `program`: the Ghostscript program (none: the copy only). Once copied, the built PDF is no longer
// where it was. Error (nothing queued, the final PDF and the built one as they were):
// "Echec de la copie du PDF : <text>".
std::expected<void, std::string> copy_then_compress_later(const std::optional<std::filesystem::path>& program,
                                                          const std::filesystem::path& built_pdf,
                                                          const std::filesystem::path& final_pdf);

// While one lives, no queued compression starts (the running ones go on): a period batch holds the
// queue while its LuaLaTeX runs, and its sessions' compressions run once they have all ended, after
// "batch-complete". A Ghostscript beside the runs would slow them down even at a lower priority
// (the cores are shared with it).
class CompressionHold {
 public:
  CompressionHold();
  ~CompressionHold();
  CompressionHold(const CompressionHold&) = delete;
  CompressionHold& operator=(const CompressionHold&) = delete;
};

// Waits until every queued compression has ended (none must be held meanwhile).
void wait_for_deferred_compressions();

// At program exit: the compressions not yet started are dropped (their PDFs stay uncompressed, their
// private copies are removed), the running ones are waited for; later copies are not compressed.
void end_deferred_compressions();

}  // namespace vz::latex
