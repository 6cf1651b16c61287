// Editing the question list of an evaluation: replacing (by hand or automatically), exchanging,
// listing the replacement candidates, and the annotation of question lists.
#include <map>
#include <set>

#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/shared/class_folders.hpp"
#include "core/json/writer.hpp"
#include "core/util/dd_mm_yyyy.hpp"
#include "core/util/path_check.hpp"
#include "core/util/utf8.hpp"

namespace vz::evaluation {
namespace fs = std::filesystem;

namespace {

// Edits and reads the question list of a stored evaluation. The editing functions pass a lambda to
// update_evaluation; each lambda checks its input before touching the evaluation, so an error
// leaves that object as it was, and questions and per-question results are changed together
// because they correspond by position. Automatic replacement and the list of available
// replacements share load_replacement_candidates, which draws on the evaluation's own date window,
// and both drop statements already in the evaluation. annotate_eval_questions then fills display
// fields from the monthly databases and the compiled session PDFs.
std::string count_text(std::size_t n) { return json::number_text(static_cast<std::uint64_t>(n)); }

// Valid positions run from 0 to size - 1: with 5 questions, 4 passes and 5 is refused. An empty
// list refuses every index.
std::expected<void, std::string> check_index(const EvaluationDto& ev, std::size_t i) {
  if (i >= ev.questions.size())
    return std::unexpected("Index de question hors limites: " + count_text(i) + ", total=" +
                           count_text(ev.questions.size()));
  return {};
}

// The results entered belong to the question they were entered for: a new question at `i` starts
// without results (nothing succeeded, failed or partly succeeded yet).
void clear_result(EvaluationDto& ev, std::size_t i) {
  // The result list may be absent or shorter than the question list; then there is nothing to
  // reset and no entry is created.
  if (!ev.results || i >= ev.results->perQuestion.size()) return;
  ev.results->perQuestion[i] = EvalQuestionResultDto{i, 0, 0, 0};
}

// Statements are kept exactly as written, without trimming, so two texts that differ by one
// trailing space count as different here. database_statements below trims instead.
std::set<std::string> statements_of(const std::vector<EvalQuestionDto>& qs) {
  std::set<std::string> out;
  for (const auto& q : qs) out.insert(q.enonce);
  return out;
}

// The statements of every question of the class's series in the folder's monthly databases,
// trimmed, non-empty.
std::set<std::string, std::less<>> database_statements(const fs::path& dir, const models::ClassSets& owner) {
  std::set<std::string, std::less<>> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A folder that is missing or cannot be opened gives an empty set, not an error.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    const std::string stem = p.stem().string();
    // The underscore is part of the test: "database_x.json" is read, while "database.json", whose
    // stem has 8 characters, is passed over.
    if (p.extension() != ".json" || stem.size() <= 8 || !stem.starts_with("database_")) continue;
    auto sets = models::read_month_database(p);
    // A month that cannot be read is skipped, so its statements are simply not counted as
    // assigned.
    if (!sets) continue;
    for (const auto& [id, set] : *sets) {
      // One database can hold series of several classes; only those the owner accepts contribute.
      if (!owner.holds(id, set.classe)) continue;
      for (const auto& q : set.questions)
        if (auto t = util::trim_ws(q.enonce); !t.empty()) out.emplace(t);
    }
  }
  return out;
}

// The compiled session PDF of a question's date text: base/folder/pdf/<year>/<month>, a two-digit
// year read as 20YY, named after one of the class's names (else the folder's). Parts that are not
// plain folder names find nothing.
std::optional<std::string> session_pdf(const fs::path& base, std::string_view folder, const std::string& date,
                                       const std::vector<std::string>& names) {
  // Splits on every underscore and keeps empty parts: "05_09_24" gives "05", "09", "24", and an
  // empty date gives one empty part, which the count of three below rejects.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto pos = date.find('_', start);
    parts.emplace_back(date.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  // For "05_09_24" the search goes to pdf/2024/09, while the date itself is passed on unexpanded
  // to the file search.
  std::string year = parts[2].size() == 2 ? "20" + parts[2] : parts[2];
  const std::string& month = parts[1];
  // Year and month come from stored text and become path components, so they are checked before
  // the path is joined.
  if (!util::is_safe_name(year) || !util::is_safe_name(month)) return std::nullopt;
  const fs::path pdfs = base / std::string(folder) / "pdf" / year / month;
  // Names are tried in the owner's order and the first match is returned, so the folder name is
  // used only when none of them matches.
  for (const auto& name : names)
    if (auto found = shared::find_generated_pdf(pdfs, date, name)) return util::path_display(*found);
  if (auto found = shared::find_generated_pdf(pdfs, date, folder)) return util::path_display(*found);
  return std::nullopt;
}

}  // namespace

// Overwrites alreadyAssigned and sourcePdfPath of each question in place and reports no error:
// whatever cannot be found becomes false or empty.
void annotate_eval_questions(const fs::path& base, std::string_view evaluation_folder, std::string_view classe,
                             std::vector<EvalQuestionDto>& questions) {
  // The series live in the class's level folder (a class test of "6e-a" is kept in its own folder).
  auto where = models::class_test_level({base}, classe, std::string(evaluation_folder));
  // When the class cannot be placed, the evaluation's own folder is used, with the whole level as
  // owner.
  const std::string folder = where ? where->level : std::string(evaluation_folder);
  const models::ClassSets owner = where ? where->owner : models::ClassSets::whole_level();
  // A folder name read from a file may not lead elsewhere: such a folder holds nothing.
  const bool usable = models::check_evaluation_folder(folder).has_value();
  // The databases are read once, before the loop, rather than once per question.
  const auto used = usable ? database_statements(base / folder / "database", owner)
                           : std::set<std::string, std::less<>>{};
  // Caches the PDF lookup by date text. Empty answers are stored too, so ten questions sharing a
  // date without a PDF cost one search.
  std::map<std::string, std::optional<std::string>> pdfs;
  for (auto& q : questions) {
    // Trimmed because the set holds trimmed statements; otherwise stray outer spaces would hide a
    // match.
    q.alreadyAssigned = used.contains(util::trim_ws(q.enonce));
    auto it = pdfs.find(q.date);
    if (it == pdfs.end())
      it = pdfs.emplace(q.date, usable ? session_pdf(base, folder, q.date, owner.names()) : std::nullopt).first;
    q.sourcePdfPath = it->second;
  }
}

// Gathers the questions of the series lying in the evaluation's date window, for the class that
// owns them. Nothing is filtered here: statements already in the evaluation are still included,
// and callers must remove them. Bad dates, an unplaced class or a failed load end the call with an
// error.
std::expected<std::vector<EvalQuestionDto>, std::string> load_replacement_candidates(const fs::path& base,
                                                                                      const EvaluationDto& ev) {
  auto dmin = util::parse_dd_mm_yyyy(ev.dateMin);
  if (!dmin) return std::unexpected(dmin.error());
  auto dmax = util::parse_dd_mm_yyyy(ev.dateMax);
  if (!dmax) return std::unexpected(dmax.error());
  auto level = models::class_test_level({base}, ev.classe, ev.level);
  if (!level) return std::unexpected(level.error());
  auto index = models::evaluation_level_index(level->level);
  if (!index) return std::unexpected(models::unknown_class_level_text(ev.classe));
  models::QuestionSelector selector(base);
  auto sets = selector.load_question_sets_in_window(*index, *dmin, *dmax, level->owner, level->series.get());
  if (!sets) return std::unexpected("Erreur de chargement: " + sets.error().message);
  std::vector<EvalQuestionDto> out;
  for (const auto& s : *sets) {
    // The number gathered so far goes along with each set: if the first yields 3 questions, the
    // second call receives 3.
    auto qs = models::questions_from_set(s, out.size());
    out.insert(out.end(), qs.begin(), qs.end());
  }
  return out;
}

std::expected<EvaluationDto, std::string> replace_evaluation_question(const std::string& generated_base,
                                                                      const std::string& eval_id,
                                                                      const std::optional<std::string>& classe,
                                                                      const std::optional<std::string>& level,
                                                                      std::size_t question_index,
                                                                      EvalQuestionDto new_question) {
  return update_evaluation(generated_base, level, classe, eval_id,
                           [&](EvaluationDto& ev) -> std::expected<void, std::string> {
                             if (auto ok = check_index(ev, question_index); !ok) return ok;
                             // The position wins over whatever index the caller's question
                             // carried, keeping index equal to the place in the list.
                             new_question.index = question_index;
                             ev.questions[question_index] = std::move(new_question);
                             clear_result(ev, question_index);
                             return {};
                           });
}

// Exchanges two questions rather than shifting those between them: A, B, C, D with from 0 and to 2
// becomes C, B, A, D. Equal valid positions succeed without a change.
std::expected<EvaluationDto, std::string> reorder_evaluation_questions(const std::string& generated_base,
                                                                       const std::string& eval_id,
                                                                       const std::optional<std::string>& classe,
                                                                       const std::optional<std::string>& level,
                                                                       std::size_t from_index, std::size_t to_index) {
  return update_evaluation(generated_base, level, classe, eval_id,
                           [&](EvaluationDto& ev) -> std::expected<void, std::string> {
                             const std::size_t n = ev.questions.size();
                             if (from_index >= n || to_index >= n)
                               return std::unexpected("Indices hors limites: from=" + count_text(from_index) +
                                                      ", to=" + count_text(to_index) + ", total=" + count_text(n));
                             if (from_index != to_index) {
                               std::swap(ev.questions[from_index], ev.questions[to_index]);
                               // The swap carries the old index values along, so the whole list is
                               // renumbered to match its positions.
                               for (std::size_t i = 0; i < n; ++i) ev.questions[i].index = i;
                               // Each result moves with its question.
                               if (ev.results) {
                                 auto& per = ev.results->perQuestion;
                                 // Both entries must exist for an exchange; a result list too
                                 // short for either position is left untouched.
                                 if (from_index < per.size() && to_index < per.size()) {
                                   std::swap(per[from_index], per[to_index]);
                                   // After the swap each entry still holds its former position, so
                                   // the two are rewritten.
                                   per[from_index].index = from_index;
                                   per[to_index].index = to_index;
                                 }
                               }
                             }
                             return {};
                           });
}

std::expected<EvaluationDto, std::string> auto_replace_evaluation_question(const std::string& generated_base,
                                                                           const std::string& eval_id,
                                                                           const std::optional<std::string>& classe,
                                                                           const std::optional<std::string>& level,
                                                                           std::size_t question_index,
                                                                           bool same_theme) {
  // Checked here because the lambda needs a path to load candidates, while update_evaluation takes
  // the raw text.
  std::expected<fs::path, std::string> base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected(base.error());
  return update_evaluation(
      generated_base, level, classe, eval_id, [&](EvaluationDto& ev) -> std::expected<void, std::string> {
        if (auto ok = check_index(ev, question_index); !ok) return ok;
        const std::string theme = ev.questions[question_index].theme;
        // Includes the question being replaced, so it cannot be chosen as its own replacement.
        const auto taken = statements_of(ev.questions);
        auto candidates = load_replacement_candidates(*base, ev);
        if (!candidates) return std::unexpected(candidates.error());
        for (auto& c : *candidates) {
          // Keeps a candidate when its theme matches and same_theme is true, or when it differs
          // and same_theme is false. The first one that fits is taken, in loading order, with no
          // random draw.
          if (taken.contains(c.enonce) || (c.theme == theme) != same_theme) continue;
          c.index = question_index;
          ev.questions[question_index] = std::move(c);
          clear_result(ev, question_index);
          return {};
        }
        return std::unexpected(std::string("Aucune question de remplacement disponible (") +
                               (same_theme ? "même thème" : "thème différent") + ") pour le thème '" + theme + "'");
      });
}

// Returns each candidate whose statement is not yet in the evaluation, annotated for display. The
// opened evaluation serves as input and is not changed.
std::expected<std::vector<EvalQuestionDto>, std::string> get_available_replacement_questions(
    const std::string& generated_base, const std::string& eval_id, const std::optional<std::string>& classe,
    const std::optional<std::string>& level) {
  auto opened = open_evaluation(generated_base, level, classe, eval_id);
  if (!opened) return std::unexpected(opened.error());
  const auto taken = statements_of(opened->evaluation.questions);
  auto candidates = load_replacement_candidates(opened->base, opened->evaluation);
  if (!candidates) return std::unexpected(candidates.error());
  std::vector<EvalQuestionDto> out;
  for (auto& c : *candidates)
    if (!taken.contains(c.enonce)) out.push_back(std::move(c));
  // Filtering leaves gaps: if candidates 0, 1, 2 lose 1, the remaining two become 0 and 1. These
  // are positions in the returned list, not in the evaluation.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].index = i;
  set_question_source(out, "recent_zr", true);
  // The folder where the evaluation was found takes precedence; its stored level serves only when
  // that folder is empty.
  const std::string& folder = opened->found.folder.empty() ? opened->evaluation.level : opened->found.folder;
  // Done after filtering, so no PDF is searched for a dropped candidate.
  annotate_eval_questions(opened->base, folder, opened->evaluation.classe, out);
  return out;
}

}  // namespace vz::evaluation
