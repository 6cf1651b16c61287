// Loading a template for the editor and drawing questions from it, one, several or a batch export.
#include <cmath>
#include <set>

#include "app/commands/templates/internal.hpp"
#include "app/commands/templates/templates.hpp"
#include "core/template_creator/text.hpp"
#include "core/template_creator/theme_metadata.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"

namespace vz::templates {

namespace tc = vz::template_creator;

namespace detail {

std::string file_name_text(const fs::path& p) {
  auto s = p.filename().string();
  return util::is_valid_utf8(s) ? s : std::string();
}
std::string stem_text(const fs::path& p) {
  auto s = p.stem().string();
  return util::is_valid_utf8(s) ? s : std::string();
}
std::string decimal(std::uint64_t n) { return std::to_string(n); }

}  // namespace detail

namespace {

struct Loaded {
  fs::path path;
  StyTemplate tpl;
};

std::expected<Loaded, std::string> load(std::string_view path_text) {
  auto path = util::validate_path_string(path_text);
  if (!path) return std::unexpected(path.error());
  auto t = read_sty_template(*path);
  if (!t) return std::unexpected("Erreur de parsing: " + t.error().text());
  return Loaded{*path, std::move(*t)};
}

std::expected<tc::GenerationResult, std::string> draw(const StyTemplate& t) {
  auto r = tc::make_versions(t);
  if (!r) return std::unexpected("Erreur de generation: " + r.error());
  return r;
}

TemplateQuestion question(const tc::TemplateVersion& v, const std::string& theme, const std::string& template_path) {
  return {theme, v.statement_block, v.answer_line, v.details_block, v.definitions, template_path};
}

nlohmann::ordered_json number_or_null(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

}  // namespace

nlohmann::ordered_json to_ordered_json(const LoadedTemplate& t) {
  nlohmann::ordered_json j;
  j["name"] = t.name;
  j["path"] = t.path;
  j["theme"] = t.theme;
  j["versionCount"] = t.version_count;
  auto vars = nlohmann::ordered_json::array();
  for (const auto& v : t.variables) {
    nlohmann::ordered_json o;
    o["name"] = v.name;
    o["type"] = v.type;
    o["min"] = number_or_null(v.min);
    o["max"] = number_or_null(v.max);
    vars.push_back(std::move(o));
  }
  j["variables"] = std::move(vars);
  j["rawVariables"] = t.raw_variables;
  j["statement"] = t.statement;
  j["solution"] = t.solution;
  j["shortAnswer"] = t.short_answer;
  if (t.qcm) j["qcm"] = *t.qcm;
  if (t.html) j["html"] = *t.html;
  if (t.header) j["header"] = *t.header;
  return j;
}

nlohmann::ordered_json to_ordered_json(const TemplateQuestion& q) {
  nlohmann::ordered_json j;
  j["theme"] = q.theme;
  j["enonce"] = q.enonce;
  j["reponse"] = q.reponse;
  j["details"] = q.details;
  if (q.variable_definitions) j["variableDefinitions"] = *q.variable_definitions;
  if (q.template_path) j["templatePath"] = *q.template_path;
  return j;
}

nlohmann::ordered_json to_ordered_json(const TemplateReference& r) {
  nlohmann::ordered_json j;
  j["questionKey"] = r.question_key;
  j["theme"] = r.theme;
  if (r.sty_path) j["styPath"] = *r.sty_path;
  return j;
}

std::expected<LoadedTemplate, std::string> load_template(std::string_view path_text) {
  auto l = load(path_text);
  if (!l) return std::unexpected(l.error());
  const StyTemplate& t = l->tpl;
  LoadedTemplate out;
  out.name = detail::file_name_text(l->path);
  out.path = std::string(path_text);
  out.theme = tc::display_theme(t.theme, l->path);
  out.version_count = t.version_count;
  for (const auto& v : t.variables) {
    out.variables.push_back({v.name, std::string(tc::type_word(v.variable_type)), v.min, v.max});
    if (!out.raw_variables.empty()) out.raw_variables += '\n';
    out.raw_variables += tc::format_variable(v);
  }
  // The blocks follow, so that saving the text back keeps them.
  for (const auto& a : t.arithmetic_numbers) {
    if (!out.raw_variables.empty()) out.raw_variables += '\n';
    std::string block = tc::arithmetic_block_text(a);
    out.raw_variables += tc::trim(block);
  }
  out.statement = t.statement;
  out.solution = t.details;
  out.short_answer = t.answer;
  out.qcm = t.qcm;
  out.html = t.html;
  out.header = t.header;
  return out;
}

std::expected<TemplateQuestion, std::string> generate_from_template(std::string_view path_text, std::uint32_t count) {
  auto l = load(path_text);
  if (!l) return std::unexpected(l.error());
  (void)count;
  // Only the first version is answered, and the first version of a draw never depends on the
  // later ones: one version is drawn, whatever the count.
  l->tpl.version_count = 1;
  auto r = draw(l->tpl);
  if (!r) return std::unexpected(r.error());
  if (r->versions.empty()) return std::unexpected(std::string("Aucune version generee"));
  return question(r->versions.front(), tc::display_theme(l->tpl.theme, l->path), util::path_display(l->path));
}

std::expected<std::vector<TemplateQuestion>, std::string> generate_multiple_from_template(std::string_view path_text,
                                                                                         std::uint32_t count,
                                                                                         bool distinct_variables) {
  auto l = load(path_text);
  if (!l) return std::unexpected(l.error());
  l->tpl.version_count = count;
  auto r = draw(l->tpl);
  if (!r) return std::unexpected(r.error());
  const std::string theme = tc::display_theme(l->tpl.theme, l->path);
  const std::string shown = util::path_display(l->path);
  std::vector<TemplateQuestion> out;
  std::set<std::string> seen;
  for (const auto& v : r->versions) {
    if (distinct_variables && !seen.insert(v.definitions).second) continue;
    out.push_back(question(v, theme, shown));
  }
  return out;
}

std::expected<BatchExport, std::string> generate_batch_from_template(std::string_view path_text, std::uint32_t count,
                                                                     std::string_view format) {
  auto l = load(path_text);
  if (!l) return std::unexpected(l.error());
  l->tpl.version_count = count;
  auto r = draw(l->tpl);
  if (!r) return std::unexpected(r.error());
  std::string stem = detail::stem_text(l->path);
  if (stem.empty()) stem = "output";
  fs::path folder = l->path.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path out = folder / (stem + "_generated.json");
  if (format != "json" && format != "latex") return std::unexpected("Format non supporte: " + std::string(format));
  if (auto w = write_generated_json(*r, out); !w)
    return std::unexpected((format == "json" ? "Erreur d'export JSON: " : "Erreur d'export: ") + w.error().message);
  return BatchExport{util::path_display(out), r->versions.size()};
}

}  // namespace vz::templates
