// The evaluation files under a generated base folder.
#include "core/models/evaluation_store.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <utility>
#include <ctime>
#include <system_error>

#include "core/models/class_sets.hpp"
#include "core/models/planning.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/levels.hpp"
#include "core/util/dd_mm_yyyy.hpp"
#include "core/util/path_check.hpp"
#include "core/util/time.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"

namespace vz::models {
namespace fs = std::filesystem;

namespace {

// Letters and digits beyond ASCII: the Latin, Greek and Cyrillic letters and the superscript and
// fraction digits of Latin-1 (what class names and dates in French use).
bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (c == 0xAA || c == 0xB5 || c == 0xBA || c == 0xB2 || c == 0xB3 || c == 0xB9) return true;
  if (c >= 0xBC && c <= 0xBE) return true;
  if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
  if (c >= 0x370 && c <= 0x3FF) return c != 0x37E && c != 0x387 && c != 0x375;
  if (c >= 0x400 && c <= 0x52F) return !(c >= 0x482 && c <= 0x489);
  if (c >= 0x1E00 && c <= 0x1FFF) return true;
  return false;
}

std::tm local_tm() {
  auto t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(util::now()));
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

void two_digits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + (v / 10) % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// The folders of `base` that may hold evaluations when no class or level narrows the search: the
// levels first, then every other folder with an `evaluations` subfolder (a class not named after
// its level, such as "6e-a", keeps its tests in its own folder).
std::vector<std::string> every_evaluation_folder(const fs::path& base) {
  std::vector<std::string> folders;
  for (auto l : util::kLevels) folders.emplace_back(l);
  std::vector<std::string> others;
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_directory(fe)) continue;
    std::string name = it->path().filename().string();
    if (std::find(folders.begin(), folders.end(), name) != folders.end()) continue;
    if (!check_evaluation_folder(name) || !util::path_exists(it->path() / "evaluations")) continue;
    others.push_back(std::move(name));
  }
  std::sort(others.begin(), others.end());
  folders.insert(folders.end(), others.begin(), others.end());
  return folders;
}

}  // namespace

std::string evaluation_stem_chars(std::string_view id) {
  std::string out;
  for (char32_t c : util::decode_utf8(id))
    if (c == U'_' || is_letter_or_digit(c)) util::append_utf8(out, c);
  return out;
}

std::string evaluation_file_stem(std::string_view id) {
  auto s = evaluation_stem_chars(id);
  return s.empty() ? std::string("invalid") : s;
}

std::string local_time_hhmmss() {
  auto tm = local_tm();
  std::string out;
  two_digits(out, tm.tm_hour);
  two_digits(out, tm.tm_min);
  two_digits(out, tm.tm_sec);
  return out;
}

std::string local_date_text() {
  auto tm = local_tm();
  return util::format_dd_mm_yyyy(
      {tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)});
}

std::string make_evaluation_id(std::string_view date_text, std::string_view classe, std::string_view prefix) {
  std::string id(prefix);
  id += date_text;
  id += '_';
  id += classe;
  id += '_';
  id += local_time_hhmmss();
  return id;
}

std::expected<void, std::string> check_evaluation_folder(std::string_view folder) {
  if (!util::is_safe_name(folder) || folder == ".") return std::unexpected(std::string(util::kTraversalError));
  return {};
}

std::vector<std::string> class_evaluation_folders(const fs::path& base, std::string_view classe) {
  std::vector<std::string> out;
  auto add = [&](std::string folder) {
    if (check_evaluation_folder(folder) && std::find(out.begin(), out.end(), folder) == out.end())
      out.push_back(std::move(folder));
  };
  if (auto level = class_test_level({base}, classe, std::nullopt)) add(level->level);
  add(util::normalize_level(classe));
  return out;
}

namespace {

// The older folders of the planning's classes of `level` (see class_evaluation_folders).
std::vector<std::string> older_folders_of_level(const fs::path& base, std::string_view level) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::exists(planning_path(base), ec)) return out;
  auto cfg = load_planning_file(planning_path(base));
  if (!cfg) return out;
  for (const auto& [id, cls] : cfg->classes) {
    if (cls.level != level) continue;
    for (auto& f : class_evaluation_folders(base, id))
      if (f != level && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  }
  return out;
}

// The classes of the planning whose tests a call naming `folder` asks for, though they are stored
// elsewhere: a class whose own name gives that folder (normalize_level of its identifier, the folder
// its tests once had) and whose tests now go to its level folder. By class: its folders other than
// `folder`.
std::vector<std::pair<std::string, std::vector<std::string>>> classes_named_by_folder(const fs::path& base,
                                                                                       std::string_view folder) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  std::error_code ec;
  if (!fs::exists(planning_path(base), ec)) return out;
  auto cfg = load_planning_file(planning_path(base));
  if (!cfg) return out;
  for (const auto& [id, cls] : cfg->classes) {
    if (util::normalize_level(id) != folder || cls.level == folder) continue;
    std::vector<std::string> others;
    for (auto& f : class_evaluation_folders(base, id))
      if (f != folder) others.push_back(std::move(f));
    if (!others.empty()) out.emplace_back(id, std::move(others));
  }
  return out;
}

}  // namespace

fs::path evaluation_file_path(const fs::path& base, std::string_view folder, std::string_view id) {
  return base / fs::path(std::string(folder)) / "evaluations" / (evaluation_file_stem(id) + ".json");
}

