// Publishing one session: choosing its PDFs in the generated folders and copying (or compressing)
// them into the publish folder.
#include <algorithm>
#include <map>
#include <set>

#include "app/commands/sharing/sharing.hpp"
#include "app/commands/shared/class_folders.hpp"
#include "app/commands/shared/lualatex_setting.hpp"
#include "core/json/reader.hpp"
#include "core/latex/ghostscript.hpp"
#include "core/models/generated_pdf.hpp"
#include "core/models/series_pdf.hpp"
#include "core/sharing/schedule.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/child_output.hpp"
#include "core/util/path_check.hpp"
#include "core/util/stale_temporaries.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::sharing_commands {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> resolve_publish_dir(const SharingSettings& s) {
  if (util::is_blank(s.zr_sharing_publish_dir)) return std::unexpected(std::string("Aucun dossier de publication configuré."));
  auto checked = util::validate_path_string(s.zr_sharing_publish_dir);
  if (!checked) return std::unexpected("Dossier de publication invalide : " + checked.error());
  std::error_code ec;
  auto st = fs::status(*checked, ec);
  if (ec || !fs::exists(st))
    return std::unexpected(std::string("Dossier de publication introuvable — la synchronisation est-elle active ?"));
  return *checked;
}

std::optional<fs::path> find_publish_ghostscript(const std::string& config_root) {
  // Ghostscript is looked for beside the LuaLaTeX program of the settings.
  std::optional<fs::path> hint;
  if (auto program = shared::configured_lualatex_path_in_config(config_root)) hint = fs::path(*program);
  return latex::find_ghostscript(hint);
}

std::optional<std::string> document_kind_prefix(const std::string& file_name, const std::string& date,
                                                const std::string& classe) {
  const std::string needle = "_" + date + "_" + classe;
  auto at = file_name.find(needle);
  if (at == std::string::npos || at == 0) return std::nullopt;
  return file_name.substr(0, at);
}

