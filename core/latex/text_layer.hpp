#pragma once
// The text layer of a PDF (what search, copy and screen readers get), read by our text-layer reader
// ("vizaravu-pdftext", Poppler in a process of its own, sandboxed to read only): what the
// compression compares before and after Ghostscript (reading_text.hpp).
//
//   auto text = latex::pdf_text_layer(pdf);   // each page's text, then a form feed; none: unreadable
//
// The reader, given one PDF, writes its text and exits 0 (1: the PDF has no readable text); given
// several, or orders on its input ("--orders": one line per order, each PDF's name as hexadecimal
// digits, separated by spaces), it answers each PDF with a framed reading, "<status> <byte count>\n"
// then that many bytes (status 0: the text, 1: no readable text, the error text follows).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/sandbox.hpp"

namespace vz::latex {

// The ceiling of one text-layer reading: a page whose text Poppler reads for longer makes the check
// give up, and the PDF is kept uncompressed. Deferred compressions count it in processor time, like
// Ghostscript's.
inline constexpr std::chrono::seconds kTextLayerCeiling{10};
// The text-layer reader, "vizaravu-pdftext": beside the executable, else where the build made it.
std::filesystem::path text_layer_program();

// The text of every page of the PDF at `pdf`, each page followed by a form feed, read by the
// text-layer reader (`program`, the one above by default) in a process of its own, ended after
// `ceiling`. None when the PDF cannot be read, the reader cannot be started or its ceiling passed.
std::optional<std::string> pdf_text_layer(const std::filesystem::path& pdf,
                                          std::chrono::milliseconds ceiling = kTextLayerCeiling,
                                          const std::optional<std::filesystem::path>& program = std::nullopt);

// A reading: the text, or none when the PDF has no readable text (`gave_up` when the reader did not
// end in time or could not be run: nothing is known of the text then).
struct TextReading {
  std::optional<std::string> text;
  bool gave_up = false;
};

// The readings of `pdfs` by one reader process (`program`, none: text_layer_program()) with the
// ceilings of one reading times the PDFs, at `nice`, ended at once when `stop` reads true. Every
// reading gave up when the reader failed, was ended or answered what cannot be read.
std::vector<TextReading> read_text_layers(const std::vector<std::filesystem::path>& pdfs, std::chrono::milliseconds ceiling,
                                          const std::optional<std::filesystem::path>& program, std::optional<int> nice,
                                          const std::atomic<bool>* stop = nullptr,
                                          std::optional<std::chrono::seconds> cpu_ceiling = std::nullopt);

// The head of one of the reader's framed answers, "<status> <byte count>\n": `readable` when the
// text follows; `length` is the head's own, with its newline, 0 when the head is not whole yet.
struct FrameHead {
  bool readable = false;
  std::size_t size = 0, length = 0;
};
// The head at the start of `bytes`; none when it cannot be one (or names more than `longest` bytes).
std::optional<FrameHead> frame_head(std::string_view bytes, std::size_t longest);

// What a text reader (`reader`) may see: the system, its own folder and the folder of `pdf`; it
// writes nothing.
util::Sandbox text_reader_sandbox(const std::filesystem::path& reader, const std::filesystem::path& pdf);

}  // namespace vz::latex
