// Series being composed, the monthly database and question-set files.
#include <algorithm>
#include <filesystem>
#include <set>

#include "app/commands/questions/internal.hpp"
#include "app/commands/questions/questions.hpp"
#include "app/commands/shared/class_folders.hpp"
#include "app/commands/shared/series_output.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "core/json/fields.hpp"
#include "core/models/class_label.hpp"
#include "core/models/class_series.hpp"
#include "core/models/class_sets.hpp"
#include "core/models/month_files.hpp"
#include "core/models/planning_sessions.hpp"
#include "core/models/planning.hpp"
#include "core/json/writer.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/naming.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"

namespace vz::questions {

namespace fs = std::filesystem;
using namespace detail;

// ---------------------------------------------------------------- series being composed

QuestionSetDto new_question_set(std::string class_id, std::string date) {
  return models::new_question_set_record(models::question_set_new(std::move(class_id), std::move(date)));
}

// An index past the end gives a blank question instead of an error, so a caller can ask for a slot
// the set has not grown to yet.
SingleQuestionDto get_question(const QuestionSetDto& set, std::uint64_t index) {
  if (index < set.questions.size()) return set.questions[static_cast<std::size_t>(index)];
  return SingleQuestionDto{};
}

// Works on its own copy of the set and returns it. With two questions stored, writing index 4
// resizes to five: slots 2 and 3 become default questions and slot 4 takes the new one. An index
// at or above kMaxQuestions gives the set back unchanged.
QuestionSetDto update_question(QuestionSetDto set, std::uint64_t index, SingleQuestionDto question) {
  // Tested before the resize, so an oversized index can never make the vector grow past
  // kMaxQuestions.
  if (index >= models::kMaxQuestions) return set;
  auto i = static_cast<std::size_t>(index);
  if (i >= set.questions.size()) set.questions.resize(i + 1);
  set.questions[i] = std::move(question);
  return set;
}

// ---------------------------------------------------------------- monthly database

namespace {
// A new identifier is new in every folder the class reads: a series kept in an older folder is
// never hidden by a new one of the same name. The identifiers of those folders but `file`'s.
template <class Month>
std::set<std::string, std::less<>> ids_of_other_folders(const fs::path& base, const std::string& classe,
                                                        const fs::path& file, const Month& month) {
  std::set<std::string, std::less<>> taken;
  // Every folder the class reads is visited, and only the same month's file is opened in each.
  // `file` itself is left out because next_series_id receives its identifiers through the database
  // passed to it.
  for (const fs::path& other : shared::class_read_folders(base, classe)) {
    const fs::path other_file = other / "database" / models::monthly_database_file_name(month);
    if (other_file == file || !util::path_exists(other_file)) continue;
    if (auto db = models::load_monthly_database(other_file))
      for (const auto& [id, s] : *db) taken.insert(id);
  }
  return taken;
}
}  // namespace

// Tells, before a save, what the new series will mean for a session that already has one. It
// writes nothing: it looks up the series the date has now, works out the identifier
// save_to_database would give, and words the difference. An empty optional means there is nothing
// to tell; an error means a refused name or date, or a month file that cannot be read.
std::expected<std::optional<std::string>, std::string> series_save_notice(const std::string& generated_base,
                                                                          const std::string& classe,
                                                                          const std::string& date) {
  auto base = checked_path(generated_base);
  if (!base) return std::unexpected(base.error());
  if (auto r = check_class_name(classe); !r) return std::unexpected(r.error());
  if (auto r = check_name_part(date); !r) return std::unexpected(r.error());
  auto month = models::canonical_series_month(date);
  if (!month) return std::unexpected(month.error());
  auto day = models::parse_session_date(date);
  // A date that has a month but does not parse as a session day belongs to no session, so the
  // notice stays empty instead of failing.
  if (!day) return std::optional<std::string>{};
  auto read = models::read_planning_direct(*base);
  // Null when the planning could not be loaded. Everything below then works from the class name
  // alone: its folders, its label and the source class's label.
  const models::PlanningConfig* cfg =
      read.outcome == models::PlanningDirectRead::Outcome::Loaded ? &read.config : nullptr;
  // The end iterator of the null case is never compared: the test below looks at `cfg` first.
  auto known = cfg ? cfg->classes.find(classe) : read.config.classes.end();
  models::ClassSeries series;
  std::size_t sessions_that_day = 1;
  if (cfg && known != cfg->classes.end()) {
    series = models::class_series(*cfg, classe, known->second);
    // The range starts and ends on the same day, so this counts the sessions of that date. A date
    // outside the timetable may give none; it still counts as one session, the one being prepared.
    sessions_that_day = std::max<std::size_t>(1, models::enumerate_class_sessions(known->second, *day, *day).size());
  } else {
    // For a class the planning does not know, the names of the folders it reads stand in for its
    // planning entry when its series are looked for.
    std::vector<std::string> names;
    for (const auto& folder : shared::class_read_folders(*base, classe, cfg)) names.push_back(folder.filename().string());
    series = models::named_class_series(classe, std::move(names));
  }
  models::MonthFiles files(*base);
  const auto found = models::date_series(files, series, *day);
  // The date has no series yet, so the new one takes nobody's place.
  if (found.fill == models::SeriesFill::Missing) return std::optional<std::string>{};
  // The identifier the save will take, as save_to_database gives it.
  const fs::path file = shared::resolve_class_folder(*base, classe) / "database" / models::monthly_database_file_name(*month);
  // Stays empty when the month has no file yet, which is the normal case for its first series. A
  // file that exists but cannot be read is an error, since the next identifier could not be told
  // from it.
  models::MonthlyDatabase db;
  if (util::path_exists(file)) {
    auto read_db = models::load_monthly_database(file);
    if (!read_db) return std::unexpected(read_db.error());
    db = std::move(*read_db);
  }
  const std::string next = models::next_series_id(db, date, classe, ids_of_other_folders(*base, classe, file, *month));
  // A further session of that date takes the series of its number: nothing to tell.
  if (const auto n = models::parse_session_number(next); n >= 2 && n <= sessions_that_day) return std::optional<std::string>{};
  std::string shown_date = date;
  // "05_03_2024" is shown as "05/03/2024"; `date` itself keeps its underscores because the
  // identifiers are built from it.
  std::replace(shown_date.begin(), shown_date.end(), '_', '/');
  const std::string name = cfg ? models::class_label(*cfg, classe) : classe;
  std::string text;
  // Two cases: a session filled by another class's series will switch to the new one, while a
  // session with its own series keeps it and the new one is only added to the history.
  // `found.rule` is read in the first case alone, where a reuse rule chose the series.
  if (found.fill == models::SeriesFill::Reused) {
    const std::string source = cfg ? models::class_label(*cfg, found.rule->rule.source_class) : found.rule->rule.source_class;
    text = "La séance du " + shown_date + " de " + name + " reprend la série " + found.id + " de " + source +
           ". La nouvelle série " + next + ", écrite dans le générateur, deviendra la série propre à " + name +
           " pour cette séance : la publication et la compilation par lot l'utiliseront à la place de celle de " +
           source + ".";
  } else {
    // An identifier with the underscore right after "ZR" carries no number; only then does the
    // text add that a date's first series is the session's.
    const bool first = found.id.starts_with("ZR_");
    text = "La séance du " + shown_date + " de " + name + " garde la série " + found.id +
           (first ? " (la première série d'une date est celle de la séance)" : "") + ". La nouvelle série sera " +
           next + " : une série de plus à cette date, gardée dans l'historique, que ni la publication ni la " +
           "compilation par lot n'utilisent pour cette séance. Pour changer la série de la séance, ouvrez " +
           found.id + " dans l'historique et enregistrez-la.";
  }
  if (!found.set_aside.empty()) {
    std::string ids;
    for (const auto& id : found.set_aside) ids += (ids.empty() ? "" : ", ") + id;
    text += " La série faite par le lot (" + ids + ") reste mise de côté.";
  }
  return std::optional<std::string>{std::move(text)};
}

// Stores the set in its class's database for the month, creating the folder if needed, and returns
// the file and the identifier used. Without `override_zr_id` a new identifier is chosen; with it,
// the series of that identifier is replaced, or added when the file has none.
std::expected<SaveResult, std::string> save_to_database(const QuestionSetDto& set, const std::string& base_path,
                                                        const std::optional<std::string>& override_zr_id) {
  // All checks come before the folder is created, so a refused name or date leaves nothing on
  // disk. The class and the date go on to form folder, file and series names.
  auto base = checked_path(base_path);
  if (!base) return std::unexpected(base.error());
  if (auto r = check_class_name(set.classe); !r) return std::unexpected(r.error());
  if (auto r = check_name_part(set.date); !r) return std::unexpected(r.error());
  auto month = models::canonical_series_month(set.date);
  if (!month) return std::unexpected(month.error());
  if (override_zr_id) {
    // The identifier names the series' outputs too.
    if (auto r = check_name_part(*override_zr_id); !r) return std::unexpected(r.error());
    if (override_zr_id->empty()) return std::unexpected(std::string("Identifiant de série vide"));
  }
  fs::path folder = shared::resolve_class_folder(*base, set.classe) / "database";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier " + shown(folder) + ": " + error_text(ec));
  fs::path file = folder / models::monthly_database_file_name(*month);
  std::set<std::string, std::less<>> taken;
  // Gathered only when an identifier has to be chosen. An override is kept as given, even if
  // another folder holds the same one, since it means that very series.
  if (!override_zr_id) taken = ids_of_other_folders(*base, set.classe, file, *month);
  // Saved here means written or edited by hand: a forced period generation keeps it unless told.
  models::QuestionSetJson stored = models::question_set_from_dto(set);
  stored.origin = std::string(models::kOriginGenerator);
  // The key is chosen inside the callback, from the database it is handed, and not from an earlier
  // reading. A series added since series_save_notice ran is therefore counted, and the identifier
  // may differ from the one announced.
  auto id = models::update_monthly_database(
      file, [&](models::MonthlyDatabase& db) -> std::expected<std::string, std::string> {
        std::string key = override_zr_id ? *override_zr_id : models::next_series_id(db, set.date, set.classe, taken);
        // Replaces the whole series under an existing key, which is how an edited series is saved
        // again. `stored` is moved from here, so the callback can run only once.
        db.insert_or_assign(key, std::move(stored));
        return key;
      });
  if (!id) return std::unexpected(id.error());
  return SaveResult{shown(file), std::move(*id)};
}

// Same save as save_to_database, with the result as compact JSON text: "dbPath" first, then
// "zrId", in the order they are inserted.
std::expected<std::string, std::string> save_question_set(const QuestionSetDto& set, const std::string& base_path,
                                                          const std::optional<std::string>& override_zr_id) {
  auto saved = save_to_database(set, base_path, override_zr_id);
  if (!saved) return std::unexpected(saved.error());
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["dbPath"] = saved->db_path;
  o["zrId"] = saved->zr_id;
  return json::to_compact_text(o);
}

// Opens the series of a class's date, or the one named by `zr_id`. The class's own folders are
// searched in order and the first match wins; failing that, a session filled by a reuse rule gives
// its source's series. `reused_from` is set only in that second case, so the caller can tell whose
// series it shows.
std::expected<LoadedSeries, std::string> load_class_series(const std::string& generated_base, const std::string& classe,
                                                           const std::string& date,
                                                           const std::optional<std::string>& zr_id) {
  auto base = checked_path(generated_base);
  if (!base) return std::unexpected(base.error());
  if (auto r = check_name_part(classe); !r) return std::unexpected(r.error());
  if (auto r = check_name_part(date); !r) return std::unexpected(r.error());
  auto month = models::series_month(date);
  if (!month) return std::unexpected(month.error());
  // A session whose own batch-made series is set aside for a reuse rule's source opens the
  // source's series; the set-aside one opens when asked by its identifier.
  auto session = shared::class_session(*base, classe, date);
  // True only when the caller names one of the set-aside identifiers; without `zr_id` the source's
  // series has priority.
  const bool set_aside_asked =
      session && zr_id && std::find(session->set_aside.begin(), session->set_aside.end(), *zr_id) != session->set_aside.end();
  // When true, the folder search is skipped entirely. Otherwise it would find the class's
  // set-aside series first and show it in place of the source's.
  const bool source_first = session && session->reused && !session->set_aside.empty() && !set_aside_asked;
  // The class's folder first, then the folders its series were stored in before it existed.
  std::optional<std::string> not_found;
  std::optional<fs::path> first_file;
  for (const fs::path& folder : shared::class_read_folders(*base, classe)) {
    if (source_first) break;
    fs::path file = models::monthly_database_path(folder, *month);
    // Remembered for the last error message, which names the file of the first folder searched,
    // whether or not it exists.
    if (!first_file) first_file = file;
    if (!util::path_exists(file)) continue;
    auto db = models::load_monthly_database(file);
    // A database that exists but cannot be read stops the search; going on to an older folder
    // could show another series as if it were the right one.
    if (!db) return std::unexpected(db.error());
    auto series = models::find_series(*db, classe, date, zr_id, models::folder_level(folder));
    if (series) return LoadedSeries{models::question_set_to_dto(std::move(*series)), std::nullopt};
    // Only the first "not found" is kept: it comes from the earliest folder that has a database,
    // ahead of the older ones.
    if (!not_found) not_found = series.error();
  }
  // No series of its own: the session a reuse rule fills shows the source's series.
  if (session && session->reused) {
    std::string id = session->id;
    models::QuestionSetJson set = session->set;
    // Another series of the source may be asked for, but only one listed in `session->ids` and
    // present in the source's month file. This keeps the reuse from opening series of the source
    // class that do not belong to the session.
    if (zr_id && *zr_id != id) {
      auto db = models::load_monthly_database(models::monthly_database_path(session->folder, *month));
      if (!db || !db->contains(*zr_id) ||
          std::find(session->ids.begin(), session->ids.end(), *zr_id) == session->ids.end())
        return std::unexpected(not_found.value_or("Série non trouvée: " + *zr_id));
      id = *zr_id;
      set = db->at(*zr_id);
    }
    return LoadedSeries{models::question_set_to_dto(std::move(set)),
                        ReusedFrom{session->source_class, session->source_label, std::move(id)}};
  }
  if (not_found) return std::unexpected(*not_found);
  // Reached when no folder had a month file and no reuse applied. `source_first` is then false, so
  // the loop did run; reading `first_file` relies on class_read_folders giving at least one
  // folder.
  return std::unexpected("Database non trouvée: " + shown(*first_file));
}

namespace {

// Whether a file of a class folder's output folders was made from the series `id`: "<id>.<ext>" (its
// PDF, its LaTeX source and log, the record of the texts it printed, its HTML), the same for
// "<id>_partage", and the page images "<id>_page_<n>.png", "<id>_partage_page_<n>.png". A series whose
// identifier merely begins with `id` keeps its files.
bool made_from_series(std::string_view name, std::string_view id) {
  if (!name.starts_with(id)) return false;
  const std::string shared_copy = std::string(id) + "_partage";
  if (shared::page_image_number(name, id) || shared::page_image_number(name, shared_copy)) return true;
  std::string_view rest = name.substr(id.size());
  if (rest.starts_with("_partage")) rest.remove_prefix(8);
  // The size test refuses a bare trailing dot. The underscore test refuses names that go on with
  // further parts after the dot, which would belong to a longer identifier.
  return rest.size() > 1 && rest[0] == '.' && rest.find('_') == std::string_view::npos;
}

// The files made from a series in the class folder holding it: its month's pdf, tex and html folders.
std::vector<fs::path> series_outputs(const fs::path& folder, const models::SeriesMonth& month, std::string_view id) {
  std::vector<fs::path> out;
  for (const char* kind : {"pdf", "tex", "html"}) {
    std::error_code ec;
    // A kind folder that does not exist sets `ec`, so the loop does not start and the next kind is
    // tried: a series never compiled simply has no outputs.
    for (fs::directory_iterator it(folder / kind / month.year / month.month, ec), end; !ec && it != end;
         it.increment(ec)) {
      // Kept apart from `ec`, so that one entry whose type cannot be read does not end the
      // listing.
      std::error_code type_ec;
      if (it->is_directory(type_ec)) continue;
      if (made_from_series(it->path().filename().string(), id)) out.push_back(it->path());
    }
  }
  // Directory order is unspecified; sorting makes the files move in the same order each time.
  std::sort(out.begin(), out.end());
  return out;
}

// Files moved aside under a temporary name in their own folder (util::temporary_path): put back when
// what they were moved for fails, removed once it is done. A stop in between leaves temporaries, which
// the start-up sweep removes.
class MovedAside {
 public:
  // Moves the whole list or reports a failure: at the first rename that fails, the files already
  // moved are put back before the error is returned. An empty list succeeds.
  std::expected<void, std::string> move(const std::vector<fs::path>& files) {
    for (const auto& f : files) {
      const fs::path aside = util::temporary_path(f);
      std::error_code ec;
      fs::rename(f, aside, ec);
      if (ec) {
        restore();
        return std::unexpected("Impossible de supprimer " + shown(f) + " : " + ec.message());
      }
      // Recorded only after the rename succeeded, so restore() and remove() never touch a file
      // that was not moved.
      moved_.emplace_back(f, aside);
    }
    return {};
  }
  // Goes backwards through the moves, undoing the last one first. A rename that fails does not
  // stop the others. The list is emptied, so a second call does nothing.
  void restore() {
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
      std::error_code ec;
      fs::rename(it->second, it->first, ec);
    }
    moved_.clear();
  }
  // Deletes the moved files for good; after it restore() has nothing left to bring back, so it
  // must come only once the database is written.
  void remove() {
    for (const auto& [from, aside] : moved_) {
      std::error_code ec;
      fs::remove(aside, ec);
    }
    moved_.clear();
  }
  std::size_t size() const { return moved_.size(); }

