/*
 * Loads a template from disk into a StyTemplate and writes drawn versions out as JSON, with
 * failures reported as FileError values. Reading goes from bytes to UTF-8 text and then to the
 * parsed template; the step that fails sets the message, and only a failed read sets the
 * unreadable flag, which reason() turns into a prefix.
 */
#include "core/template_creator/template_file.hpp"

#include "core/util/atomic_file.hpp"
#include "core/util/path_check.hpp"
#include "core/util/raw_names.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::template_creator {

std::string FileError::text() const { return cause.empty() ? message : message + " (" + cause + ")"; }

std::string FileError::reason() const {
  if (cause.empty()) return message;
  return unreadable ? "Fichier illisible : " + cause : cause;
}

std::expected<std::string, std::string> read_template_text(const std::filesystem::path& path) {
  auto bytes = util::read_regular_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  // A template written on Windows: its accents in Windows-1252, as the code page wrote them.
  if (!util::is_valid_utf8(*bytes)) return util::text_from_windows_1252(*bytes);
  return std::move(*bytes);
}

std::expected<StyTemplate, FileError> read_sty_template(const std::filesystem::path& path) {
  auto text = read_template_text(path);
  if (!text) return std::unexpected(FileError{"Impossible de lire le fichier: " + util::path_display(path), text.error(), true});
  auto t = parse_sty_template(*text);
  // The unreadable flag stays false here, so reason() gives the parser's text without the "Fichier
  // illisible" prefix.
  if (!t) return std::unexpected(FileError{"Erreur de parsing du fichier: " + util::path_display(path), t.error()});
  return std::move(*t);
}

std::expected<void, FileError> write_generated_json(const GenerationResult& result, const std::filesystem::path& out) {
  auto text = export_versions_json(result);
  // The export's error goes in as the message with an empty cause, so text() shows it without
  // parentheses.
  if (!text) return std::unexpected(FileError{text.error(), {}});
  if (auto w = util::write_file_atomic(out, *text); !w)
    return std::unexpected(FileError{"Impossible d'écrire le fichier: " + util::path_display(out), w.error()});
  return {};
}

}  // namespace vz::template_creator
