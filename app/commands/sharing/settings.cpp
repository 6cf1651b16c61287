// The sharing settings commands and the check of a candidate publish folder.
#include "app/commands/sharing/sharing.hpp"
#include "core/json/fields.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/sharing/damaged.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"

namespace vz::sharing_commands {

namespace fs = std::filesystem;

// Loads and saves the sharing settings file under the config folder, and tests a folder proposed
// for publication. No settings are held in memory here: the file is the only link between a save
// and the next load. A save prepares the folder and the full text first, then sets aside a damaged
// file, and replaces the file last.
SharingSettings get_sharing_settings(const std::string& config_root) {
  return sharing::load_sharing_settings(fs::path(config_root) / sharing::kSettingsFileName);
}

std::expected<void, std::string> save_sharing_settings(const std::string& config_root, const SharingSettings& s) {
  // System calls end a path at its first NUL, so such a path would name another place than the one
  // given.
  for (const std::string* path : {&config_root, &s.zr_sharing_publish_dir})
    if (auto n = util::check_no_nul(*path); !n) return std::unexpected(n.error());
  const fs::path target = fs::path(config_root) / sharing::kSettingsFileName;
  std::error_code ec;
  // With an empty config_root the target is the bare file name and its parent is empty, which
  // create_directories cannot take; "." stands for the current folder.
  fs::create_directories(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec);
  if (ec) return std::unexpected("Impossible de créer le dossier config : " + ec.message());
  std::string text;
  // Serialising can throw; done before the file is touched, a failure leaves the old settings in
  // place.
  try {
    text = sharing::settings_file_text(s);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Erreur de sérialisation de la config partage : ") + e.what());
  }
  // A damaged file reads as the defaults (publication off, no folder): the screen that saves what it
  // read would erase the teacher's folder and mode without a word. Keep the old bytes beside it.
  if (sharing::read_sharing_settings_file(target).state == sharing::SettingsFileState::damaged) {
    // Has to come before the write below, which replaces these bytes.
    if (auto old = util::read_regular_file(target)) sharing::keep_damaged_copy(target, *old);
  }
  auto w = util::write_file_atomic_steps(target, text);
  if (!w) {
    if (w.error().step == util::AtomicWriteStep::temporary)
      return std::unexpected("Erreur d'écriture du fichier temporaire : " + w.error().text);
    return std::unexpected("Erreur de renommage atomique : " + w.error().text);
  }
  return {};
}

nlohmann::ordered_json to_json(const PublishDirStatus& s) {
  return json::write_fields(s, [](auto& r, auto&& f) { VZ_FIELDS(f, r, exists, writable, message); });
}

std::expected<PublishDirStatus, std::string> validate_publish_dir(const std::string& path) {
  if (auto checked = util::validate_path_string(path); !checked) return std::unexpected("Chemin invalide : " + checked.error());
  // A blank path is an answer, not an error: no folder has been chosen yet.
  if (util::is_blank(path)) return PublishDirStatus{false, false, "Aucun dossier de publication configuré."};
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::exists(st))
    return PublishDirStatus{false, false, "Dossier de publication introuvable — la synchronisation est-elle active ?"};
  if (!fs::is_directory(st)) return PublishDirStatus{true, false, "Le chemin existe mais n'est pas un dossier."};
  // Tries a real write, since a folder can exist and still refuse new files.
  if (auto probed = util::probe_write(fs::path(path)); !probed)
    return PublishDirStatus{true, false, "Dossier non accessible en écriture : " + probed.error().message()};
  return PublishDirStatus{true, true, "Accessible."};
}

}  // namespace vz::sharing_commands
