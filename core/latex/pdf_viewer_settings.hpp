#pragma once
// What a PDF asks its viewer for that Ghostscript's rewriting drops, so that the compression leaves
// such a PDF as it is.
//
//   if (latex::pdf_has_viewer_settings(bytes)) ... copied, not compressed
#include <string_view>

namespace vz::latex {

// Whether a PDF asks for a page display duration (/Dur, the automatic advance of timed slides) or
// the full-screen page mode of slides (other page modes, such as hyperref's /UseOutlines, do not
// matter). Looks in the file's own bytes and in its compressed object streams (PDF 1.5), inflated.
bool pdf_has_viewer_settings(std::string_view pdf_bytes);

}  // namespace vz::latex
