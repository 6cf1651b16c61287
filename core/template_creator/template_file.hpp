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
  // The file could not be read at all (rather than parsed).
  bool unreadable = false;
  // What callers show: the message, then the cause in parentheses when there is one.
  std::string text() const;
  // Why the template cannot be used, without its path (shown beside its name): the parsing error,
  // or "Fichier illisible : " and the system's text.
  std::string reason() const;
};

// The text of a regular file, in UTF-8: a file that is not UTF-8 is read as Windows-1252 (Latin-1
// with the Windows signs), the code page a template from a Windows computer is written in.
// Error: the system's text.
std::expected<std::string, std::string> read_template_text(const std::filesystem::path& path);

// The path in messages is its displayed form (vz::util::path_display).
// "Impossible de lire le fichier: <path>" (cause: read_template_text's error),
// "Erreur de parsing du fichier: <path>" (cause: the reader's error).
std::expected<StyTemplate, FileError> read_sty_template(const std::filesystem::path& path);

// The JSON export of the versions written to `out` (atomically); "Impossible d'ecrire le fichier: <path>".
std::expected<void, FileError> write_generated_json(const GenerationResult& result, const std::filesystem::path& out);

}  // namespace vz::template_creator