 private:
  std::vector<std::pair<fs::path, fs::path>> moved_;
};

}  // namespace

// Removes one series from the first folder that holds it, along with the files made from it there,
// and returns the sentence to show. The steps must keep their order: ownership check, then erasing
// and moving the files within one database update, and deletion of the moved files last.
std::expected<std::string, std::string> delete_series(const std::string& generated_base, const std::string& classe,
                                                      const std::string& date, const std::string& zr_id) {
  auto base = checked_path(generated_base);
  if (!base) return std::unexpected(base.error());
  if (auto r = check_name_part(classe); !r) return std::unexpected(r.error());
  if (auto r = check_name_part(date); !r) return std::unexpected(r.error());
  if (auto r = check_name_part(zr_id); !r) return std::unexpected(r.error());
  // Tested apart from the name check: an empty identifier is a prefix of every name, so it must
  // never reach made_from_series.
  if (zr_id.empty()) return std::unexpected(std::string("Identifiant de série vide"));
  auto month = models::series_month(date);
  if (!month) return std::unexpected(month.error());
  // Only a series of the class itself (its identifier names the class), in the folders it reads: a
  // reused session's series is its source class's, and a series made for the whole level is every
  // class's of that level; both stay.
  auto read = models::read_planning_direct(*base);
  const models::PlanningConfig* cfg =
      read.outcome == models::PlanningDirectRead::Outcome::Loaded ? &read.config : nullptr;
  // The value-initialised iterator only fills the case without a planning; the next line tests
  // `cfg` before comparing it.
  const auto known = cfg ? cfg->classes.find(classe) : decltype(read.config.classes.end()){};
  // From its planning entry when the class has one, otherwise from its name alone; this decides
  // below which identifiers count as the class's own.
  const models::ClassSets owner = cfg && known != cfg->classes.end() ? models::ClassSets::of(classe, known->second)
                                                                     : models::ClassSets::named(classe);
  for (const fs::path& folder : shared::class_read_folders(*base, classe, cfg)) {
    const fs::path file = models::monthly_database_path(folder, *month);
    if (!util::path_exists(file)) continue;
    auto db = models::load_monthly_database(file);
    if (!db) return std::unexpected(db.error());
    auto it = db->find(zr_id);
    // Not in this folder: the older ones are still to be searched.
    if (it == db->end()) continue;
    const std::string part = models::series_id_class(zr_id);
    // Three conditions to delete: the identifier names a class, that class is this one, and the
    // class holds the series as stored. An empty part means the identifier names no class.
    if (part.empty() || !owner.is_named(part) || !owner.holds(zr_id, it->second))
      return std::unexpected("La série " + zr_id + " n'est pas une série de " + classe + " : elle est gardée.");
    // What was compiled from it in this folder goes with it, under the month file's lock: its files
    // are moved aside before the file is rewritten, put back when it is not, removed once it is.
    // Copies already published in the shared folder are the pupils' and stay.
    MovedAside outputs;
    auto removed = models::update_monthly_database(
        file, [&](models::MonthlyDatabase& now) -> std::expected<std::string, std::string> {
          // Checked again on the database the update hands over: the reading above was a separate
          // one, and another instance may have deleted the series in between. Erasing comes before
          // the move, so a series already gone leaves its files untouched.
          if (now.erase(zr_id) == 0) return std::unexpected("Série non trouvée: " + zr_id);
          if (auto moved = outputs.move(series_outputs(folder, *month, zr_id)); !moved)
            return std::unexpected(moved.error());
          return zr_id;
        });
    if (!removed) {
      // Needed when the files were moved but the database could not be written. If the move itself
      // failed, it has already put them back and this does nothing.
      outputs.restore();
      return std::unexpected(removed.error());
    }
    // Counted before remove(), which empties the list.
    const std::size_t files = outputs.size();
    outputs.remove();
    std::string said = "Série " + zr_id + " supprimée";
    if (files > 0)
      said += ", avec " + std::string(files == 1 ? "le fichier qui en avait été fait" : std::to_string(files) + " fichiers qui en avaient été faits") +
              " (PDF, pages, source LaTeX) dans le dossier généré";
    return said + ". Les copies déjà publiées dans le dossier de partage restent en place.";
  }
  return std::unexpected("Série non trouvée: " + zr_id);
}

