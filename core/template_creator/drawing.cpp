/*
 * Turns a path text into questions ready to show. Both public draws go through draw_from, which
 * opens the template, sets how many versions to make and draws them; question then copies each
 * version together with the shared theme and path. Errors stop the chain at once, with a prefix
 * naming the stage for parsing and generation.
 */
#include "core/template_creator/drawing.hpp"

#include <set>

#include "core/template_creator/template_file.hpp"
#include "core/template_creator/theme_metadata.hpp"
#include "core/util/path_check.hpp"

namespace vz::template_creator {

namespace {

// The optional fields of the result are always set here, even when the definitions are empty text.
TemplateQuestion question(const TemplateVersion& v, const std::string& theme, const std::string& template_path) {
  return {theme, v.statement_block, v.answer_line, v.details_block, v.definitions, template_path};
}

// The template's versions with the theme and path they are shown with.
struct Drawn {
  GenerationResult result;
  std::string theme;
  std::string shown_path;
};

std::expected<Drawn, std::string> draw_from(std::string_view path_text, std::uint32_t count) {
  auto opened = open_template(path_text);
  if (!opened) return std::unexpected(opened.error());
  // Replaces the count held by the template that was read; the change stays in this copy and does
  // not reach the file.
  opened->tpl.version_count = count;
  auto r = draw_versions(opened->tpl);
  if (!r) return std::unexpected(r.error());
  return Drawn{std::move(*r), display_theme(opened->tpl.theme, opened->path), util::path_display(opened->path)};
}

}  // namespace

std::expected<OpenedTemplate, std::string> open_template(std::string_view path_text) {
  auto path = util::validate_path_string(path_text);
  if (!path) return std::unexpected(path.error());
  auto t = read_sty_template(*path);
  if (!t) return std::unexpected("Erreur de parsing: " + t.error().text());
  return OpenedTemplate{*path, std::move(*t)};
}

std::expected<GenerationResult, std::string> draw_versions(const StyTemplate& t) {
  auto r = make_versions(t);
  if (!r) return std::unexpected("Erreur de génération: " + r.error());
  return r;
}

std::expected<TemplateQuestion, std::string> draw_question(std::string_view path_text) {
  auto d = draw_from(path_text, 1);
  if (!d) return std::unexpected(d.error());
  // front() needs at least one version. draw_questions has no such test and returns an empty list
  // instead.
  if (d->result.versions.empty()) return std::unexpected(std::string("Aucune version générée"));
  return question(d->result.versions.front(), d->theme, d->shown_path);
}

std::expected<std::vector<TemplateQuestion>, std::string> draw_questions(std::string_view path_text,
                                                                         std::uint32_t count,
                                                                         bool distinct_variables) {
  auto d = draw_from(path_text, count);
  if (!d) return std::unexpected(d.error());
  std::vector<TemplateQuestion> out;
  std::set<std::string> seen;
  for (const auto& v : d->result.versions) {
    // The insert both tests and records the definitions, and is skipped when repeats are allowed.
    // Repeats are not drawn again, so 20 versions with 3 repeats give 17 questions.
    if (distinct_variables && !seen.insert(v.definitions).second) continue;
    out.push_back(question(v, d->theme, d->shown_path));
  }
  return out;
}

}  // namespace vz::template_creator
