#pragma once
// Template files on disk: reading a `.sty` template, and writing the JSON export of drawn versions.
//
//   auto t = vz::template_creator::read_sty_template("/t/a.sty");   // std::expected<StyTemplate, FileError>
//   if (!t) show(t.error().text());   // "Erreur de parsing du fichier: /t/a.sty (Format invalide: ...)"
//
// The path is used as given: callers that take it from the front end or a WebSocket client check it
// first (vz::util::validate_path_string). Every message is the user's French text.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/template_creator/parser/sty_parser.hpp"
#include "core/template_creator/version_maker.hpp"

namespace vz::template_creator {

// An error of the file helpers: the message says what failed, the cause why.
struct FileError {
  std::string message;
  std::string cause;
  // What callers show: the message, then the cause in parentheses when there is one.
  std::string text() const;
};

// The cause given for a file that is not UTF-8 text.
inline constexpr std::string_view kNotUtf8Cause = "le fichier n'est pas un texte UTF-8 valide";

// The text of a regular file; errors: the system's text, or kNotUtf8Cause.
std::expected<std::string, std::string> read_template_text(const std::filesystem::path& path);

// "Impossible de lire le fichier: <path>" (cause: read_template_text's error),
// "Erreur de parsing du fichier: <path>" (cause: the reader's error).
std::expected<StyTemplate, FileError> read_sty_template(const std::filesystem::path& path);

// The JSON export of the versions written to `out` (atomically); "Impossible d'ecrire le fichier: <path>".
std::expected<void, FileError> write_generated_json(const GenerationResult& result, const std::filesystem::path& out);

}  // namespace vz::template_creator