// The same search as load_class_series, for callers that need only the set and not whose series it
// is.
std::expected<QuestionSetDto, std::string> load_question_set_from_database(const std::string& generated_base,
                                                                           const std::string& classe,
                                                                           const std::string& date,
                                                                           const std::optional<std::string>& zr_id) {
  auto loaded = load_class_series(generated_base, classe, date, zr_id);
  if (!loaded) return std::unexpected(loaded.error());
  return std::move(loaded->set);
}

// `with_id` adds the identifier of the series shown; without it only the source class and its
// label are written.
nlohmann::ordered_json to_ordered_json(const ReusedFrom& r, bool with_id) {
  return json::write_fields(
      r,
      [with_id](auto& m, auto&& f) {
        VZ_FIELDS(f, m, class_id, label);
        if (with_id) f("zr_id", m.zr_id);
      },
      json::Naming::Camel);
}

nlohmann::ordered_json to_ordered_json(const LoadedSeries& loaded) {
  nlohmann::ordered_json o = models::to_ordered_json(loaded.set);
  // The key is absent, not null, for a series of the class's own.
  if (loaded.reused_from) o["reusedFrom"] = to_ordered_json(*loaded.reused_from, true);
  return o;
}

// ---------------------------------------------------------------- question-set files

std::expected<QuestionSetDto, std::string> load_question_set(const std::string& file_path) {
  auto path = checked_path(file_path);
  if (!path) return std::unexpected(path.error());
  auto text = read_text_file(*path);
  if (!text) return std::unexpected("Impossible de lire le fichier: " + text.error());
  auto stored = models::read_question_set_json_text(*text);
  if (!stored) return std::unexpected("Erreur de parsing JSON: " + stored.error());
  return models::question_set_to_dto(std::move(*stored));
}

