// Loading a template for the editor and drawing questions from it, one, several or a batch export.

#include "app/commands/templates/internal.hpp"
#include "app/commands/templates/templates.hpp"
#include "core/json/fields.hpp"
#include "core/template_creator/drawing.hpp"
#include "core/template_creator/template_file.hpp"
#include "core/template_creator/text.hpp"
#include "core/template_creator/theme_metadata.hpp"
#include "core/util/path_check.hpp"
#include "core/util/raw_names.hpp"
#include "core/util/utf8.hpp"

namespace vz::templates {

namespace tc = vz::template_creator;

namespace detail {

std::string file_name_text(const fs::path& p) { return util::readable_name(p.filename().native()); }
std::string stem_text(const fs::path& p) { return util::readable_name(p.stem().native()); }
std::string decimal(std::uint64_t n) { return std::to_string(n); }

}  // namespace detail

nlohmann::ordered_json to_ordered_json(const VariableSummary& v) {
  return json::write_fields(v, [](auto& r, auto&& f) { VZ_FIELDS(f, r, name, type, min, max); });  // inf, NaN: null
}

nlohmann::ordered_json to_ordered_json(const LoadedTemplate& t) {
  return json::write_fields(
      t,
      [](auto& r, auto&& f) {
        VZ_FIELDS(f, r, name, path, theme, version_count, variables, raw_variables, statement, solution, short_answer,
                  qcm, html, header);
      },
      json::Naming::Camel);
}

nlohmann::ordered_json to_ordered_json(const TemplateQuestion& q) {
  return json::write_fields(
      q, [](auto& r, auto&& f) { VZ_FIELDS(f, r, theme, enonce, reponse, details, variable_definitions, template_path); },
      json::Naming::Camel);
}

nlohmann::ordered_json to_ordered_json(const TemplateReference& r) {
  return json::write_fields(
      r, [](auto& m, auto&& f) { VZ_FIELDS(f, m, question_key, theme, sty_path); }, json::Naming::Camel);
}

// The variables leave in two forms: a structured list, and raw_variables, the text the editor
// shows. The text is the file's own section when variables_text is set. Otherwise it is rebuilt
// from the parsed declarations first and the arithmetic blocks after them.
std::expected<LoadedTemplate, std::string> load_template(std::string_view path_text) {
  auto l = tc::open_template(path_text);
  if (!l) return std::unexpected(l.error());
  const StyTemplate& t = l->tpl;
  LoadedTemplate out;
  out.name = detail::file_name_text(l->path);
  // The caller's own text goes back, not the resolved l->path, whereas the name and the displayed
  // theme are worked out from the resolved path.
  out.path = std::string(path_text);
  out.theme = tc::display_theme(t.theme, l->path);
  out.version_count = t.version_count;
  for (const auto& v : t.variables) {
    out.variables.push_back({v.name, std::string(tc::type_word(v.variable_type)), v.min, v.max});
    // The structured list is filled in both cases; the rest of the loop only serves the rebuilt
    // text, which would otherwise be overwritten below.
    if (t.variables_text) continue;
    // The separator goes in front of an entry, and only when text is already there. Two variables
    // without comments give "first\nsecond", with no newline at either end.
    if (!out.raw_variables.empty()) out.raw_variables += '\n';
    // Its comment lines above it, as the file has them: a save from the editor keeps them.
    if (!v.comment.empty()) (out.raw_variables += v.comment) += '\n';
    out.raw_variables += tc::format_variable(v);
  }
  // The section as the file holds it: what the teacher typed comes back to the editor unchanged.
  if (t.variables_text) out.raw_variables = *t.variables_text;
  // The blocks follow, so that saving the text back keeps them.
  for (const auto& a : t.variables_text ? std::vector<tc::ArithmeticNumber>() : t.arithmetic_numbers) {
    // Reached only while the text is being rebuilt. With variables_text set, the loop walks an
    // empty list, because that text already replaced raw_variables as a whole and appending blocks
    // would repeat them.
    if (!out.raw_variables.empty()) out.raw_variables += '\n';
    std::string block = tc::arithmetic_block_text(a);
    out.raw_variables += tc::trim(block);
  }
  out.statement = t.statement;
  // The names change here: the template's details become the solution, and its answer becomes the
  // short answer. The save functions take the same two texts as details and reponse.
  out.solution = t.details;
  out.short_answer = t.answer;
  out.qcm = t.qcm;
  out.html = t.html;
  out.header = t.header;
  return out;
}

std::expected<TemplateQuestion, std::string> generate_from_template(std::string_view path_text, std::uint32_t count) {
  (void)count;  // only the first version is answered
  return tc::draw_question(path_text);
}

std::expected<std::vector<TemplateQuestion>, std::string> generate_multiple_from_template(std::string_view path_text,
                                                                                         std::uint32_t count,
                                                                                         bool distinct_variables) {
  return tc::draw_questions(path_text, count, distinct_variables);
}

// Draws count versions of the template and writes them to one file next to it. The file name
// depends only on the template's stem, so calcul.sty exports to calcul_generated.json, and
// exporting it again targets that same path.
std::expected<BatchExport, std::string> generate_batch_from_template(std::string_view path_text, std::uint32_t count,
                                                                     std::string_view format) {
  auto l = tc::open_template(path_text);
  if (!l) return std::unexpected(l.error());
  // Only the template in memory takes the requested count; the .sty file keeps its own
  // version_count.
  l->tpl.version_count = count;
  auto r = tc::draw_versions(l->tpl);
  if (!r) return std::unexpected(r.error());
  std::string stem = detail::stem_text(l->path);
  if (stem.empty()) stem = "output";
  fs::path folder = l->path.parent_path();
  // A bare file name has no parent path, so the export is aimed at the current directory.
  if (folder.empty()) folder = ".";
  const fs::path out = folder / (stem + "_generated.json");
  // The format is checked after the drawing but before the write, so an unknown format costs a
  // draw yet leaves no file behind.
  if (format != "json" && format != "latex") return std::unexpected("Format non supporte: " + std::string(format));
  if (auto w = tc::write_generated_json(*r, out); !w)
    return std::unexpected((format == "json" ? "Erreur d'export JSON: " : "Erreur d'export: ") + w.error().message);
  // The count reported is the number of versions actually drawn, not the number asked for.
  return BatchExport{util::path_display(out), r->versions.size()};
}

}  // namespace vz::templates
