// Template files: saving `.sty` templates from the editor, the example template, deletion.
#include <algorithm>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "app/commands/shared/workspace_root.hpp"
#include "app/commands/templates/internal.hpp"
#include "app/commands/templates/templates.hpp"
#include "core/template_creator/template_file.hpp"
#include "core/template_creator/theme_metadata.hpp"
#include "core/json/reader.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/path_check.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::templates {

namespace tc = vz::template_creator;

namespace {

std::string trimmed(std::string_view s) { return std::string(util::trim_ws(s)); }

// "as given when not blank, else absent"
std::optional<std::string> unless_blank(const std::optional<std::string>& s) {
  if (!s || util::is_blank(*s)) return std::nullopt;
  return s;
}

void fill_sections(StyTemplate& t, std::string_view variables, std::string_view enonce, std::string_view reponse,
                   std::string_view details, const std::optional<std::string>& qcm,
                   const std::optional<std::string>& html) {
  // The file keeps the variables as the teacher typed them; the declarations are read from that text.
  t.variables_text = tc::variables_section(variables);
  auto parsed = tc::parse_variables(*t.variables_text);
  t.variables = std::move(parsed.variables);
  t.arithmetic_numbers = std::move(parsed.arithmetic_numbers);
  t.statement = trimmed(enonce);
  t.details = trimmed(details);
  t.answer = trimmed(reponse);
  t.qcm = unless_blank(qcm);
  t.html = unless_blank(html);
}

// A declaration that would not draw what its text says refuses the save, with its line and the
// reason: opening and saving a template never changes what it draws. Lines that are no declaration
// ("a1 = 5", a note) are kept in the file as typed; the editor says they look suspect.
std::expected<void, std::string> reads_as_written(std::string_view variables) {
  auto problems = tc::declaration_problems(variables);
  if (problems.empty()) return {};
  std::string out = problems.size() > 1
                        ? "Sauvegarde refusée : des déclarations de variables ne seraient pas lues comme elles sont écrites :"
                        : "Sauvegarde refusée : une déclaration de variable ne serait pas lue comme elle est écrite :";
  const std::size_t shown = std::min<std::size_t>(problems.size(), 3);
  for (std::size_t i = 0; i < shown; ++i)
    out += "\nLigne " + std::to_string(problems[i].line) + " : " + problems[i].declaration + " — " + problems[i].reason;
  if (problems.size() > shown) out += "\n+" + std::to_string(problems.size() - shown) + " autre(s) problème(s)";
  return std::unexpected(std::move(out));
}

bool inside(const fs::path& file, const fs::path& root) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(root, ec);
  if (ec || r.empty()) return false;
  auto rel = file.lexically_relative(r);
  if (rel.empty()) return false;
  auto first = *rel.begin();
  return first != ".." && first != "." && !rel.is_absolute();
}

}  // namespace

std::expected<void, std::string> save_template(const SaveTemplateRequest& req) {
  auto path = util::check_write_file(req.path, template_roots());
  if (!path) return std::unexpected(path.error());
  auto text = tc::read_template_text(*path);
  if (!text) return std::unexpected("Impossible de lire le template existant: " + text.error());
  auto existing = tc::parse_sty_template(*text);
  if (!existing) return std::unexpected("Erreur de parsing du template existant: " + existing.error());
  if (auto read = reads_as_written(req.variables); !read) return read;
  StyTemplate t;
  t.version_count = existing->version_count;
  t.theme = existing->theme;
  fill_sections(t, req.variables, req.enonce, req.reponse, req.details, req.qcm, req.html);
  // An empty HTML section sent back empty stays: only the editor's texts change the file.
  if (!t.html && req.html && existing->html && util::is_blank(*existing->html)) t.html = std::string();
  t.header = unless_blank(req.header) ? req.header : existing->header;
  if (auto w = util::write_file_atomic(*path, tc::write_sty_template(t), {.within = template_roots()}); !w)
    return std::unexpected("Impossible de sauvegarder le template: " + w.error());
  return {};
}

std::expected<void, std::string> save_template_full(const SaveTemplateFullRequest& req) {
  auto path = util::check_write_file(req.path, template_roots());
  if (!path) return std::unexpected(path.error());
  if (auto read = reads_as_written(req.variables); !read) return read;
  StyTemplate t;
  t.version_count = req.version_count;
  t.theme = trimmed(req.theme);
  fill_sections(t, req.variables, req.enonce, req.reponse, req.details, req.qcm, req.html);
  std::optional<StyTemplate> old;
  if (auto text = tc::read_template_text(*path); text)
    if (auto parsed = tc::parse_sty_template(*text); parsed) old = std::move(*parsed);
  if (unless_blank(req.header)) t.header = req.header;
  else if (old) t.header = old->header;
  // The editor knows a template's theme by the name it shows (what load_template answers); sent
  // back unchanged, that name keeps the file's whole metadata block (category, programme, level).
  if (old && t.theme == tc::display_theme(old->theme, *path)) t.theme = old->theme;
  if (auto w = util::write_file_atomic(*path, tc::write_sty_template(t), {.within = template_roots()}); !w)
    return std::unexpected("Impossible de sauvegarder le template: " + w.error());
  return {};
}