// Writes the set as a numbered JSON file directly in the class folder, where list_question_sets
// looks for it, and returns its path. Each save makes a new file; none is replaced.
std::expected<std::string, std::string> save_question_set_legacy(const QuestionSetDto& set,
                                                                 const std::string& base_path) {
  if (auto r = check_class_name(set.classe); !r) return std::unexpected(r.error());
  if (auto r = check_name_part(set.date); !r) return std::unexpected(r.error());
  // A file whose date is not "DD_MM_YYYY" would never be listed again.
  if (auto m = models::canonical_series_month(set.date); !m) return std::unexpected(m.error());
  auto base = checked_path(base_path);
  if (!base) return std::unexpected(base.error());
  fs::path folder = shared::resolve_class_folder(*base, set.classe);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("Impossible de créer le dossier " + shown(folder) + ": " + error_text(ec));
  // The number is chosen and the file written under the folder's lock: two saves (two instances
  // included) never take the same name.
  util::PathLock guard = util::lock_path(folder);
  fs::path file = folder / (models::next_numbered_file_name(set.date, set.classe, folder, "json") + ".json");
  std::string text = models::write_question_set_json(models::question_set_from_dto(set));
  if (auto w = util::write_file_atomic(file, text); !w) return std::unexpected("Erreur d'écriture: " + w.error());
  return shown(file);
}

