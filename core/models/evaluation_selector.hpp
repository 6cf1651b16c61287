#pragma once
// Drawing evaluation questions from the monthly question databases of one level:
// base/<level>/database/database_YYYY_MM.json, sets dated within a window, picked at random when more
// are available than asked for; each set gives its first two questions.
//
// Which questions a class test may draw is one rule (drawable_question): a question with a statement.
// Its answer, details and theme are taken when present: a series written by hand in the generator,
// whose details (or theme) were left empty, gives its questions like any other. The count of the
// creation dialog (test_questions over the window), the preview and the creation all follow it, and
// class_test_shortfall says in French why a window gives fewer questions than asked (or none).
//
//   vz::util::SeededRandom rng(7);                     // tests; the commands use thread_random()
//   auto qs = vz::models::draw_level_questions(base, request, 6, rng);   // at most 6 EvalQuestionDto
//
// The month files are read as every view reads them (read_monthly_database, through the month-file
// cache): a file that does not read is left out, as the views leave it out. A draw passes over a set
// whose statements the sets taken before hold and takes the next one, so that it gives what
// test_questions counts over the window.
//
// The selector's month cache is guarded by a reader-writer lock: one selector may serve several threads.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/models/class_sets.hpp"
#include "core/models/evaluation.hpp"
#include "core/models/question_set.hpp"
#include "core/util/levels.hpp"
#include "core/util/civil_date.hpp"
#include "core/util/random.hpp"

namespace vz::models {

inline constexpr const auto& kEvaluationLevels = util::kStandardLevels;
// Index into kEvaluationLevels of a level folder name, or none.
std::optional<std::size_t> evaluation_level_index(std::string_view name);

struct EvaluationRequest {
  std::uint64_t questionCount = 0;
  util::CalendarDate dateMin{};
  util::CalendarDate dateMax{};
  float timePerQuestion = 1.66f;
  std::size_t level = 0;  // index into kEvaluationLevels
  // The series drawn from: the class's own (the classes of a level share its databases).
  ClassSets owner = ClassSets::whole_level();
  // A class of the planning: also its series in its other folders and those its reuse rules give it.
  std::shared_ptr<const ClassSeries> series;
};

struct SelectionError {
  std::string message;
  std::string cause;  // loading failures: path and system or reader error
};

struct SelectionResult {
  std::vector<QuestionSet> sets;
  std::optional<std::string> warning;
  EvaluationRequest request;
  std::size_t available = 0;
  bool shortage = false;
};

// "La date de debut doit etre avant la date de fin", "Le nombre de questions doit etre superieur a 0",
// "Le temps par question doit etre positif" (first failing check).
std::expected<void, std::string> validate_evaluation_request(const EvaluationRequest& r);
// "DD_MM_YYYY" with an optional leading "ZR_"; none unless an existing date.
std::optional<util::CalendarDate> question_set_date(std::string_view text);
// A question a class test may draw: its statement is not blank (white space alone is no statement).
bool drawable_question(const SingleQuestion& q);
// How many of a set's questions a class test takes at most: its first two.
inline constexpr std::size_t kQuestionsPerSet = 2;
std::filesystem::path month_database_path(const std::filesystem::path& base, std::string_view level, int year,
                                          unsigned month);
std::expected<std::map<std::string, QuestionSet>, SelectionError> read_month_database(const std::filesystem::path& p);

class QuestionSelector {
 public:
  explicit QuestionSelector(std::filesystem::path base) : base_(std::move(base)) {}
  // The sets of one month database of any folder of the base (a level folder, a class's older
  // folder, a reuse rule's source).
  std::expected<std::map<std::string, QuestionSet>, SelectionError> load_folder_month_sets(std::string_view folder,
                                                                                            int year, unsigned month);
  // The owner's sets dated within [dateMin, dateMax], in byte order of their date texts (stable).
  // With the class's series: also its sets in its other folders; on a date with sessions of the
  // class, the series each session keeps (models::session_series: its own, else the reuse rule's
  // source's) and none of the class's other series of that date (set aside, or a further "ZR2_").
  std::expected<std::vector<QuestionSet>, SelectionError> load_question_sets_in_window(std::size_t level,
                                                                                      util::CalendarDate dmin,
                                                                                      util::CalendarDate dmax,
                                                                                      const ClassSets& owner,
                                                                                      const ClassSeries* series = nullptr);
  std::expected<SelectionResult, SelectionError> select_questions(const EvaluationRequest& r,
                                                                  util::RandomSource& rng);

 private:
  std::filesystem::path base_;
  std::shared_mutex mutex_;
  std::map<std::tuple<std::string, int, unsigned>, std::map<std::string, QuestionSet>> cache_;
};

// The drawable questions among the first two of a set, indices from `first_index`; a set that gives
// none is never selected.
std::vector<EvalQuestionDto> questions_from_set(const QuestionSet& set, std::uint64_t first_index);
// Every question a test can draw from these sets, in their order: questions_from_set of each, a
// statement given once (two series of one template may share one), indices 0, 1, 2...
std::vector<EvalQuestionDto> test_questions(const std::vector<QuestionSet>& sets);

// What a window offers a class test, and why it gives fewer questions than asked.
struct WindowOffer {
  std::size_t sets = 0;       // the class's sets in the window
  std::size_t questions = 0;  // test_questions(sets).size()
  std::size_t without_statement = 0;  // questions among the first two of the sets that have no statement
};
WindowOffer window_offer(const std::vector<QuestionSet>& sets);
// None when `got` reaches `asked`. Otherwise a French text for the screen: no series in the window,
// series without any statement, or "Seulement N questions disponibles sur M demandées" with the reason
// (two questions at most per series, statements left empty, statements repeated).
std::optional<std::string> class_test_shortfall(const WindowOffer& offer, std::uint64_t asked, std::size_t got);
// "Erreur de selection: " + message on failure.
std::expected<WindowOffer, std::string> offer_in_window(const std::filesystem::path& base, const EvaluationRequest& r);
// "Erreur de selection: " + message on failure.
std::expected<std::vector<EvalQuestionDto>, std::string> draw_level_questions(const std::filesystem::path& base,
                                                                              const EvaluationRequest& r,
                                                                              std::size_t n,
                                                                              util::RandomSource& rng);

}  // namespace vz::models
