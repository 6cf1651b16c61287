// Class detection, level resolution, class levels and class folders.
#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "app/commands/planning/planning.hpp"
#include "core/models/planning_scans.hpp"
#include "core/util/levels.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/path_check.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/models/class_texts.hpp"

namespace vz::planning {

namespace fs = std::filesystem;

namespace {

// Only the 26 ASCII capitals change. In UTF-8, the bytes of any other character lie outside that
// range, so accented names pass through intact and the length stays the same.
std::string ascii_lower(std::string_view s) {
  // Lower-casing decides a level only through ASCII letters: the table's levels are ASCII and no
  // other character lower-cases to one of their letters.
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A name matches a level when it equals it, or continues it after a space, hyphen or underscore.
// With a level "AB", the names "AB" and "AB_2" match, while "ABC" does not, so a longer word is
// never taken for a shorter level.
bool level_match(std::string_view name, std::string_view level) {
  if (name == level) return true;
  if (!name.starts_with(level) || name.size() == level.size()) return false;
  // The test above leaves only names longer than the level, which keeps this index in range.
  const char next = name[level.size()];
  return next == ' ' || next == '-' || next == '_';
}

std::string display(const fs::path& p) { return util::path_display(p); }

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// The folder names that a folder move may use: one component inside the base, and never the
// planning document's own name.
bool movable_name(std::string_view name) {
  return models::is_folder_name(name) && name != models::kPlanningFileName;
}

}  // namespace

// Two passes run over the table: the exact spelling is tried against every level before case is
// ignored, so an exact match wins even if a case-insensitive one stands earlier. A match returns
// the table's spelling. Without one the name itself becomes the level, so callers always get a
// string and no error.
std::string level_from_name(std::string_view name) {
  for (std::string_view level : util::kLevels)
    if (level_match(name, level)) return std::string(level);
  const std::string lower = ascii_lower(name);
  for (std::string_view level : util::kLevels)
    if (level_match(lower, ascii_lower(level))) return std::string(level);
  return std::string(name);
}

// Splits on underscores, hyphens and Unicode whitespace, then joins the words with single spaces.
// Runs of separators collapse and those at either end vanish: "_groupe--A " becomes "groupe A".
// Decoding first lets multi-byte spaces count as separators.
std::string suggested_label(std::string_view name) {
  std::string out, word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += word;
    word.clear();
  };
  for (char32_t c : util::decode_utf8(name)) {
    if (c == U'_' || c == U'-' || util::is_unicode_whitespace(c))
      flush();
    else
      util::append_utf8(word, c);
  }
  // The last word has no separator after it, so without this call it would be lost.
  flush();
  return out;
}

// Lists each day once, in the order of its first slot. Slots on lundi, jeudi and lundi again give
// "Lun, Jeu". A day missing from the table is shown as it is written.
std::string schedule_summary(const std::vector<models::ScheduleSlot>& schedule) {
  static const std::map<std::string, std::string> kShort = {{"lundi", "Lun"},    {"mardi", "Mar"},
                                                            {"mercredi", "Mer"}, {"jeudi", "Jeu"},
                                                            {"vendredi", "Ven"}, {"samedi", "Sam"}};
  std::vector<std::string> days;
  for (const auto& s : schedule)
    if (std::find(days.begin(), days.end(), s.day) == days.end()) days.push_back(s.day);
  std::string out;
  for (const auto& d : days) {
    if (!out.empty()) out += ", ";
    auto it = kShort.find(d);
    out += it != kShort.end() ? it->second : d;
  }
  return out;
}

// Walks the folders directly under the base and reports those that hold a "database" entry,
// without consulting planning.json. A base that cannot be listed at this point gives an empty or
// shortened array rather than an error.
Result<Ordered> detect_existing_classes(std::string_view generated_base, const std::optional<std::string>& level_filter) {
  auto base = models::resolve_generated_base(generated_base);
  if (!base) return std::unexpected(base.error());
  struct Found {
    std::string name, level;
    std::uint32_t count;
  };
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(*base, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Errors on a single entry go into their own code. Using the loop's code here would end the
    // whole scan at the first entry that cannot be read.
    std::error_code e2;
    if (!it->is_directory(e2) || e2) continue;
    const std::string name = it->path().filename().string();
    // Names go into JSON strings, and nlohmann's dump throws by default on invalid UTF-8, so such
    // folders are skipped here. Hidden folders are left out as well.
    if (!util::is_valid_utf8(name) || name == models::kPlanningFileName || name.starts_with(".")) continue;
    std::string level = level_from_name(name);
    // The filter is compared exactly with the resolved level, not with the folder name, so it must
    // use the table's spelling for folders that match a level.
    if (level_filter && level != *level_filter) continue;
    const fs::path db = it->path() / "database";
    // Presence is enough: a "database" that is empty or cannot be listed still yields a class,
    // with a count of 0.
    if (fs::status(db, e2).type() == fs::file_type::not_found || e2) continue;
    std::uint32_t count = 0;
    fs::directory_iterator files(db, e2), fend;
    for (; !e2 && files != fend; files.increment(e2)) {
      const std::string fname = files->path().filename().string();
      if (!util::is_valid_utf8(fname) || !fname.starts_with("database_") || !fname.ends_with(".json")) continue;
      auto text = util::read_regular_file(files->path());
      if (!text) continue;
      // The count adds up the entries of each month file. Files holding 12 and 9 entries give 21,
      // and a third that cannot be read or parsed adds nothing.
      if (auto month = models::read_monthly_database(*text)) count += static_cast<std::uint32_t>(month->size());
    }
    found.push_back({name, std::move(level), count});
  }
  // Folders with the most series come first. Equal counts keep the order of the directory listing,
  // which the filesystem does not guarantee.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.count > b.count; });
  Ordered out = Ordered::array();
  for (const auto& f : found) {
    Ordered o = Ordered::object();
    o["folderName"] = f.name;
    o["level"] = f.level;
    o["suggestedLabel"] = suggested_label(f.name);
    o["seriesCount"] = f.count;
    out.push_back(std::move(o));
  }
  return out;
}

// Answers in one of three modes: "none" when no class has the level, "auto" when one class can
// stand for all of them, "choose" when the user must decide. A missing planning counts as "none",
// whereas one that cannot be read or parsed is an error.
Result<Ordered> resolve_class_for_level(std::string_view generated_base, std::string_view level) {
  auto base = models::resolve_generated_base(generated_base);
  if (!base) return std::unexpected(base.error());
  Ordered none = Ordered::object();
  none["mode"] = "none";
  none["candidates"] = Ordered::array();
  auto read = models::read_planning_direct(*base);
  using O = models::PlanningDirectRead::Outcome;
  if (read.outcome == O::Absent) return none;
  if (read.outcome == O::Unreadable) return std::unexpected("Impossible de lire planning.json: " + read.error);
  if (read.outcome == O::Invalid) return std::unexpected("planning.json invalide: " + read.error);
  const auto& cfg = read.config;
  std::vector<std::string> matches;
  for (const auto& [id, cls] : cfg.classes)
    if (cls.level == level) matches.push_back(id);
  // The ids passed here come from cfg.classes itself, so at() cannot throw. The empty candidates
  // array gives this answer the same key as the other modes.
  auto auto_answer = [&](const std::string& id) {
    Ordered o = Ordered::object();
    o["mode"] = "auto";
    o["autoClassId"] = id;
    o["autoClassLabel"] = cfg.classes.at(id).label;
    o["candidates"] = Ordered::array();
    return o;
  };
  if (matches.empty()) return none;
  if (matches.size() == 1) return auto_answer(matches[0]);
  auto is_match = [&](const std::string& id) { return std::find(matches.begin(), matches.end(), id) != matches.end(); };
  // Counts, for each class of the level, the rules in which it feeds another match. Rules with an
  // end outside the level do not count. Entries are created only by the increment, so each one is
  // at least 1.
  std::map<std::string, std::uint32_t> counts;
  // A rule from one weekday to another never serves a date: it makes no class the others' source.
  for (const auto& r : cfg.reuse_rules)
    if (is_match(r.source_class) && is_match(r.target_class) && !models::reuse_rule_crosses_days(r)) ++counts[r.source_class];
  std::optional<std::string> master;
  // Starting at 0 means any counted class becomes master. With counts a=2, b=3, c=3, the master
  // passes from a to b and ends at c.
  std::uint32_t best = 0;
  for (const auto& [id, n] : counts)  // ascending ids: ">=" keeps the greatest id among equals
    if (n >= best) {
      best = n;
      master = id;
    }
  if (master) {
    // Being the most frequent source is not enough: the master must feed every other match
    // directly. With rules a to b and b to c, both sources count 1 and b wins the tie, but nothing
    // feeds a from b, so the answer is "choose".
    bool covers = true;
    for (const auto& id : matches) {
      if (id == *master) continue;
      bool targeted = false;
      for (const auto& r : cfg.reuse_rules)
        if (r.source_class == *master && r.target_class == id && !models::reuse_rule_crosses_days(r)) targeted = true;
      covers = covers && targeted;
    }
    if (covers) return auto_answer(*master);
  }
  Ordered o = Ordered::object();
  o["mode"] = "choose";
  // This reference points into o, whose ordered_json members sit in a vector. Adding another key
  // to o while the reference is in use could move the array, so the other keys must be set first.
  auto& candidates = o["candidates"] = Ordered::array();
  for (const auto& id : matches) {
    Ordered c = Ordered::object();
    c["classId"] = id;
    c["label"] = cfg.classes.at(id).label;
    // The mark is also set for a master that does not cover every match. When no rule links the
    // matches, no candidate carries it.
    c["isMaster"] = master && *master == id;
    c["scheduleSummary"] = schedule_summary(cfg.classes.at(id).schedule);
    candidates.push_back(std::move(c));
  }
  return o;
}

Ordered get_class_levels() {
  Ordered out = Ordered::array();
  // Takes the first seven entries in table order, so the table must hold at least that many and a
  // level placed after them is not returned.
  for (std::size_t k = 0; k < 7; ++k) {
    Ordered o = Ordered::object();
    o["id"] = std::string(util::kLevels[k]);
    o["name"] = std::string(util::kLevels[k]);
    out.push_back(std::move(o));
  }
  return out;
}

// The folder is named after the class's level, not its identifier, so classes of the same level
// share it. Calling this again is harmless, since create_directories accepts folders that already
// exist.
Result<std::string> ensure_class_folder(std::string_view generated_base, std::string_view class_id) {
  auto base = models::resolve_generated_base(generated_base);
  if (!base) return std::unexpected(base.error());
  auto cfg = models::load_planning_file(models::planning_path(*base));
  if (!cfg) return std::unexpected(cfg.error());
  auto it = cfg->classes.find(std::string(class_id));
  if (it == cfg->classes.end())
    return std::unexpected(models::missing_class_text(class_id, models::MissingClass::InPlanning));
  // The level comes from the planning file, so it is checked before being joined to the base:
  // joining an absolute path would replace the base altogether.
  if (!movable_name(it->second.level)) return std::unexpected(std::string(util::kTraversalError));
  const fs::path folder = *base / it->second.level;
  for (const char* sub : {"database", "tex", "pdf", "html"}) {
    std::error_code ec;
    fs::create_directories(folder / sub, ec);
    if (ec) return std::unexpected("Impossible de créer '" + display(folder / sub) + "' : " + ec.message());
  }
  return display(folder);
}

// Builds the paths from the planning alone. Nothing checks that the folders exist on disk.
Result<Ordered> list_class_subfolders(std::string_view generated_base) {
  auto base = models::resolve_generated_base(generated_base);
  if (!base) return std::unexpected(base.error());
  auto cfg = models::load_planning_file(models::planning_path(*base));
  if (!cfg) return std::unexpected(cfg.error());
  Ordered out = Ordered::array();
  for (const auto& [id, cls] : cfg->classes) {
    Ordered o = Ordered::object();
    o["classId"] = id;
    o["subfolder"] = cls.level;
    o["path"] = display(*base / cls.level);
    out.push_back(std::move(o));
  }
  return out;
}

Result<void> migrate_level_to_subfolder(std::string_view generated_base, std::string_view level,
                                        std::string_view subfolder) {
  auto base = models::resolve_generated_base(generated_base);
  if (!base) return std::unexpected(base.error());
  // Both names are checked before the lock is taken or the disk is touched.
  if (!movable_name(level) || !movable_name(subfolder)) return std::unexpected(std::string(util::kTraversalError));
  const fs::path source = *base / std::string(level);
  const fs::path target = *base / std::string(subfolder);
  const fs::path planning = models::planning_path(*base);
  // The planning is updated with the move, under its lock: the classes of that level follow
  // their folder, so their series stay reachable.
  util::PathLock guard = util::lock_path(planning);
  // The base is opened once and both names are taken in it: a base swapped for a link after the
  // checks above is never renamed through, and neither name may be a link itself.
  auto opened = util::open_checked_folder(*base);
  if (!opened) return std::unexpected("Impossible d'ouvrir '" + display(*base) + "' : " + opened.error());
  // Closes the descriptor on every return path. Being declared after the lock guard, it is
  // destroyed first, so the base is closed before the lock is released.
  struct BaseFd {
    int fd;
    ~BaseFd() { ::close(fd); }
  } dir{*opened};
  const std::string from(level), to(subfolder);
  struct stat st{};
  // Without following links, a link to a folder is reported as a link and fails the directory
  // test.
  if (::fstatat(dir.fd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected("Dossier source '" + display(source) + "' introuvable");
  // Only ENOENT proves the name is free. Any existing entry, even a dangling link, or any other
  // failure refuses the move. Equal source and target names also end here, since the target then
  // exists.
  if (::fstatat(dir.fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
    return std::unexpected("Dossier cible '" + display(target) + "' existe déjà");
  // The planning is read before the rename, so a file that cannot be loaded leaves the folder
  // where it was.
  auto cfg = models::load_planning_file(planning);
  if (!cfg) return std::unexpected(cfg.error());
  // RENAME_NOREPLACE makes the kernel refuse an entry that appeared after the check above, which a
  // plain rename could replace.
  if (::renameat2(dir.fd, from.c_str(), dir.fd, to.c_str(), RENAME_NOREPLACE) != 0) {
    // Saved at once, because building the messages may overwrite errno.
    const int err = errno;
    if (err == EEXIST || err == ENOTEMPTY) return std::unexpected("Dossier cible '" + display(target) + "' existe déjà");
    return std::unexpected("Impossible de renommer '" + display(source) + "' en '" + display(target) + "' : " +
                           system_text(err));
  }
  bool changed = false;
  for (auto& [id, cls] : cfg->classes)
    if (cls.level == level) {
      cls.level = std::string(subfolder);
      changed = true;
    }
  // With no class on that level the move stands by itself and the planning is not rewritten.
  if (!changed) return {};
  // The unlocked variant is used because the guard above already holds this file's lock.
  if (auto saved = models::detail::save_planning_file_unlocked(*cfg, planning); !saved) {
    // The planning still names the old folder: put the folder back.
    ::renameat2(dir.fd, to.c_str(), dir.fd, from.c_str(), RENAME_NOREPLACE);
    return std::unexpected(saved.error());
  }
  return {};
}

}  // namespace vz::planning
