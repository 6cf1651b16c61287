#include "app/commands/shared/scaffolding.hpp"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "app/commands/shared/internal.hpp"
#include "app/commands/shared/resource_dir.hpp"
#include "core/json/writer.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/file_sync.hpp"
#include "core/util/read_file.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"

namespace fs = std::filesystem;

namespace vz::shared {
namespace {

// "a/b/" names the folder b: drop trailing separators (not the root's).
fs::path without_trailing_separator(fs::path p) {
  while (!p.empty() && !p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// The parent of a path as a path of components: none for the empty path and for a root; the empty
// path for a single relative name.
std::optional<fs::path> parent_of(const fs::path& raw) {
  fs::path p = without_trailing_separator(raw);
  if (p.empty() || !p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}


bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The part after the last dot, unless the only dot is the first character.
std::optional<std::string> extension_of(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

struct ResourceGroup {
  const char* target;
  std::vector<std::string> extensions;
  std::vector<fs::path> own;  // relative to R ("" = R itself)
  const char* relative;
  const char* marker;  // nullptr: no fallback search
};

const char* const kEmptyDocuments[] = {"settings-dashboard.json", "settings-export.json", "settings-latex.json",
                                       "settings-llm.json",       "settings-pdf.json",    "settings-appearance.json",
                                       "settings-styles.json"};

const char* const kWorkspaceFolders[] = {"inputs", "generated",          "generated/previews",
                                         "resources/templates", "images", "images/Fonctionnelles",
                                         "images/Assets",       "styles", "remarks",
                                         "bug-reports"};

}  // namespace

std::string default_settings_paths_text() {
  nlohmann::json doc = nlohmann::json::object();
  doc["zr_image_paths"] = nlohmann::json::array({"images"});
  doc["zr_imcalculatrice_path"] = "images/Fonctionnelles/je_calcule.png";
  doc["zr_path_generated"] = "generated";
  doc["zr_path_previews"] = "generated/previews";
  doc["zr_path_remarks"] = "remarks";
  doc["zr_path_templates"] = "inputs";
  doc["zr_planning_base_path"] = "generated";
  doc["zr_sticker_path"] = "images/Fonctionnelles/sticker_eclair.png";
  doc["zr_templates_path"] = "inputs";
  return json::to_file_text(doc);
}

std::vector<fs::path> resource_folder_candidates(const fs::path& base, const fs::path& rel) {
  std::vector<fs::path> out{base / rel, base / "_up_" / ".zrgen" / rel};
  if (auto parent = parent_of(base)) {
    out.push_back(*parent / rel);
    out.push_back(*parent / "_up_" / ".zrgen" / rel);
  }
  return out;
}

namespace {

// The largest default file read back to see whether a crash cut its copy short.
constexpr std::uint64_t kMaxDefaultFile = std::uint64_t{64} << 20;

// The copy of one default file: made when missing; made again when what lies there is the start of
// the resource (an empty file included), which is what a copy cut short by a crash leaves once the
// machine restarts (the copies are not synced one by one). Any other content (a file the teacher
// changed) is left alone. Returns whether the file was written.
bool copy_default_file(const fs::path& entry, const fs::path& dest) {
  std::error_code ec;
  const auto st = fs::symlink_status(dest, ec);
  if (!ec && st.type() != fs::file_type::not_found) {
    if (st.type() != fs::file_type::regular) return false;
    const auto there = fs::file_size(dest, ec);
    const auto full = fs::file_size(entry, ec);
    if (ec || there >= full) return false;
    auto bytes = util::read_regular_file(entry);
    auto cut = util::read_regular_file(dest, kMaxDefaultFile, util::Links::refuse);
    if (!bytes || !cut || !std::string_view(*bytes).starts_with(*cut)) return false;
    return util::write_file_atomic(dest, *bytes, {.durable = false}).has_value();
  }
  // Whole or not at all, and never over what appeared meanwhile.
  auto bytes = util::read_regular_file(entry);
  if (!bytes) return false;
  auto made = util::create_file_atomic(dest, *bytes, {.durable = false});
  return made && *made;
}

}  // namespace

std::vector<fs::path> copy_missing_resources(const fs::path& source, const fs::path& target,
                                             const std::vector<std::string>& extensions) {
  std::vector<fs::path> written;
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec || !util::is_folder(target)) return written;
  fs::directory_iterator it(source, ec), end;
  if (ec) return written;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    if (!util::is_regular(entry)) continue;
    const std::string name = entry.filename().string();
    auto ext = extension_of(name);
    if (!ext || !util::is_valid_utf8(*ext)) continue;
    bool listed = false;
    for (const auto& e : extensions) listed = listed || ascii_iequal(*ext, e);
    if (!listed) continue;
    const fs::path dest = target / entry.filename();
    if (copy_default_file(entry, dest)) written.push_back(dest);
  }
  return written;
}

std::optional<fs::path> find_folder_with_file(const fs::path& start, std::string_view file_name) {
  if (!util::is_folder(start)) return std::nullopt;
  std::deque<std::pair<fs::path, int>> queue{{start, 0}};
  while (!queue.empty()) {
    auto [folder, depth] = std::move(queue.front());
    queue.pop_front();
    if (util::is_regular(folder / fs::path(std::string(file_name)))) return folder;
    if (depth > 5) continue;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) continue;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (name == ".git" || name == "target" || name == "node_modules") continue;
      if (util::is_folder(it->path())) queue.emplace_back(it->path(), depth + 1);
    }
  }
  return std::nullopt;
}

std::expected<void, std::string> create_default_config(std::string_view config_root) {
  if (auto n = util::check_write_folder(config_root); !n)
    return std::unexpected("Dossier de configuration refusé (" + n.error() + ")");
  const fs::path config{std::string(config_root)};
  {
    std::error_code ec;
    fs::create_directories(config, ec);
    if (ec) return std::unexpected("Impossible de créer le dossier config : " + detail::error_text(ec));
  }
  const fs::path root = parent_of(config).value_or(config);

  for (const char* sub : kWorkspaceFolders) {
    std::error_code ec;
    fs::create_directories(root / sub, ec);
  }

  const fs::path paths_doc = config / "settings-paths.json";
  if (!util::path_exists(paths_doc)) {
    std::string text;
    try {
      text = default_settings_paths_text();
    } catch (const std::exception& e) {
      return std::unexpected(std::string("Erreur de sérialisation settings-paths.json : ") + e.what());
    }
    if (auto r = util::create_file_atomic(paths_doc, text); !r)
      return std::unexpected("Erreur de création de settings-paths.json : " + r.error());
  }

  for (const char* name : kEmptyDocuments) {
    const fs::path doc = config / name;
    if (util::path_exists(doc)) continue;
    if (auto r = util::create_file_atomic(doc, "{}"); !r)
      return std::unexpected(std::string("Erreur de création de ") + name + " : " + r.error());
  }

  const auto resources = app_resource_dir();
  if (!resources) return {};
  const fs::path& R = *resources;
  const std::vector<ResourceGroup> groups = {
      {"resources/templates", {"tex"}, {"templates", "resources/templates", ".zrgen/resources/templates", ""},
       "resources/templates", "modele_ZR.tex"},
      {"images/Fonctionnelles", {"png", "jpg", "jpeg"},
       {"images/Fonctionnelles", ".zrgen/images/Fonctionnelles", "Fonctionnelles"}, "images/Fonctionnelles",
       "sticker_eclair.png"},
      {"images/Assets", {"png", "jpg", "jpeg"}, {"images/Assets", ".zrgen/images/Assets", "Assets"}, "images/Assets",
       nullptr},
  };
  std::vector<fs::path> written;
  auto copy = [&](const fs::path& from, const fs::path& to, const std::vector<std::string>& extensions) {
    auto w = copy_missing_resources(from, to, extensions);
    written.insert(written.end(), w.begin(), w.end());
  };
  for (const auto& g : groups) {
    std::vector<fs::path> candidates;
    for (const auto& own : g.own) candidates.push_back(own.empty() ? R : R / own);
    for (auto& c : resource_folder_candidates(R, g.relative)) candidates.push_back(std::move(c));
    const fs::path target = root / g.target;
    bool any = false;
    for (const auto& c : candidates) {
      if (!util::is_folder(c)) continue;
      any = true;
      copy(c, target, g.extensions);
    }
    if (any || g.marker == nullptr) continue;
    auto found = find_folder_with_file(R, g.marker);
    if (!found) {
      if (auto parent = parent_of(R)) found = find_folder_with_file(*parent, g.marker);
    }
    if (found) copy(*found, target, g.extensions);
  }
  // The default files can be written again from the resources: none was synced on its own; one
  // sync of them all, off the caller's road (a copy a crash cuts short is made again at the next
  // scaffolding, see copy_default_file).
  if (!written.empty()) std::thread([written = std::move(written)] { util::sync_written_files(written); }).detach();
  return {};
}

}  // namespace vz::shared
