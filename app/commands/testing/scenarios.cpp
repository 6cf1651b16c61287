// Recorded test scenarios: one folder per scenario below the root, holding scenario.json.
#include <algorithm>
#include <ctime>
#include <system_error>

#include "app/commands/testing/testing.hpp"
#include "core/json/fields.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"

namespace vz::testing_tools {

namespace fs = std::filesystem;

nlohmann::ordered_json to_json(const TestScenarioSummary& s) {
  return json::write_fields(s, [](auto& r, auto&& f) { VZ_FIELDS(f, r, name, panel, path, notes, steps_count); });
}

namespace {

constexpr std::string_view kNotFound = "Scénario introuvable : ";

// Folds case one code point at a time, because a byte-wise pass would miss accented capitals. É
// (0xC9) plus 32 gives é (0xE9), Greek Α (0x391) gives α (0x3B1) and Cyrillic А (0x410) gives а
// (0x430). Code points outside the tested ranges pass through unchanged. The result feeds the
// folder name built in rename.
std::string lower(std::string_view text) {
  std::u32string out;
  for (char32_t c : util::decode_utf8(text)) {
    if (c >= 'A' && c <= 'Z')
      c += 32;
    else if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
      c += 32;
    else if (c >= 0x100 && c <= 0x17F && c % 2 == 0 && c != 0x138)
      c += 1;
    else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
      c += 32;
    else if (c >= 0x410 && c <= 0x42F)
      c += 32;
    out += c;
  }
  return util::encode_utf8(out);
}

// A folder name of one component: the guard, then no separator and not the root itself.
std::optional<std::string> check_folder_name(const std::string& path) {
  if (auto refused = check_relative_path(path)) return refused;
  // An empty path or "." joined to the root is the root itself, so without this test remove would
  // delete every scenario. Both kinds of slash are refused, so "a/b" never reaches a nested
  // folder.
  if (path.empty() || path == "." || path.find('/') != std::string::npos || path.find('\\') != std::string::npos)
    return "Chemin invalide : doit nommer un dossier de scénario";
  return std::nullopt;
}

// Reading and parsing fail with different prefixes, so the user can tell an unreadable file from a
// malformed one. The objects of nlohmann::json are sorted by key, so a file that is read here and
// written back loses its original key order.
Result<nlohmann::json> read_document(const fs::path& file) {
  auto text = util::read_regular_file(file);
  if (!text) return std::unexpected("Impossible de lire: " + text.error());
  auto doc = json::parse_value(*text);
  if (!doc) return std::unexpected("JSON invalide: " + doc.error());
  return std::move(*doc);
}

Result<void> write_document(const fs::path& file, const nlohmann::json& doc) {
  std::string text;
  // The whole text is built before the file is touched, so an exception from the serializer
  // becomes an error result and leaves the old scenario in place.
  try {
    text = json::to_file_text(doc);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Erreur sérialisation: ") + e.what());
  }
  if (auto w = util::write_file_atomic(file, text); !w) return std::unexpected("Impossible d'écrire: " + w.error());
  return {};
}

// Local time as eight digits, an underscore and six digits: 15 characters and the terminator, well
// within the 32 bytes. The resolution is one second, so callers that need unique names must add
// their own suffix.
std::string local_stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return buf;
}

}  // namespace

Result<void> ScenarioStore::make_dirs(const fs::path& dir) const {
  std::error_code ec;
  // Only a root created here gets the owner-only mode; one that already exists keeps its
  // permissions. The mode is set before the folders below are made, so they are created inside a
  // root that is already closed to others.
  if (!fs::exists(root_, ec)) {
    fs::create_directories(root_, ec);
    if (ec) return std::unexpected(ec.message());
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return std::unexpected(ec.message());
  }
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

Result<std::vector<TestScenarioSummary>> ScenarioStore::list() const {
  std::vector<TestScenarioSummary> out;
  std::error_code ec;
  (void)fs::status(root_, ec);
  // The status call also sets the error code for a path that does not exist, so a root that was
  // never created gives an empty list and not an error.
  if (ec) return out;
  fs::directory_iterator it(root_, ec);
  if (ec) return std::unexpected("Impossible de lire " + root_.string() + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway through ends the walk and the summaries gathered so far are still returned.
    if (ec) break;
    std::error_code e2;
    if (!it->is_directory(e2) || e2) continue;
    std::string folder = it->path().filename().string();
    // Hidden folders and "scripts" are not scenarios, even if they hold a scenario.json.
    if (folder.empty() || folder[0] == '.' || folder == "scripts") continue;
    auto text = util::read_regular_file(it->path() / "scenario.json");
    // One unreadable, badly encoded or malformed scenario is left out, so it cannot make the whole
    // listing fail.
    if (!text || !util::is_valid_utf8(*text)) continue;
    auto doc = json::parse_value(*text);
    if (!doc) continue;
    // Defaults come first: the folder name stands in for the name, and notes and step count stay
    // unset. Valid JSON that is not an object is still listed with these values, and a field of
    // the wrong type, such as a numeric "name", leaves its default alone.
    TestScenarioSummary s{folder, "unknown", folder, std::nullopt, std::nullopt};
    if (doc->is_object()) {
      if (auto n = doc->find("name"); n != doc->end() && n->is_string()) s.name = n->get<std::string>();
      if (auto p = doc->find("panel"); p != doc->end() && p->is_string()) s.panel = p->get<std::string>();
      if (auto n = doc->find("notes"); n != doc->end() && n->is_string()) s.notes = n->get<std::string>();
      if (auto st = doc->find("steps"); st != doc->end() && st->is_array()) s.steps_count = st->size();
    }
    out.push_back(std::move(s));
  }
  // Directory order is unspecified, so the list is ordered by panel, then by name, comparing
  // bytes.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.panel != b.panel) return a.panel < b.panel;
    return a.name < b.name;
  });
  return out;
}

