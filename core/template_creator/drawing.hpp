#pragma once
// Questions drawn from a template file named by a path text (from the front end, a WebSocket client
// or a basket of the resource studio).
//
//   auto q = vz::template_creator::draw_question("/t/fractions.sty");            // the first version
//   auto list = vz::template_creator::draw_questions("/t/fractions.sty", 20, true);
//
// The path goes through vz::util::validate_path_string (its error as is). Then, in order:
// "Erreur de parsing: " + the file helper's text (template_file.hpp), "Erreur de generation: " + the
// version maker's text, and for draw_question "Aucune version generee".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/template_creator/parser/sty_parser.hpp"
#include "core/template_creator/version_maker.hpp"

namespace vz::template_creator {

// One drawn version as the front end shows it.
struct TemplateQuestion {
  std::string theme;    // the template's theme as shown (display_theme)
  std::string enonce;   // the statement block
  std::string reponse;  // the answer line
  std::string details;  // the details block
  std::optional<std::string> variable_definitions;
  std::optional<std::string> template_path;  // the template's path as shown
};

// A template read from a checked path.
struct OpenedTemplate {
  std::filesystem::path path;
  StyTemplate tpl;
};
std::expected<OpenedTemplate, std::string> open_template(std::string_view path_text);

// make_versions with the error prefixed "Erreur de generation: ".
std::expected<GenerationResult, std::string> draw_versions(const StyTemplate& t);

// The first version only (one version is drawn: the first never depends on the later ones).
std::expected<TemplateQuestion, std::string> draw_question(std::string_view path_text);

// `count` versions in drawing order; with `distinct_variables`, a version whose definitions repeat an
// earlier one's is left out.
std::expected<std::vector<TemplateQuestion>, std::string> draw_questions(std::string_view path_text,
                                                                         std::uint32_t count,
                                                                         bool distinct_variables);

}  // namespace vz::template_creator
