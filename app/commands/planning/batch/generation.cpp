// Generation of a period's sessions into the class's monthly database.
#include <map>
#include <system_error>

#include "app/commands/planning/batch/batch.hpp"
#include "core/models/monthly_database.hpp"
#include "core/models/planning_scans.hpp"
#include "core/planning_engine/template_changes.hpp"
#include "core/template_creator/parser/sty_parser.hpp"
#include "core/template_creator/template_file.hpp"
#include "core/template_creator/theme_metadata.hpp"
#include "core/template_creator/version_maker.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"

namespace vz::planning_batch {

namespace fs = std::filesystem;
namespace pe = planning_engine;

namespace {

// Numbers start at 1. The questions map orders its keys as text, so "question10" comes before
// "question2"; batch_questions_from_sets parses the number back out to restore the real order.
std::string question_key(std::uint64_t n) { return "question" + std::to_string(n); }

}  // namespace

// Runs one template through resolve, read, hash, parse and draw, and stops at the first step that
// fails. Each error starts with the session's date, because the caller puts the errors of many
// sessions in one list.
Result<models::SingleQuestionDto> draw_session_question(std::string_view template_id,
                                                        const std::optional<fs::path>& templates_folder,
                                                        std::string_view date_text, std::uint64_t version_offset,
                                                        std::string* text_hash) {
  const std::string date(date_text), id(template_id);
  auto path = models::resolve_template_path(template_id, templates_folder);
  if (!path) return std::unexpected(date + ": Template introuvable: " + id);
  auto text = util::read_regular_file(*path);
  if (!text) return std::unexpected(date + ": Erreur parsing " + id + ": " + text.error());
  // The hash is taken from the same text that is parsed just below, so it describes exactly what
  // the question was drawn from. It is set even if parsing or drawing then fails, so a caller
  // should use it only on success.
  if (text_hash) *text_hash = pe::template_text_hash(*text);
  auto tpl = template_creator::parse_sty_template(*text);
  if (!tpl) return std::unexpected(date + ": Erreur parsing " + id + ": Erreur de parsing du fichier: " + tpl.error());
  // Overrides whatever count the template file asks for: a session needs one version, and
  // version_offset selects which one.
  tpl->version_count = 1;
  auto drawn = template_creator::make_one_version(*tpl, version_offset);
  if (!drawn) return std::unexpected(date + ": Erreur génération " + id + ": " + drawn.error());
  if (drawn->versions.empty()) return std::unexpected(date + ": Aucune version générée pour " + id);
  // The "template:" prefix stored with the id is what question_template_refs looks for; it cuts
  // those nine characters to get the path back, so both places must change together.
  const auto& v = drawn->versions.front();
  // A metadata block in the theme section is stored as the theme's name, the text every reader shows.
  return models::SingleQuestionDto{template_creator::theme_name(tpl->theme), v.statement_block, v.answer_line, v.details_block, "template:" + id, id};
}

// Files one series under set_id in the database of its month, creating the level's folder if
// needed. An entry already stored under that id is replaced, which is how a forced generation
// overwrites a series.
Result<void> store_session_set(const fs::path& base, const models::ClassConfig& cls, const models::QuestionSetJson& set,
                               const std::string& set_id, const SessionDate& date) {
  const std::string date_text = models::format_session_date(date);
  auto folder = models::level_folder(base, cls.level);
  if (!folder) return std::unexpected(date_text + ": Impossible de créer le dossier database: Chemin invalide : traversée de répertoire interdite");
  std::error_code ec;
  fs::create_directories(*folder / "database", ec);
  if (ec) return std::unexpected(date_text + ": Impossible de créer le dossier database: " + ec.message());
  auto month = models::canonical_series_month(date_text);
  if (!month) return std::unexpected(date_text + ": " + month.error());
  const fs::path file = models::monthly_database_path(*folder, *month);
  // The lambda changes a single entry of the month's map it is handed; the month's other sessions
  // are not touched here.
  auto written = models::update_monthly_database(file, [&](models::MonthlyDatabase& db) -> Result<std::string> {
    db[set_id] = set;
    return set_id;
  });
  if (!written) return std::unexpected(date_text + ": " + written.error());
  return {};
}

// Problems with the request itself (lookup, dates, plan) are returned as an error. Problems with
// one session go into result.errors and the loop carries on, so a result can hold both created
// sessions and errors. A disabled or empty period is a normal result with zero sessions.
Result<BatchGenerationResult> generate_progression_batch(const GenerationRequest& rq, const EventSink& emit) {
  auto looked = lookup_class_period(rq.generated_base, rq.class_id, rq.period_index);
  if (!looked) return std::unexpected(looked.error());
  const ClassPeriodLookup& p = *looked;
  if (!p.period.enabled) return BatchGenerationResult{0, {"Période désactivée"}};
  if (p.period.template_ids.empty()) return BatchGenerationResult{0, {"Aucun template assigné à cette période"}};
  auto start = models::parse_session_date_or_err(p.period.start);
  if (!start) return std::unexpected(start.error());
  auto end = models::parse_session_date_or_err(p.period.end);
  if (!end) return std::unexpected(end.error());

  SessionDate first = *start, last = *end;
  // A range that does not hold exactly two dates is ignored, and the whole period is used.
  if (rq.date_range && rq.date_range->size() == 2) {
    auto a = models::parse_session_date((*rq.date_range)[0]);
    if (!a) return std::unexpected("Format de date invalide pour date_range start: " + (*rq.date_range)[0]);
    auto b = models::parse_session_date((*rq.date_range)[1]);
    if (!b) return std::unexpected("Format de date invalide pour date_range end: " + (*rq.date_range)[1]);
    // The span is the overlap of period and range: a period from 1 September to 20 December with a
    // range from 1 December to 31 January gives 1 to 20 December. Without overlap, first ends up
    // after last and the work list stays empty.
    first = std::max(first, *a);
    last = std::min(last, *b);
  }

  std::optional<fs::path> templates;
  if (rq.templates_folder) templates = fs::path(*rq.templates_folder);
  const models::SimulationParamsDto params = p.params(rq.params);
  BatchGenerationResult result;
  // A template that cannot be read (its file or its sections) is left out of the draw and named; the
  // period's other templates are drawn as if it were not in it.
  ClassPeriodLookup readable = p;
  // The predicate also fills leftOut as it drops an id. It works on the copy, so p keeps the
  // period's full list.
  std::erase_if(readable.period.template_ids, [&](const std::string& id) {
    auto path = models::resolve_template_path(id, templates);
    if (!path) return false;  // a missing template is said session by session, as before
    auto read = template_creator::read_sty_template(*path);
    if (read) return false;
    result.leftOut.push_back({id, read.error().reason()});
    return true;
  });
  if (readable.period.template_ids.empty()) {
    result.message = "0 session générée : aucun template de la période ne peut être lu.";
    return result;
  }
  // No date range is passed: the plan covers the whole period, which the position lookup below
  // relies on.
  auto plan = plan_period(readable, rq.period_index, templates, params);
  if (!plan) return std::unexpected(plan.error());

  // The work list: the sessions not filled yet, or with `force` every session of the span whose
  // series is the class's own. A session a reuse rule fills is the source class's: never written
  // here. A series written by hand is kept unless the call says to replace it.
  std::vector<std::pair<SessionDate, std::uint32_t>> work;
  if (first <= last) {
    const models::ClassSeries series = p.series();
    models::MonthFiles files(p.base);
    for (const auto& f : models::class_session_fills(files, series, first, last)) {
      if (f.fill == models::SeriesFill::Reused) continue;
      if (f.fill == models::SeriesFill::Own) {
        // Without force, a session with its own series is skipped before its origin is looked at,
        // so replace_hand_written acts only together with force, and keptHandWritten stays 0
        // otherwise.
        if (!rq.force) continue;
        if (models::series_origin(*f.set) == models::SeriesOrigin::Hand && !rq.replace_hand_written) {
          ++result.keptHandWritten;
          continue;
        }
      }
      // The ordinal is part of the key because a date alone would not tell two sessions of the
      // same day apart.
      work.emplace_back(f.date, f.ordinal);
    }
  }
  // A session's place in the whole period: its plan entry and its version offset, the same however
  // the span was narrowed.
  std::map<std::pair<SessionDate, std::uint32_t>, std::size_t> position;
  for (std::size_t i = 0; i < plan->sessions.size(); ++i)
    position.emplace(std::pair{plan->sessions[i].date, plan->sessions[i].ordinal}, i);

  const std::uint64_t k = pe::templates_per_session(params);
  const std::string classe = set_class_name(p.class_id, p.cls);
  for (const auto& pair : work) {
    const std::string date_text = models::format_session_date(pair.first);
    auto at = position.find(pair);
    if (at == position.end() || plan->sessions[at->second].template_ids.empty()) {
      result.errors.push_back("Aucun template sélectionné pour " + date_text);
      continue;
    }
    const PlannedSession& planned = plan->sessions[at->second];
    // The last member starts as an empty map rather than as no value, because drawn_from is
    // dereferenced below for each question drawn.
    models::QuestionSetJson set{classe, date_text, {}, std::string(models::kOriginBatch), std::map<std::string, std::string>{}};
    std::uint64_t counter = 0;
    for (const auto& id : planned.template_ids) {
      if (counter >= k) break;
      ++counter;
      std::string hash;
      // The offset is the session's index in the plan: the seventh session draws with offset 6,
      // even when it is the only one being generated.
      auto q = draw_session_question(id, templates, date_text, at->second, &hash);
      if (!q) {
        result.errors.push_back(q.error());
        // A failed draw still takes its slot, left blank, so the questions after it keep their
        // numbers. Its hash is not recorded.
        set.questions[question_key(counter)] = models::SingleQuestionDto{};
      } else {
        set.questions[question_key(counter)] = std::move(*q);
        (*set.drawn_from)[id] = std::move(hash);
      }
    }
    // Pads the set to k questions: with k at 4 and two planned templates, question3 and question4
    // are stored blank.
    for (std::uint64_t n = counter + 1; n <= k; ++n) set.questions[question_key(n)] = models::SingleQuestionDto{};
    // Leaving before the store means that, under force, a session whose draws failed keeps the
    // series it already had.
    if (!models::is_filled_series(set)) {
      result.errors.push_back(date_text + ": Aucune question générée avec succès");
      continue;
    }
    // Each session is written as soon as it is drawn, so a later failure does not undo the earlier
    // ones.
    auto stored = store_session_set(p.base, p.cls, set, planned.set_id, pair.first);
    if (!stored) {
      result.errors.push_back(stored.error());
      continue;
    }
    ++result.sessionsCreated;
  }

  if (result.sessionsCreated == 0) {
    // Nothing done is said as such, with the reason.
    const std::size_t missing = rq.force || (first == *start && last == *end)
                                    ? work.size()
                                    : models::pending_class_sessions(p.series(), p.base, *start, *end).size();
    // The order of the tests picks the reason. If the narrowed span has nothing to do but three
    // sessions of the full period are still pending, work is empty and missing is 3, so the
    // message blames the chosen dates.
    if (!work.empty())
      result.message = "0 session générée : aucune des " + std::to_string(work.size()) +
                       " session(s) à générer n'a pu l'être (voir les erreurs).";
    else if (missing > 0)
      result.message = "0 session générée : les " + std::to_string(missing) +
                       " session(s) manquante(s) de la période sont hors des dates choisies (séances passées ?).";
    else
      result.message = std::string("0 session générée : toutes les sessions de la période ont déjà leur série.");
  }
  if (result.sessionsCreated > 0) {
    if (emit) {
      // The series are already on disk, so an exception from the observer must not turn the result
      // into a failure.
      try {
        emit("database-changed", nlohmann::json{{"class_id", p.class_id},
                                                {"period_index", rq.period_index},
                                                {"sessions_created", result.sessionsCreated}});
      } catch (...) {
      }
    }
    // Scans the database again over the full period, so the analysis also counts series stored by
    // earlier runs. Failing to store the analysis does not change the returned result.
    auto stored = pe::sessions_from_dated_ids(models::scan_class_database(p.base, p.series(), *start, *end));
    auto analysis = pe::build_period_analysis(p.class_id, rq.period_index, p.period.label, *start, *end, stored,
                                              plan->themes, params);
    (void)pe::store_retention_document(p.base, p.cls.level, p.class_id, rq.period_index, analysis);
  }
  return result;
}

// Uses the same lookup, plan and analysis as the generation, but draws no question and stores no
// series. The period's enabled flag is not consulted, so a disabled period can be simulated.
Result<PeriodRetentionAnalysis> simulate_progression_batch(std::string_view generated_base, std::string_view class_id,
                                                           std::uint64_t period_index,
                                                           const std::optional<models::SimulationParamsDto>& params,
                                                           const std::optional<std::string>& templates_folder) {
  auto looked = lookup_class_period(generated_base, class_id, period_index);
  if (!looked) return std::unexpected(looked.error());
  if (looked->period.template_ids.empty()) return std::unexpected(std::string("Aucun template assigné à cette période"));
  std::optional<fs::path> templates;
  if (templates_folder) templates = fs::path(*templates_folder);
  const models::SimulationParamsDto ps = looked->params(params);
  auto plan = plan_period(*looked, period_index, templates, ps);
  if (!plan) return std::unexpected(plan.error());
  // The planned sessions stand in for the stored ones, which lets the generation and the
  // simulation share one analysis function.
  return pe::build_period_analysis(looked->class_id, period_index, looked->period.label, plan->start, plan->end,
                                   as_stored_sessions(plan->sessions), plan->themes, ps);
}

// The ordered JSON type keeps keys in insertion order, so the text starts with sessionsCreated.
// The optional keys appear only when they have something to say.
std::string compact_text(const BatchGenerationResult& r) {
  nlohmann::ordered_json j;
  j["sessionsCreated"] = r.sessionsCreated;
  j["errors"] = r.errors;
  if (r.message) j["message"] = *r.message;
  if (r.keptHandWritten > 0) j["keptHandWritten"] = r.keptHandWritten;
  if (!r.leftOut.empty()) {
    j["leftOut"] = nlohmann::ordered_json::array();
    for (const auto& l : r.leftOut) j["leftOut"].push_back({{"path", l.path}, {"reason", l.reason}});
  }
  return j.dump();
}

// Same fields and same conditions as compact_text, but this JSON type sorts its keys. A field
// added to one must be added to the other.
nlohmann::json to_json_value(const BatchGenerationResult& r) {
  nlohmann::json j{{"sessionsCreated", r.sessionsCreated}, {"errors", r.errors}};
  if (r.message) j["message"] = *r.message;
  if (r.keptHandWritten > 0) j["keptHandWritten"] = r.keptHandWritten;
  if (!r.leftOut.empty()) {
    j["leftOut"] = nlohmann::json::array();
    for (const auto& l : r.leftOut) j["leftOut"].push_back({{"path", l.path}, {"reason", l.reason}});
  }
  return j;
}

}  // namespace vz::planning_batch