Result<std::string> ScenarioStore::load(const std::string& path) const {
  if (auto refused = check_relative_path(path)) return std::unexpected(*refused);
  // A separator means the path names a file, otherwise it names a scenario folder: "a" opens
  // a/scenario.json below the root, while "a/b.json" opens exactly that file.
  bool file = path.find('/') != std::string::npos || path.find('\\') != std::string::npos;
  fs::path target = file ? root_ / path : root_ / path / "scenario.json";
  std::error_code ec;
  if (!fs::exists(target, ec)) return std::unexpected(std::string(kNotFound) + path);
  auto text = util::read_regular_file(target);
  if (!text) return std::unexpected("Impossible de lire le scénario: " + text.error());
  // The text goes back as read, without being parsed, so its encoding is checked here.
  if (!util::is_valid_utf8(*text)) return std::unexpected("Impossible de lire le scénario: stream did not contain valid UTF-8");
  return std::move(*text);
}

Result<std::string> ScenarioStore::save_recorded(const std::string& panel, const std::string& scenario,
                                                 const std::optional<std::string>& name) const {
  if (auto refused = check_relative_path(panel)) return std::unexpected(*refused);
  std::string folder;
  if (name) {
    // A given name always maps to the same folder, so saving again under it replaces the earlier
    // scenario.json. Panel "editor" and name "open" give "editor--open".
    folder = sanitize_name_component(panel) + "--" + sanitize_name_component(*name);
  } else {
    // Two saves in one second get two folders: the second takes a numbered suffix.
    std::string base = sanitize_name_component(panel) + "--recorded-" + local_stamp();
    folder = base;
    std::error_code ec;
    for (int n = 2; fs::exists(root_ / folder, ec); ++n) folder = base + "-" + json::number_text(n);
  }
  if (auto made = make_dirs(root_ / folder); !made)
    return std::unexpected("Impossible de créer le dossier: " + made.error());
  // The recorded text is stored as received; its JSON is not checked at this point.
  if (auto w = util::write_file_atomic(root_ / folder / "scenario.json", scenario); !w)
    return std::unexpected("Impossible d'écrire le scénario: " + w.error());
  return folder;
}

Result<std::string> ScenarioStore::rename(const std::string& path, const std::string& new_name) const {
  if (auto refused = check_folder_name(path)) return std::unexpected(*refused);
  fs::path dir = root_ / path;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::unexpected(std::string(kNotFound) + path);
  if (!fs::exists(dir / "scenario.json", ec)) return std::unexpected("Fichier scenario.json introuvable dans le dossier");
  auto doc = read_document(dir / "scenario.json");
  if (!doc) return std::unexpected(doc.error());
  std::string panel = "unknown";
  // The panel is taken from the document and not from the old folder name, so the new prefix
  // follows the file's content.
  if (doc->is_object())
    if (auto p = doc->find("panel"); p != doc->end() && p->is_string()) panel = p->get<std::string>();
  // A file holding just null counts as an empty object. Other non-objects are refused before the
  // assignment below, since indexing an array or a string by key would throw.
  if (doc->is_null()) *doc = nlohmann::json::object();
  if (!doc->is_object()) return std::unexpected("JSON n'est pas un objet");
  (*doc)["name"] = new_name;
  std::string spaced = lower(new_name);
  // Spaces become hyphens before sanitizing, which would otherwise turn them into underscores.
  // With panel "editor", "My Test" gives "editor--my-test".
  std::replace(spaced.begin(), spaced.end(), ' ', '-');
  std::string folder = sanitize_name_component(panel) + "--" + sanitize_name_component(spaced);
  if (auto w = write_document(dir / "scenario.json", *doc); !w) return std::unexpected(w.error());
  // Names that differ only in case or in space against hyphen can give the same folder; then the
  // document's name changes and the folder stays where it is.
  if (folder != path) {
    // Never over another scenario: a rename onto an existing folder is refused.
    if (fs::exists(root_ / folder, ec))
      return std::unexpected("Impossible de renommer: un scénario nommé " + folder + " existe déjà");
    fs::rename(dir, root_ / folder, ec);
    if (ec) return std::unexpected("Impossible de renommer: " + ec.message());
  }
  return folder;
}

Result<void> ScenarioStore::remove(const std::string& path) const {
  if (auto refused = check_folder_name(path)) return std::unexpected(*refused);
  std::error_code ec;
  if (!fs::exists(root_ / path, ec)) return std::unexpected(std::string(kNotFound) + path);
  // Deletes the folder with everything in it, including results and screenshots, not just
  // scenario.json.
  fs::remove_all(root_ / path, ec);
  if (ec) return std::unexpected("Impossible de supprimer: " + ec.message());
  return {};
}

Result<void> ScenarioStore::update_notes(const std::string& path, const std::string& notes) const {
  if (auto refused = check_folder_name(path)) return std::unexpected(*refused);
  fs::path file = root_ / path / "scenario.json";
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::unexpected(std::string(kNotFound) + path);
  auto doc = read_document(file);
  if (!doc) return std::unexpected(doc.error());
  // Empty notes mean removal of the key, so list reports none instead of an empty string. Erasing
  // an absent key does nothing. A null document is turned into an object only when there are notes
  // to store.
  if (!notes.empty()) {
    if (doc->is_null()) *doc = nlohmann::json::object();
    if (!doc->is_object()) return std::unexpected("JSON n'est pas un objet");
    (*doc)["notes"] = notes;
  } else {
    if (!doc->is_object()) return std::unexpected("JSON n'est pas un objet");
    doc->erase("notes");
  }
  return write_document(file, *doc);
}

}  // namespace vz::testing_tools