namespace {

// With `sized`, "05_03_2024" passes and "5_3_2024" fails; without it both pass. Only the number of
// parts and their lengths are tested, not whether they are digits.
bool date_of_three_parts(std::string_view date, bool sized) {
  auto parts = split_underscore(date);
  if (parts.size() != 3) return false;
  return !sized || (parts[0].size() == 2 && parts[1].size() == 2 && parts[2].size() >= 2);
}

// The date a question-set file name carries for `classe`, or nothing.
std::optional<std::string> date_from_stem(std::string_view stem, std::string_view classe) {
  std::string tail = "_" + std::string(classe);
  if (stem.size() >= tail.size() && stem.ends_with(tail)) {
    std::string_view head = stem.substr(0, stem.size() - tail.size());
    if (!head.starts_with("ZR")) return std::nullopt;
    auto sep = head.find('_', 2);
    if (sep == std::string_view::npos) return std::nullopt;
    std::string_view date = head.substr(sep + 1);
    // Also keeps classes apart when one name ends with another: for class "A", "ZR_05_03_2024_3_A"
    // leaves "05_03_2024_3", four parts, and is refused.
    if (!date_of_three_parts(date, true)) return std::nullopt;
    return std::string(date);
  }
  std::string lead = "ZR_" + std::string(classe) + "_";
  if (stem.starts_with(lead)) {
    std::string_view date = stem.substr(lead.size());
    if (!date_of_three_parts(date, false)) return std::nullopt;
    return std::string(date);
  }
  return std::nullopt;
}

}  // namespace

