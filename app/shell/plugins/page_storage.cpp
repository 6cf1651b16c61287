/*
 * Loads and updates a JSON object of texts kept in one file. Both load() and apply() take the
 * per-path lock and then go through read_locked, which also moves an unreadable file away, so even
 * a load can change the disk. apply() holds the lock from the read to the write, so that a change
 * made by another holder of the lock in between is not lost.
 */
#include "app/shell/plugins/page_storage.hpp"

#include "app/shell/paths.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/log.hpp"
#include "core/util/utf8.hpp"

#include <chrono>
#include <system_error>

namespace fs = std::filesystem;


namespace vz::shell {

namespace {

// `values` is an object in every outcome, so callers can erase and assign without checking its
// type. A file set aside still counts as existing, with no values.
struct Read {
  bool exists = false;
  nlohmann::json values = nlohmann::json::object();
  std::string warning;  // an unreadable file was set aside
};

// The file's object, under the caller's lock. An unreadable file goes aside (".illisible-<time>")
// so that the next write does not replace what it held.
Read read_locked(const fs::path& file) {
  Read out;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present and goes on to
  // the read, which refuses links.
  if (!fs::exists(fs::symlink_status(file, ec))) return out;
  out.exists = true;
  auto text = util::read_regular_file(file, util::kMaxReadBytes, util::Links::refuse);
  std::string why;
  if (!text) {
    why = text.error();
  } else if (auto v = vz::json::parse_value(*text); !v) {
    why = v.error();
  } else if (!v->is_object()) {
    why = "not an object";
  } else {
    // Entries that are not texts are left out: {"a":"x","b":2} yields only "a", and the next write
    // no longer holds "b".
    for (auto& [k, val] : v->items())
      if (val.is_string()) out.values[k] = val;
    return out;
  }
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  fs::path aside = file;
  // `+=` extends the file name where `/=` would add a folder level: "p.json" becomes
  // "p.json.illisible-1000" at second 1000, in the same folder.
  aside += ".illisible-" + std::to_string(stamp);
  fs::rename(file, aside, ec);
  util::logger("vi_kept")->warn("Valeurs de la page illisibles ({}) : mises de cote sous {}", why,
                                util::utf8_lossy(aside.native()));
  out.warning = "Les préférences de la page n'ont pas pu être relues (" + why + ") : le fichier a été mis de côté sous « " +
                util::utf8_lossy(aside.native()) + " », les valeurs par défaut s'appliquent.";
  return out;
}

}  // namespace

fs::path page_storage_file() { return data_dir() / "page-storage.json"; }

nlohmann::json PageStorage::load() {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  auto guard = util::lock_path(file_);
  Read r = read_locked(file_);
  nlohmann::json out = {{"exists", r.exists}, {"values", std::move(r.values)}};
  if (!r.warning.empty()) out["warning"] = r.warning;
  return out;
}

std::expected<void, std::string> PageStorage::apply(const std::map<std::string, std::string>& set,
                                                    const std::vector<std::string>& remove) {
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (ec) return std::unexpected("Impossible de créer le dossier « " + util::utf8_lossy(file_.parent_path().native()) +
                                 " » : " + ec.message());
  auto guard = util::lock_path(file_);
  Read r = read_locked(file_);
  // Removals come first, so a key present in both arguments ends up set. Removing an absent key
  // does nothing.
  for (const auto& k : remove) r.values.erase(k);
  for (const auto& [k, v] : set) r.values[k] = v;
  if (auto w = util::write_file_atomic(file_, vz::json::to_file_text(r.values)); !w)
    return std::unexpected("Impossible d'enregistrer les préférences de la page (« " +
                           util::utf8_lossy(file_.native()) + " ») : " + w.error());
  return {};
}

}  // namespace vz::shell
