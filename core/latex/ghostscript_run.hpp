#pragma once
// What the compression rule (ghostscript.cpp) and its long-lived lanes (ghostscript_session.cpp)
// share: the device, the output names, the private temporary folder, one run of its own and the
// rule that keeps an output. Not for callers outside core/latex's compression.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/latex/ghostscript.hpp"
#include "core/util/stale_temporaries.hpp"

namespace vz::latex::detail {

// A fresh name in the destination's folder for Ghostscript's output.
std::filesystem::path temp_output(const std::filesystem::path& destination);
// Ghostscript reads "%d", "%s"... of an output name as page-number formats: "%%" is one "%".
std::string output_name(const std::filesystem::path& file);
// The device and its settings, the same for every compression.
std::vector<std::string> device_arguments();

// Whether Ghostscript's words say it ran out of memory; the log line that says so.
bool says_vm_error(std::string_view text);
void log_memory_limit();

// A private folder for Ghostscript's own temporary files ("vizaravu-gs-*" in the temporary folder),
// the only place beside its outputs' where it may write, held while it runs (a killed program's is
// swept at the next start); none when it cannot be made.
std::optional<util::HeldFolder> private_temporary_folder();

// One Ghostscript run over one PDF, `source` into `out` beside `destination` (compress_pdf's):
// true when it ended as it should.
bool run_once(const std::filesystem::path& program, const std::filesystem::path& source, const std::filesystem::path& out,
              const std::filesystem::path& destination, const CompressionOptions& options);

// What reads the text of the source and of the output for the check: a reader process of its own
// (read_text_layers) when empty.
using TextLayersReader = std::function<std::vector<TextReading>(const std::vector<std::filesystem::path>& pdfs)>;

// compress_pdf's rules around one rewriting of `source` (whose bytes are `bytes`) into a fresh name
// beside `destination` (`rewrite`: true when Ghostscript ended as it should, its output, if it wrote
// one, at the name given): the smaller output whose text reads as the source's replaces the
// destination, else the source's copy does.
std::expected<CompressionOutcome, std::string> keep_if_better(const std::string& bytes, const std::filesystem::path& source,
                                                              const std::filesystem::path& destination,
                                                              const CompressionOptions& options,
                                                              const std::function<bool(const std::filesystem::path& out)>& rewrite,
                                                              const TextLayersReader& read = {});

}  // namespace vz::latex::detail