// Lists the question-set files of every folder the class reads, in descending order of date key.
// Files whose name gives no date for the class are passed over; a folder that does not exist is
// skipped, one that cannot be opened is an error.
std::expected<std::vector<QuestionSetFileEntry>, std::string> list_question_sets(const std::string& classe,
                                                                                 const std::string& base_path) {
  if (auto r = check_name_part(classe); !r) return std::unexpected(r.error());
  auto base = checked_path(base_path);
  if (!base) return std::unexpected(base.error());
  std::vector<QuestionSetFileEntry> entries;
  for (const fs::path& folder : shared::class_read_folders(*base, classe)) {
    if (!util::path_exists(folder)) continue;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::unexpected("Erreur de lecture du dossier: " + error_text(ec));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      // ".json" is five characters, so a longer name is needed to leave a stem. Names that are not
      // valid UTF-8 are dropped because the JSON writer cannot output them.
      if (!util::is_valid_utf8(name) || name.size() <= 5 || !name.ends_with(".json")) continue;
      auto date = date_from_stem(std::string_view(name).substr(0, name.size() - 5), classe);
      if (!date) continue;
      QuestionSetFileEntry e;
      e.filename = name;
      e.filepath = shown(it->path());
      e.classe = classe;
      e.date = std::move(*date);
      // A file that cannot be read or parsed stays in the list, with the count left at its
      // default, so the user still sees that it exists.
      if (auto text = read_text_file(it->path()))
        if (auto stored = models::read_question_set_json_text(*text)) e.filledCount = models::count_filled_questions(*stored);
      entries.push_back(std::move(e));
    }
  }
  // The day comes first in the stored date, so comparing the text would put "31_01_2024" after
  // "05_03_2024"; the key is compared instead. Being stable, the sort keeps files of one date in
  // the order they were found.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return models::date_sort_key(a.date) > models::date_sort_key(b.date);
  });
  return entries;
}

