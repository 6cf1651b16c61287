// The evaluation question selector.
#include "core/models/evaluation_selector.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>
#include <system_error>

#include "core/json/record.hpp"
#include "core/models/class_series.hpp"
#include "core/models/month_file_cache.hpp"
#include "core/models/planning_scans.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"
#include "core/util/civil_date.hpp"
#include "core/util/log_targets.hpp"

namespace vz::models {
namespace fs = std::filesystem;

namespace {

// Keeps the last two digits only, which suits days and months: 7 gives "07".
std::string two(unsigned v) { return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)}; }
std::string iso(util::CalendarDate d) {
  return std::to_string(d.year) + "-" + two(d.month) + "-" + two(d.day);
}

// Accepts an optional sign followed by digits only, and gives nothing for a value that does not
// fit T. A minus sign counts only when allow_minus is set.
template <class T>
std::optional<T> parse_num(std::string_view s, bool allow_minus) {
  if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
    if (s.size() == 1) return std::nullopt;
  }
  bool neg = false;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  else if (allow_minus && !s.empty() && s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  // The digits are checked here because from_chars would itself accept a minus sign: "+-5" has
  // lost its plus by now and is refused on the "-".
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Reading into a wider type lets the range test below see values too large for T: "4294967296"
  // is refused for a 32-bit unsigned instead of becoming 0. A number too long even for long long
  // fails through ec.
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (neg) v = -v;
  if (v < static_cast<long long>(std::numeric_limits<T>::min()) ||
      v > static_cast<long long>(std::numeric_limits<T>::max()))
    return std::nullopt;
  return static_cast<T>(v);
}

}  // namespace

std::optional<std::size_t> evaluation_level_index(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kEvaluationLevels); ++i)
    if (kEvaluationLevels[i] == name) return i;
  return std::nullopt;
}

std::expected<void, std::string> validate_evaluation_request(const EvaluationRequest& r) {
  // Equal dates are accepted and make a window of one day.
  if (r.dateMin > r.dateMax) return std::unexpected(std::string("La date de début doit être avant la date de fin"));
  if (r.questionCount == 0) return std::unexpected(std::string("Le nombre de questions doit être supérieur à 0"));
  // Written as a negation so that a NaN, which compares false with everything, is refused too.
  if (!(r.timePerQuestion > 0)) return std::unexpected(std::string("Le temps par question doit être positif"));
  return {};
}

