#pragma once
// PDF compression with Ghostscript (pdfwrite at its ebook setting), best effort: whatever goes
// wrong, the destination receives a copy of the source; only a failed copy is an error.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::latex {

inline constexpr std::chrono::seconds kGhostscriptTimeout{60};

// True when `program --version` starts and exits with code 0 (bounded by a time-out).
bool probe_ghostscript(const std::filesystem::path& program);
// "gswin64c", "gswin32c", "gs", "mgs" by name, then "mgs.exe" beside an absolute hint.
std::optional<std::filesystem::path> find_ghostscript(const std::optional<std::filesystem::path>& hint);
// The compression arguments after the program name.
std::vector<std::string> ghostscript_arguments(const std::filesystem::path& source,
                                               const std::filesystem::path& destination);
// Whether a PDF asks its viewer for something that Ghostscript's rewriting drops: a page display
// duration (/Dur, the automatic advance of timed slides) or the full-screen page mode of slides
// (other page modes, such as hyperref's /UseOutlines, do not matter). Looks in the file's own
// bytes and in its compressed object streams.
bool pdf_has_viewer_settings(std::string_view pdf_bytes);

// The text of every page of a PDF (what search, copy and screen readers get), white space left
// out; none when the PDF cannot be read.
std::optional<std::string> pdf_text_layer(std::string_view pdf_bytes);

// Whether two text layers (pdf_text_layer) give a reader the same text: page by page, the same
// characters in any order. Ghostscript writes the text of a fraction or an exponent in another
// order (the numerator after the denominator): no reader sees that; a character lost or replaced
// ("fi" turned into CJK characters) is a real loss.
bool same_reading_text(std::string_view before, std::string_view after);

inline constexpr std::string_view kCompressionSkipped =
    "Compression Ghostscript ignorée : le texte du PDF serait altéré, le PDF est gardé sans compression";

// Keeps Ghostscript's output only when strictly smaller than the source and when its text reads as
// the source's (same_reading_text); otherwise copies the source. A source with viewer settings
// (above) is copied without running Ghostscript. The destination is replaced atomically. Value:
// kCompressionSkipped when the output was dropped because its text was altered (the compile result
// says so), else none. Error: "Echec de la copie du PDF : <system text>". `nice`: Ghostscript's nice
// value (a compression nobody waits for leaves the cores to the LuaLaTeX runs).
std::expected<std::optional<std::string>, std::string> compress_pdf_with_ghostscript(const std::optional<std::filesystem::path>& program,
                                                               const std::filesystem::path& source,
                                                               const std::filesystem::path& destination,
                                                               std::chrono::milliseconds timeout = kGhostscriptTimeout,
                                                               std::optional<int> nice = std::nullopt);

}  // namespace vz::latex