namespace {

bool digits_only(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The chosen PDFs of one month folder: per kind (byte order), the shared variant, else the plain file.
void choose_sources(const fs::path& month, const std::string& classe, const std::string& date,
                    std::vector<fs::path>& chosen) {
  const std::string plain = "_" + date + "_" + classe + ".pdf";
  const std::string shared = "_" + date + "_" + classe + "_partage.pdf";
  struct Kind {
    std::optional<fs::path> plain, shared;
  };
  std::map<std::string, Kind> kinds;
  std::error_code ec;
  for (fs::directory_iterator it(month, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = util::utf8_lossy(it->path().filename().native());
    if (name.size() <= 3 || !name.ends_with(".pdf")) continue;
    if (name.ends_with(shared)) {
      if (auto k = document_kind_prefix(name, date, classe)) kinds[*k].shared = it->path();
    } else if (name.ends_with(plain)) {
      if (auto k = document_kind_prefix(name, date, classe)) kinds[*k].plain = it->path();
    }
  }
  for (auto& [kind, k] : kinds) chosen.push_back(k.shared ? *k.shared : *k.plain);
}

// The folders publish_dir/classe/year/month, made where missing. The publish folder is shared (a
// synchronised folder others write to): a link on the way would take the files elsewhere, so a
// link, or anything but a folder, is refused as a link in place of the file is.
std::expected<void, std::string> make_publish_folders(const fs::path& publish_dir, const fs::path& relative) {
  // The publish folder itself is the teacher's choice: made where missing, links and all.
  std::error_code made_ec;
  fs::create_directories(publish_dir, made_ec);
  if (made_ec) return std::unexpected("Impossible de créer le dossier de destination : " + made_ec.message());
  fs::path at = publish_dir;
  for (const auto& part : relative) {
    at /= part;
    std::error_code ec;
    auto st = fs::symlink_status(at, ec);
    if (st.type() == fs::file_type::not_found) {
      fs::create_directory(at, ec);
      if (ec) return std::unexpected("Impossible de créer le dossier de destination : " + ec.message());
      st = fs::symlink_status(at, ec);
    }
    if (fs::is_symlink(st))
      return std::unexpected("Lien refusé dans le dossier de publication : " + util::path_display(at));
    if (!fs::is_directory(st))
      return std::unexpected("Impossible de créer le dossier de destination : " + util::path_display(at) +
                             " n'est pas un dossier");
  }
  return {};
}

// The copy (compressed or not) of `source` at `target` beneath the publish folder: made in a private
// folder first, then written by the atomic writer from the publish folder down, so that a folder
// of the shared tree swapped for a link after the checks above is refused, never written through.
std::expected<void, std::string> publish_one(const std::optional<fs::path>& ghostscript, const fs::path& source,
                                             const fs::path& target, const fs::path& publish_dir) {
  std::error_code ec;
  auto staging = util::HeldFolder::create(fs::temp_directory_path(ec), "vizaravu-gs-");
  if (!staging) return std::unexpected("Échec de la copie du PDF : " + staging.error());
  const fs::path staged = staging->path() / target.filename();
  if (auto c = latex::compress_pdf_with_ghostscript(ghostscript, source, staged); !c) return std::unexpected(c.error());
  auto bytes = util::read_child_output(staged);
  if (!bytes) return std::unexpected("Échec de la copie du PDF : " + bytes.error().text);
  if (auto w = util::write_file_atomic(target, *bytes, {.within = {publish_dir}}); !w)
    return std::unexpected("Échec de la copie du PDF : " + w.error());
  return {};
}

}  // namespace

std::string outdated_pdf_text(const std::string& classe, const std::string& date) {
  std::string shown = date;
  std::replace(shown.begin(), shown.end(), '_', '/');
  return "Le PDF de la séance du " + shown + " (" + classe +
         ") ne correspond plus à sa série, modifiée depuis sa compilation : compilez la séance à nouveau avant de la "
         "publier.";
}

std::string latex_errors_notice(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
  return "PDF compilé avec des erreurs LaTeX, publié tel quel : " + list;
}

namespace {

// The series a chosen PDF was built from, when the session's own: its stem (less "_partage") is the
// series' identifier, or the session holds that one series on its date.
bool shows_session_series(const fs::path& pdf, const shared::ClassSession& session) {
  std::string stem = util::utf8_lossy(pdf.stem().native());
  if (stem.ends_with("_partage")) stem.resize(stem.size() - 8);
  return stem == session.id || session.ids.size() <= 1;
}

}  // namespace

namespace {

// The PDFs a session publishes: per kind, from the class's own folders first (its level folder,
// then where it stored series before), then the source class of a reuse rule that fills the
// session (published under the class's own name, in `own_names`); a PDF met later under the same
// name is not copied over the first; the PDFs of the class's series its session does not use stay out.
struct SessionSources {
  std::vector<fs::path> chosen;
  std::map<fs::path, std::string> own_names;
};

std::expected<SessionSources, std::string> session_sources(const fs::path& generated_base, const std::string& classe,
                                                           const std::string& date) {
  const auto parts = sharing::date_pieces(date);
  if (parts.size() != 3) return std::unexpected("Format de date invalide : " + date);
  const std::string& month = parts[1];
  const std::string& year = parts[2];
  // The class and both date parts become folder names below the publish folder.
  if (!digits_only(month) || !digits_only(year)) return std::unexpected("Format de date invalide : " + date);
  if (!util::check_class_name(classe)) return std::unexpected("Nom de classe invalide : " + classe);

  SessionSources out;
  std::vector<fs::path>& chosen = out.chosen;
  std::set<fs::path> looked;
  for (const auto& place : shared::session_pdf_places(generated_base, classe, date)) {
    looked.insert(place.folder);
    const fs::path folder = place.folder / "pdf" / year / month;
    std::error_code exists_ec;
    if (!fs::exists(folder, exists_ec)) continue;
    const std::size_t before = chosen.size();
    choose_sources(folder, place.class_name, date, chosen);
    if (place.class_name == classe) continue;
    const std::string from = "_" + date + "_" + place.class_name, to = "_" + date + "_" + classe;
    for (std::size_t k = before; k < chosen.size(); ++k) {
      std::string name = util::utf8_lossy(chosen[k].filename().native());
      if (auto at = name.rfind(from); at != std::string::npos) name.replace(at, from.size(), to);
      out.own_names[chosen[k]] = std::move(name);
    }
  }
  const auto unused = shared::unused_session_series(generated_base, classe, date);
  std::erase_if(chosen, [&](const fs::path& p) {
    const std::string name = util::utf8_lossy(p.filename().native());
    for (const auto& id : unused)
      if (name == id + ".pdf" || name == id + "_partage.pdf" || name.ends_with("_" + id + ".pdf") ||
          name.ends_with("_" + id + "_partage.pdf"))
        return true;
    return false;
  });
  std::error_code ec;
  for (fs::directory_iterator it(generated_base, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    const auto name = it->path().filename().native();
    if (name == "database" || name == "previews" || looked.contains(it->path())) continue;
    const fs::path folder = it->path() / "pdf" / year / month;
    std::error_code exists_ec;
    if (!fs::exists(folder, exists_ec)) continue;
    choose_sources(folder, classe, date, chosen);
  }
  return out;
}

// A chosen PDF was built from the session's series and no longer shows it as stored.
bool any_outdated(const fs::path& generated_base, const std::string& classe, const std::string& date,
                  const std::vector<fs::path>& chosen) {
  auto session = shared::class_session(generated_base, classe, date);
  if (!session) return false;
  for (const auto& source : chosen)
    if (shows_session_series(source, *session) && models::pdf_outdated(source, session->set)) return true;
  return false;
}

}  // namespace

bool session_pdf_outdated(const fs::path& generated_base, const std::string& classe, const std::string& date) {
  auto sources = session_sources(generated_base, classe, date);
  return sources && any_outdated(generated_base, classe, date, sources->chosen);
}

std::expected<std::vector<std::string>, std::string> publish_class_pdfs(const fs::path& generated_base,
                                                                        const fs::path& publish_dir,
                                                                        const std::string& classe,
                                                                        const std::string& date,
                                                                        const std::optional<fs::path>& ghostscript,
                                                                        std::vector<std::string>* latex_errors) {
  auto sources = session_sources(generated_base, classe, date);
  if (!sources) return std::unexpected(sources.error());
  const std::vector<fs::path>& chosen = sources->chosen;
  const auto& own_names = sources->own_names;
  const auto parts = sharing::date_pieces(date);
  const std::string& month = parts[1];
  const std::string& year = parts[2];
  if (chosen.empty())
    return std::unexpected("PDF source introuvable pour " + classe + " / " + date + " dans les niveaux de " +
                           generated_base.string());

  // What goes out shows the series as stored: a PDF compiled before its series was written again
  // stops the publication, before anything is copied.
  if (any_outdated(generated_base, classe, date, chosen)) return std::unexpected(outdated_pdf_text(classe, date));
  if (latex_errors)
    for (const auto& source : chosen)
      if (models::compiled_with_latex_errors(source)) latex_errors->push_back(util::utf8_lossy(source.filename().native()));

  std::vector<std::string> written;
  for (const auto& source : chosen) {
    if (!source.has_filename()) return std::unexpected(std::string("Nom de fichier source invalide"));
    const auto own = own_names.find(source);
    const fs::path target = publish_dir / classe / year / month /
                            (own != own_names.end() ? own->second : util::utf8_lossy(source.filename().native()));
    const std::string shown = util::path_display(target);
    // Two level folders holding the same name would write one target twice: the first one stays.
    if (std::find(written.begin(), written.end(), shown) != written.end()) continue;
    if (auto made = make_publish_folders(publish_dir, fs::path(classe) / year / month); !made)
      return std::unexpected(made.error());
    if (auto c = publish_one(ghostscript, source, target, publish_dir); !c) return std::unexpected(c.error());
    written.push_back(shown);
  }
  return written;
}

}  // namespace vz::sharing_commands
