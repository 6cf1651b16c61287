// Documents read from disk for a recipe derivation.
#include <algorithm>
#include <array>
#include <cstdint>

#include <sys/stat.h>

#include "app/commands/resource_studio/resource_studio.hpp"
#include "core/json/writer.hpp"
#include "core/util/path_check.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::resource_studio {

namespace {

// What a document given to the studio may weigh: a LaTeX source or a text PDF is far smaller, and a
// chat model reads much less; a larger file is refused before it is read.
constexpr std::uint64_t kMaxUploadBytes = std::uint64_t{4} << 20;

constexpr std::array<std::string_view, 6> kImageExtensions{"png", "jpg", "jpeg", "gif", "bmp", "webp"};
constexpr std::string_view kBinaryPdf =
    "Le PDF est binaire : l'extraction de texte n'est pas disponible en v1. Fournissez plutôt le fichier source "
    ".tex/.sty (haute fidélité), ou copiez-collez le code LaTeX du document.";

// The part after the last dot, lower-cased (ASCII); none for no dot or a leading dot only.
std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Line feeds and characters from U+0020 on, except U+007F..U+009F.
std::size_t printable_chars(std::string_view text) {
  std::size_t n = 0;
  for (char32_t cp : util::decode_utf8(text))
    if (cp == U'\n' || (cp >= 0x20 && !(cp >= 0x7f && cp <= 0x9f))) ++n;
  return n;
}

}  // namespace

std::expected<UploadedDocumentDto, std::string> read_uploaded_document(std::string_view file_path) {
  auto p = util::validate_path_string(file_path);
  if (!p) return std::unexpected(p.error());
  UploadedDocumentDto doc;
  doc.file_name = p->filename().string();
  if (doc.file_name.empty() || !util::is_valid_utf8(doc.file_name)) doc.file_name = "document";
  const std::string ext = extension_of(doc.file_name);
  if (std::find(kImageExtensions.begin(), kImageExtensions.end(), ext) != kImageExtensions.end())
    return std::unexpected("Format image (« " + doc.file_name +
                           " ») non pris en charge en v1. Fournissez un fichier .tex/.sty (haute fidélité) ou un PDF.");
  struct stat st;
  if (::stat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxUploadBytes)
    return std::unexpected("Fichier trop volumineux pour le studio : « " + doc.file_name + " » fait " +
                           json::number_text(static_cast<std::uint64_t>(st.st_size)) + " octets, au plus " +
                           json::number_text(kMaxUploadBytes >> 20) +
                           " Mio. Fournissez le fichier source .tex/.sty du document.");
  auto bytes = util::read_regular_file(*p, kMaxUploadBytes);
  const bool text_ok = bytes && util::is_valid_utf8(*bytes);
  if (ext == "pdf") {
    if (!text_ok || printable_chars(*bytes) <= 32) return std::unexpected(std::string(kBinaryPdf));
    doc.file_type = "pdf";
    doc.fidelity = "low";
  } else {
    if (!text_ok)
      return std::unexpected("Impossible de lire le fichier « " + doc.file_name + " » comme texte : " +
                             (bytes ? std::string("le contenu n'est pas du texte UTF-8 valide") : bytes.error()) +
                             ". Fournissez un fichier .tex/.sty.");
    doc.file_type = ext == "sty" ? "sty" : "tex";
    doc.fidelity = ext == "tex" || ext == "sty" ? "high" : "medium";
  }
  doc.content = std::move(*bytes);
  return doc;
}

}  // namespace vz::resource_studio
