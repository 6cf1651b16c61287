#pragma once
// One PDF page drawn by poppler on a white background and written as an RGB PNG file: what the
// page drawer program (app/pages/main.cpp) does for each page a conversion asks for. The bitmap is
// drawn at `dpi` to `width` x `height` pixels (the caller has checked the size), and the file is
// written beside the target under a temporary name, then renamed over it.
//
//   auto doc = vz::pages::open_pdf_document(bytes);          // the bytes outlive the document
//   if (!doc) ...;
//   auto r = vz::pages::draw_page(*doc, 0, 150, 1239, 1754, "/x/serie_page_1.png");
//   if (!r) show(r.error());    // "Erreur rendu page 1: ...", "Erreur sauvegarde page 1: ..."
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace poppler {
class document;
}

namespace vz::pages {

// The document over `bytes` (which must outlive it); none when poppler cannot read it.
std::unique_ptr<poppler::document> open_pdf_document(const std::string& bytes);

// Draws page `index` (from 0). Errors, with n = index + 1: "Erreur rendu page n: page illisible",
// "Erreur rendu page n: rendu impossible (W x H pixels)", "Erreur conversion image page n: format
// d'image inattendu", "Erreur sauvegarde page n: <reason>".
std::expected<void, std::string> draw_page(poppler::document& doc, int index, std::uint32_t dpi, std::int32_t width,
                                           std::int32_t height, const std::filesystem::path& target);

// Opens and draws a small page of its own, written nowhere: poppler's settings and its renderer are
// made ready before the first page a caller waits for (a few milliseconds less on it).
void warm_up();

}  // namespace vz::pages