// Reads "15_09_2025" and "ZR_15_09_2025" alike. Only that exact prefix is removed, so
// "ZR2_15_09_2025" splits into four parts and gives no date.
std::optional<util::CalendarDate> question_set_date(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "ZR_") text.remove_prefix(3);
  std::vector<std::string_view> parts;
  // Empty parts are kept, so a doubled "_" raises the count and the text is refused below.
  for (std::size_t start = 0;;) {
    auto pos = text.find('_', start);
    parts.push_back(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  auto d = parse_num<std::uint32_t>(parts[0], false);
  auto m = parse_num<std::uint32_t>(parts[1], false);
  auto y = parse_num<std::int32_t>(parts[2], true);
  if (!d || !m || !y) return std::nullopt;
  // The month is tested before days_in_month is called, which therefore receives only 1 to 12.
  // "31_04_2025" is refused, as April has 30 days.
  if (*m < 1 || *m > 12 || *d < 1 || *d > util::days_in_month(*y, *m)) return std::nullopt;
  return util::CalendarDate{*y, *m, *d};
}

bool drawable_question(const SingleQuestion& q) { return !util::is_blank(q.enonce); }

fs::path month_database_path(const fs::path& base, std::string_view level, int year, unsigned month) {
  // The month is padded to two digits and the year is not: September 2025 of "6eme" is
  // 6eme/database/database_2025_09.json under base.
  return base / std::string(level) / "database" / ("database_" + std::to_string(year) + "_" + two(month) + ".json");
}

std::expected<std::map<std::string, QuestionSet>, SelectionError> read_month_database(const fs::path& p) {
  // The month file as every view reads it: one that does not read is left out here as there (the log
  // says why, once), so that a test draws from the series the screens list, and one bad file hides
  // no other.
  std::map<std::string, QuestionSet> out;
  auto db = month_file_records(p);
  if (!db) return out;
  for (const auto& [id, stored] : *db) {
    QuestionSetDto dto = question_set_to_dto(stored);
    // Only classe and date are moved out of dto; its questions stay whole, so the order in which
    // the arguments are evaluated does not matter.
    out.emplace(id, question_set_from_list(std::move(dto.classe), std::move(dto.date), questions_from_dtos(dto.questions)));
  }
  return out;
}

std::expected<std::map<std::string, QuestionSet>, SelectionError> QuestionSelector::load_folder_month_sets(
    std::string_view folder, int year, unsigned month) {
  std::tuple<std::string, int, unsigned> key{std::string(folder), year, month};
  {
    // The shared lock covers only the lookup and is released before the file is read, so a slow
    // read does not hold up other lookups. Two threads that miss the same key may both read the
    // file, and the later one replaces an equal entry.
    std::shared_lock lock(mutex_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  std::map<std::string, QuestionSet> content;
  // A folder name that is refused never becomes part of a path; its month counts as empty, like a
  // month without a file.
  if (is_folder_name(folder)) {
    auto path = month_database_path(base_, folder, year, month);
    std::error_code ec;
    if (fs::exists(fs::status(path, ec))) {
      auto read = read_month_database(path);
      if (!read) return std::unexpected(read.error());
      content = std::move(*read);
    }
  }
  // Empty months are stored as well, so a file created later is not seen under a key already in
  // the cache. Errors return earlier and are not stored.
  std::unique_lock lock(mutex_);
  cache_.insert_or_assign(key, content);
  return content;
}

std::expected<std::vector<QuestionSet>, SelectionError> QuestionSelector::load_question_sets_in_window(
    std::size_t level, util::CalendarDate dmin, util::CalendarDate dmax, const ClassSets& owner,
    const ClassSeries* series) {
  std::vector<QuestionSet> kept;
  // Runs parallel to kept: kept_ids[k] is the identifier of kept[k], so each push and each erase
  // must touch both.
  std::vector<std::string> kept_ids;
  std::set<std::string> ids;  // a set kept in two folders is drawn from once
  auto take_month = [&](std::string_view folder, int y, unsigned m,
                        const auto& wanted) -> std::expected<void, SelectionError> {
    auto sets = load_folder_month_sets(folder, y, m);
    if (!sets) return std::unexpected(sets.error());
    for (auto& [id, set] : *sets) {
      if (!wanted(id, set) || ids.contains(id)) continue;
      // The set's own date decides, not the month of its file. A date that cannot be read leaves
      // the set out, and both ends of the window are included.
      auto d = question_set_date(set.date);
      if (d && *d >= dmin && *d <= dmax) {
        // The identifier is recorded only once the set is kept, so a copy outside the window in
        // one folder does not block a good copy in the next.
        ids.insert(id);
        kept.push_back(set);
        kept_ids.push_back(id);
      }
    }
    return {};
  };
  // The level folder comes first, so its copy wins when an identifier is stored in two folders.
  // The level is used directly as an index and must be a valid one, as evaluation_level_index
  // gives.
  std::vector<std::string_view> folders{kEvaluationLevels[level]};
  if (series)
    for (const auto& f : series->own.folders)
      if (f != kEvaluationLevels[level]) folders.push_back(f);
  const auto own = [&](const std::string& id, const QuestionSet& set) { return owner.holds(id, set.classe); };
  for (std::string_view folder : folders) {
    int y = dmin.year;
    unsigned m = dmin.month;
    // Walks whole months, both ends included: from 20 November 2025 to 3 February 2026 it visits
    // 2025_11, 2025_12, 2026_01 and 2026_02. take_month then cuts to the exact days.
    while (y < dmax.year || (y == dmax.year && m <= dmax.month)) {
      if (auto r = take_month(folder, y, m, own); !r) return std::unexpected(r.error());
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  if (series) {
    MonthFiles files(base_);
    // The series of a session are the resolver's answer: the one the session keeps (its own, else
    // the reuse rule's source's, in the folder it found it in). The class's own series of that date
    // that no session keeps (set aside for the source's, or numbered beyond its sessions) are never
    // drawn. Every slot, whatever the calendar now says of its day: the stored series are what a
    // test draws. A series on a date with no session of the class is drawn as found.
    const auto drop = [&](const std::vector<std::string>& unused) {
      // One erase per identifier is enough because ids keeps them unique in kept, and the break
      // leaves the loop before k is used on the shortened vectors. The identifier stays in ids, so
      // no later take_month brings the set back.
      for (const auto& aside : unused)
        for (std::size_t k = 0; k < kept.size(); ++k)
          if (kept_ids[k] == aside) {
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
            kept_ids.erase(kept_ids.begin() + static_cast<std::ptrdiff_t>(k));
            break;
          }
    };
    for (const auto& session : enumerate_class_slots(series->cls, dmin, dmax)) {
      const auto fill = session_series(files, *series, session, SessionLook::Series);
      drop(fill.set_aside);
      drop(fill.extra);
      // The class's own series were already taken by the walk over the folders; only one found
      // through a reuse rule still has to be fetched.
      if (fill.fill != SeriesFill::Reused) continue;
      // Matched by identifier rather than by owner, since a reused series can bear the source
      // class's name, which owner.holds would refuse. The window and the duplicate test of
      // take_month still apply.
      const auto named = [&](const std::string& id, const QuestionSet&) { return id == fill.id; };
      if (auto r = take_month(fill.folder, session.date.year, session.date.month, named); !r)
        return std::unexpected(r.error());
    }
  }
  std::stable_sort(kept.begin(), kept.end(), [](const QuestionSet& a, const QuestionSet& b) { return a.date < b.date; });
  return kept;
}

std::expected<SelectionResult, SelectionError> QuestionSelector::select_questions(const EvaluationRequest& r,
                                                                                  util::RandomSource& rng) {
  // Checked before anything is loaded, so a refused request reads no file and draws nothing from
  // rng.
  if (auto ok = validate_evaluation_request(r); !ok) return std::unexpected(SelectionError{ok.error(), {}});
  auto loaded = load_question_sets_in_window(r.level, r.dateMin, r.dateMax, r.owner, r.series.get());
  if (!loaded)
    return std::unexpected(
        SelectionError{"Erreur de chargement des questions", loaded.error().message + ": " + loaded.error().cause});
  auto log = util::logger(log_target::kEvaluationSelector);
  log->info("Charge {} QuestionSets pour {} ({} - {})", loaded->size(), kEvaluationLevels[r.level], iso(r.dateMin),
            iso(r.dateMax));
  SelectionResult out;
  out.request = r;
  std::vector<QuestionSet> drawable;
  // Sets that would give no question are removed before the count, so that available and the
  // choice to shuffle rest on usable sets only.
  for (auto& s : *loaded)
    if (!questions_from_set(s, 0).empty()) drawable.push_back(std::move(s));
  out.available = drawable.size();
  log->info("{} series avec au moins une question tirable", out.available);
  // Shuffles only when there is a choice to make. Asking for 10 of 8 sets leaves them in the order
  // they were loaded and does not use rng.
  if (r.questionCount < out.available) rng.shuffle(drawable);
  // Sets in drawing order, questionCount of them: a set whose statements the sets taken already hold
  // (two series drawn from one template) brings nothing and the next one is taken instead, so that a
  // test gets the questions the count of the window (test_questions) says it can.
  std::set<std::string> statements;
  for (auto& s : drawable) {
    // The limit counts sets, not questions, although one set can give several;
    // draw_level_questions cuts the questions afterwards.
    if (out.sets.size() >= r.questionCount) break;
    bool fresh = false;
    // The insert stands before "|| fresh" so that it runs for each question. The other way round,
    // a fresh first question would skip recording the second, and a later set could pass as new on
    // that statement.
    for (const auto& q : questions_from_set(s, 0)) fresh = statements.insert(q.enonce).second || fresh;
    if (fresh) out.sets.push_back(std::move(s));
  }
  log->info("Selectionne {} questions sur {} demandees (disponibles: {})", out.sets.size(), r.questionCount,
            out.available);
  // Too few sets is not an error: the result still carries those found, with the warning and the
  // shortage flag set.
  if (out.sets.size() < r.questionCount) {
    out.warning = "Seulement " + std::to_string(out.sets.size()) + " questions disponibles sur " +
                  std::to_string(r.questionCount) + " demandées";
    out.shortage = true;
  }
  return out;
}

std::vector<EvalQuestionDto> questions_from_set(const QuestionSet& set, std::uint64_t first_index) {
  std::vector<EvalQuestionDto> out;
  // Only the first kQuestionsPerSet places are looked at. A blank statement there is skipped and
  // not replaced by a question further on.
  for (std::size_t i = 0; i < std::min(kQuestionsPerSet, set.questions.size()); ++i) {
    const auto& q = set.questions[i];
    if (!drawable_question(q)) continue;
    EvalQuestionDto e;
    // Counting the questions already output leaves no gap: with first_index 4 and a blank first
    // question, the second one gets 4.
    e.index = first_index + out.size();
    e.date = set.date;
    e.theme = q.theme;
    e.enonce = q.enonce;
    e.reponse = q.reponse;
    // Empty details stay absent, so the key is left out when the question is written.
    if (!q.details.empty()) e.details = q.details;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<EvalQuestionDto> test_questions(const std::vector<QuestionSet>& sets) {
  std::vector<EvalQuestionDto> out;
  // A class test never holds one question twice: series made from the same template can share a statement.
  std::set<std::string> seen;
  for (const auto& s : sets)
    for (auto& q : questions_from_set(s, out.size()))
      if (seen.insert(q.enonce).second) out.push_back(std::move(q));
  // Dropped duplicates leave holes in the numbers given above: if a set starts at 4 and its first
  // question is a repeat, the second carries 5 but stands at place 4. This pass makes index equal
  // to place again.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].index = i;
  return out;
}

WindowOffer window_offer(const std::vector<QuestionSet>& sets) {
  WindowOffer o;
  o.sets = sets.size();
  // Counted through test_questions, so a statement shared by two sets counts once, as it would in
  // the test itself.
  o.questions = test_questions(sets).size();
  for (const auto& s : sets)
    for (std::size_t i = 0; i < std::min(kQuestionsPerSet, s.questions.size()); ++i)
      if (!drawable_question(s.questions[i])) ++o.without_statement;
  return o;
}

// Looks for the cause from the widest to the narrowest: no series, no question with a statement,
// nothing selected, then simply too few. The order matters, since a window without series also has
// no questions and would otherwise get the wrong advice.
std::optional<std::string> class_test_shortfall(const WindowOffer& offer, std::uint64_t asked, std::size_t got) {
  if (got >= asked) return std::nullopt;
  auto n = [](std::uint64_t v) { return std::to_string(v); };
  if (offer.sets == 0)
    return std::string("Aucune série de la classe sur cette période : élargissez la plage de dates ou générez "
                       "(ou écrivez) d'abord des séries pour ces dates.");
  if (offer.questions == 0)
    return (offer.sets == 1 ? std::string("La série de la période n'a") : "Les " + n(offer.sets) + " séries de la période n'ont") +
           " aucune question avec un énoncé : complétez leurs énoncés dans le générateur.";
  // The window does hold questions at this point, so it is the selection that left none.
  if (got == 0) return std::string("Aucune question ne correspond à cette sélection.");
  // Here got is at least 1, so the plural test only separates one from several: 1 of 5 gives
  // "Seulement 1 question disponible sur 5 demandées".
  std::string text = "Seulement " + n(got) + " question" + (got > 1 ? "s" : "") + " disponible" + (got > 1 ? "s" : "") +
                     " sur " + n(asked) + " demandées : une évaluation prend au plus les deux premières questions de "
                     "chaque série, et la période compte " + n(offer.sets) + " série" + (offer.sets > 1 ? "s" : "") +
                     " de la classe";
  if (offer.without_statement > 0)
    text += " (" + n(offer.without_statement) + " de ces questions sans énoncé ne comptent pas)";
  text += ". Élargissez la plage de dates pour en avoir davantage.";
  return text;
}

// Loads the window as select_questions does but draws nothing. The request is not validated here;
// with the dates reversed no set can meet both bounds, so the offer is empty.
std::expected<WindowOffer, std::string> offer_in_window(const fs::path& base, const EvaluationRequest& r) {
  QuestionSelector selector(base);
  auto loaded = selector.load_question_sets_in_window(r.level, r.dateMin, r.dateMax, r.owner, r.series.get());
  if (!loaded) return std::unexpected("Erreur de selection: Erreur de chargement des questions");
  return window_offer(*loaded);
}

std::expected<std::vector<EvalQuestionDto>, std::string> draw_level_questions(const fs::path& base,
                                                                              const EvaluationRequest& r, std::size_t n,
                                                                              util::RandomSource& rng) {
  QuestionSelector selector(base);
  auto sel = selector.select_questions(r, rng);
  if (!sel) return std::unexpected("Erreur de sélection: " + sel.error().message);
  auto out = test_questions(sel->sets);
  // Sets are drawn whole, so there can be more questions than n. Five sets of two distinct
  // questions give ten; with n = 5, both questions of the first two sets and the first of the
  // third remain.
  if (out.size() > n) out.resize(n);
  return out;
}

}  // namespace vz::models