std::expected<LocatedEvaluation, std::string> locate_evaluation(const fs::path& base, std::string_view id,
                                                                const std::optional<std::string>& level,
                                                                const std::optional<std::string>& classe) {
  auto not_found = [&] { return std::unexpected("Évaluation non trouvée: " + std::string(id)); };
  if (level)
    if (auto ok = check_evaluation_folder(*level); !ok) return std::unexpected(ok.error());
  if (classe || level) {
    std::vector<std::string> folders;
    if (classe) {
      if (auto ok = check_evaluation_folder(util::normalize_level(*classe)); !ok) return std::unexpected(ok.error());
      folders = class_evaluation_folders(base, *classe);
    }
    if (level && std::find(folders.begin(), folders.end(), *level) == folders.end()) folders.push_back(*level);
    // A folder named after a class finds that class's tests where they are stored now.
    if (level && !classe)
      for (const auto& [id, others] : classes_named_by_folder(base, *level))
        for (const auto& f : others)
          if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
    for (const auto& f : folders) {
      auto p = evaluation_file_path(base, f, id);
      if (util::path_exists(p)) return LocatedEvaluation{f, p};
    }
    return not_found();
  }
  for (const auto& f : every_evaluation_folder(base)) {
    auto p = evaluation_file_path(base, f, id);
    if (util::path_exists(p)) return LocatedEvaluation{f, p};
  }
  return not_found();
}

std::expected<EvaluationDto, std::string> read_evaluation(const fs::path& path) {
  auto text = util::read_regular_file(path);
  if (!text) return std::unexpected("Impossible de lire le fichier " + util::path_display(path) + ": " + text.error());
  auto ev = read_evaluation_text(*text);
  if (!ev) return std::unexpected("JSON invalide dans " + util::path_display(path) + ": " + ev.error());
  return ev;
}

std::expected<void, std::string> write_evaluation(const fs::path& path, const EvaluationDto& ev) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("Impossible de créer le dossier: " + ec.message());
  std::string text;
  try {
    text = evaluation_file_text(ev);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("Erreur de sérialisation: ") + e.what());
  }
  if (auto r = util::write_file_atomic(path, text); !r) return std::unexpected("Impossible d'écrire le fichier: " + r.error());
  return {};
}

std::expected<fs::path, std::string> store_new_evaluation(const fs::path& base, std::string_view folder,
                                                          EvaluationDto& ev) {
  if (auto ok = check_evaluation_folder(folder); !ok) return std::unexpected(ok.error());
  auto dir = base / fs::path(std::string(folder)) / "evaluations";
  // One creator at a time per folder, so that the free name found is still free when written.
  auto guard = util::lock_path(dir);
  const std::string first = ev.id;
  auto path = evaluation_file_path(base, folder, ev.id);
  for (unsigned n = 2; util::path_exists(path); ++n) {
    ev.id = first + "_" + std::to_string(n);
    path = evaluation_file_path(base, folder, ev.id);
  }
  if (auto r = write_evaluation(path, ev); !r) return std::unexpected(r.error());
  return path;
}

std::expected<std::vector<EvaluationSummaryDto>, std::string> list_evaluations(
    std::string_view base_text, const std::optional<std::string>& level, const std::optional<std::string>& classe) {
  auto base = util::validate_path_string(base_text);
  if (!base) return std::unexpected(base.error());
  std::vector<std::string> folders;
  // Folders read for some classes only (their tests among a level's): folder -> those classes.
  std::map<std::string, std::set<std::string>, std::less<>> only;
  if (classe) {
    if (auto ok = check_evaluation_folder(util::normalize_level(*classe)); !ok) return std::unexpected(ok.error());
    folders = class_evaluation_folders(*base, *classe);
  } else if (level) {
    folders.push_back(*level);
    if (check_evaluation_folder(*level)) {
      for (auto& f : older_folders_of_level(*base, *level)) folders.push_back(std::move(f));
      // A folder named after a class (the folder its tests once had): that class's tests where they are now.
      for (const auto& [id, others] : classes_named_by_folder(*base, *level))
        for (const auto& f : others) {
          if (std::find(folders.begin(), folders.end(), f) != folders.end() && !only.contains(f)) continue;
          if (!only.contains(f)) folders.push_back(f);
          only[f].insert(id);
        }
    }
  } else {
    folders = every_evaluation_folder(*base);
  }

  struct Found {
    long long day;
    EvaluationSummaryDto summary;
  };
  std::vector<Found> found;
  for (const auto& folder : folders) {
    if (auto ok = check_evaluation_folder(folder); !ok) return std::unexpected(ok.error());
    auto dir = *base / fs::path(folder) / "evaluations";
    if (!util::path_exists(dir)) continue;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected("Erreur de lecture du dossier: " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const auto& p = it->path();
      if (p.extension() != ".json") continue;
      std::error_code fe;
      if (!it->is_regular_file(fe)) continue;
      auto ev = read_evaluation(p);
      if (!ev) continue;
      if (classe && ev->classe != *classe) continue;
      if (auto o = only.find(folder); o != only.end() && !o->second.contains(ev->classe)) continue;
      auto d = util::parse_dd_mm_yyyy(ev->dateCreated);
      // The summary names the folder the file lies in: the loader given it finds the file again.
      auto summary = summary_of(*ev);
      summary.level = folder;
      found.push_back({d ? util::days_from_civil(*d) : 0, std::move(summary)});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.day > b.day; });
  std::vector<EvaluationSummaryDto> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.summary));
  return out;
}

}  // namespace vz::models