std::expected<std::string, std::string> create_template(std::string_view folder, std::string_view name,
                                                        std::string_view theme,
                                                        std::optional<std::string_view> subfolder) {
  auto dir = util::validate_path_string(folder);
  if (!dir) return std::unexpected(dir.error());
  // The name becomes one file name: no separator, no "..", nothing absolute.
  if (!util::is_safe_name(name)) {
    if (name.empty()) return std::unexpected("Impossible de créer le template: " + std::string(util::kEmptyPathError));
    return std::unexpected(std::string(util::kTraversalError));
  }
  // The level and theme folders inside the bank: each part one plain folder name. An empty or blank
  // part ("6eme//calcul", "calcul/ ") would make a folder no one can see or mean: refused.
  fs::path inside;
  if (subfolder && !util::is_blank(*subfolder)) {
    std::string_view rest = *subfolder;
    if (rest.front() == '/' || rest.front() == '\\') return std::unexpected(std::string(util::kTraversalError));
    while (true) {
      auto cut = rest.find_first_of("/\\");
      std::string_view part = rest.substr(0, cut);
      if (util::is_blank(part))
        return std::unexpected("Dossier invalide : « " + std::string(*subfolder) +
                               " » contient un nom de dossier vide ou fait d'espaces");
      if (auto ok = util::check_safe_name(part); !ok) return std::unexpected(ok.error());
      inside /= std::string(part);
      if (cut == std::string_view::npos) break;
      rest = rest.substr(cut + 1);
    }
  }
  std::error_code ec;
  const std::string file_name = std::string(name) + ".sty";
  fs::path target = *dir / inside / file_name;
  if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec)
    return std::unexpected(std::string("Un template avec ce nom existe déjà"));
  // No folder on the way may be a link leading out of the template folders: looked at as the
  // folder was named, before any folder is made through it.
  if (auto links = util::check_write_links(fs::path(std::string(folder)) / inside / file_name, template_roots()); !links)
    return std::unexpected(links.error());
  if (!inside.empty()) {
    fs::create_directories(*dir / inside, ec);
    if (ec) return std::unexpected("Impossible de créer le dossier " + inside.generic_string() + " : " + ec.message());
  }
  auto t = tc::example_template(trimmed(theme));
  if (auto w = util::write_file_atomic(target, tc::write_sty_template(t), {.within = template_roots()}); !w)
    return std::unexpected("Impossible de créer le template: " + w.error());
  return util::path_display(target);
}

tc::ThemeMetadata question_theme_metadata(std::string_view raw, const std::optional<std::string>& hint) {
  tc::ThemeMetadata m = tc::parse_theme_metadata(raw, hint);
  if (!hint || tc::parse_theme_metadata(raw, std::nullopt).categorie) return m;
  auto path = util::validate_path_string(*hint);
  if (!path || path->extension() != ".sty") return m;
  auto t = tc::read_sty_template(*path);
  if (!t) return m;
  if (auto own = tc::read_theme_metadata(t->theme, std::nullopt).categorie) m.categorie = std::move(own);
  return m;
}

std::vector<fs::path> template_roots() {
  const fs::path root = shared::workspace_root();
  std::vector<fs::path> roots{root / "inputs", root / "resources" / "templates"};
  auto add = [&](const nlohmann::json& v) {
    if (!v.is_string()) return;
    auto text = v.get<std::string>();
    if (util::is_blank(text)) return;
    fs::path p(text);
    roots.push_back(p.is_absolute() ? p : root / p);
  };
  auto bytes = util::read_regular_file(root / "config" / "settings-paths.json");
  if (bytes) {
    auto read = vz::json::parse_value(*bytes, {.allow_bom = true});
    nlohmann::json doc = read ? std::move(*read) : nlohmann::json();
    if (doc.is_object()) {
      if (auto it = doc.find("zr_path_templates"); it != doc.end()) add(*it);
      if (auto it = doc.find("zr_templates_folders"); it != doc.end() && it->is_array())
        for (const auto& bank : *it)
          if (bank.is_object())
            if (auto p = bank.find("path"); p != bank.end()) add(*p);
    }
  }
  return roots;
}

std::expected<void, std::string> delete_template(std::string_view path_text) {
  auto path = util::validate_path_string(path_text);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  auto status = fs::symlink_status(*path, ec);
  if (ec || status.type() == fs::file_type::not_found) return std::unexpected(std::string("Le template n'existe pas"));
  if (path->extension() != ".sty")
    return std::unexpected(std::string("Seuls les fichiers .sty peuvent être supprimés"));
  // Only templates of the template folders: a remote client cannot remove files elsewhere.
  const fs::path canonical = fs::weakly_canonical(*path, ec);
  bool allowed = false;
  for (const auto& r : template_roots()) allowed = allowed || inside(canonical, r);
  if (!allowed)
    return std::unexpected(std::string("Seuls les templates d'un dossier de templates peuvent être supprimés"));
  if (::unlink(path->c_str()) != 0)
    return std::unexpected("Impossible de supprimer le template: " + std::error_code(errno, std::generic_category()).message());
  return {};
}

}  // namespace vz::templates