// Gives the four working folders under the local data folder or the workspace root, creating those
// that are missing. A folder that cannot be created is only logged and its path is still returned,
// so the failure shows when something is written there.
DefaultPaths get_default_paths(bool use_local) {
  fs::path root = use_local ? shared::local_data_folder() : shared::workspace_root();
  fs::path inputs = root / "inputs", outputs = root / "outputs", generated = root / "generated",
           previews = root / "generated" / "previews";
  for (const fs::path& p : {inputs, outputs, generated, previews}) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) log()->warn("Impossible de creer le dossier {}: {}", shown(p), error_text(ec));
  }
  return DefaultPaths{shown(inputs), shown(outputs), shown(generated), shown(previews)};
}

// ---------------------------------------------------------------- JSON of the results

nlohmann::ordered_json to_ordered_json(const QuestionSetFileEntry& e) {
  return json::write_fields(e, [](auto& r, auto&& f) { VZ_FIELDS(f, r, filename, filepath, classe, date, filledCount); });
}

nlohmann::ordered_json to_ordered_json(const DefaultPaths& p) {
  return json::write_fields(
      p, [](auto& r, auto&& f) { VZ_FIELDS(f, r, templatesBase, questionsBase, generatedBase, previewsBase); });
}

}  // namespace vz::questions
