#pragma once
// The evaluation commands: reading, listing, deleting and copying stored evaluations, recording the
// results of a sitting and finding the compiled answer sheet. Every operation is synchronous, checks
// `generated_base` with validate_path_string first (its error text is the answer) and reaches the files
// only through core/models/evaluation_store. Error texts are the user's French texts.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/latex/compile_result.hpp"
#include "core/models/evaluation.hpp"
#include "core/models/evaluation_selector.hpp"
#include "core/models/evaluation_store.hpp"
#include "core/util/random.hpp"
#include "core/util/levels.hpp"

namespace vz::evaluation {

using models::EvalQuestionDto;
using models::EvalQuestionResultDto;
using models::EvaluationDto;
using models::EvaluationSummaryDto;

// ---- reading.cpp
// The stored evaluation (found by locate_evaluation: classe, else level, else the fifteen levels).
std::expected<EvaluationDto, std::string> get_evaluation(const std::string& generated_base,
                                                         const std::optional<std::string>& level,
                                                         const std::optional<std::string>& classe,
                                                         const std::string& eval_id);
// Newest first.
std::expected<std::vector<EvaluationSummaryDto>, std::string> list_evaluations(
    const std::string& generated_base, const std::optional<std::string>& level,
    const std::optional<std::string>& classe);

// ---- deletion.cpp
// Removes the evaluation file ("Impossible de supprimer l'evaluation: <system>"); answer sheets stay.
std::expected<void, std::string> delete_evaluation(const std::string& generated_base,
                                                   const std::optional<std::string>& level,
                                                   const std::optional<std::string>& classe,
                                                   const std::string& eval_id);

// ---- duplication.cpp
struct DuplicateEvaluationResult {
  std::string id;
  std::string classe;
  std::string level;
  std::uint64_t questionCount = 0;
};
nlohmann::ordered_json to_json(const DuplicateEvaluationResult& r);  // keys in this order
// A draft copy for `target_classe` ("EVAL_" + date + "_" + class + "_" + HHMMSS), in the folder
// normalize_level(target_classe); never replaces another evaluation (a "_2"... suffix is added).
std::expected<DuplicateEvaluationResult, std::string> duplicate_evaluation(
    const std::string& generated_base, const std::string& eval_id, const std::optional<std::string>& source_classe,
    const std::optional<std::string>& source_level, const std::string& target_classe);

// ---- results.cpp
// "Nombre de resultats (N) ne correspond pas au nombre de questions (M)" when the entries differ from
// the stored questionCount, models::check_sitting_counts's reason when the answers of one question add
// up to more than the participants (nothing written in either case); else stores the results, status
// "results_entered".
std::expected<EvaluationDto, std::string> save_evaluation_results(const std::string& generated_base,
                                                                  const std::optional<std::string>& level,
                                                                  const std::optional<std::string>& classe,
                                                                  const std::string& eval_id,
                                                                  std::uint32_t participants,
                                                                  std::vector<EvalQuestionResultDto> per_question);

// ---- pdf_path.cpp
// <level>/evaluations/pdf/<stem>.pdf, then the fifteen level folders; null when none exists.
// "eval_id invalide" when the identifier has no letter, digit or "_".
std::expected<std::optional<std::string>, std::string> get_evaluation_pdf_path(const std::string& generated_base,
                                                                              const std::optional<std::string>& level,
                                                                              const std::string& eval_id);
// The sheet as "Sujet de l'évaluation" shows it: its path (as get_evaluation_pdf_path finds it, null
// when none) and whether it is outdated: compiled before a question of the test was replaced, moved
// or edited (models::pdf_outdated). A sheet without a record (compiled before records were kept)
// is current.
struct EvaluationPdfState {
  std::optional<std::string> path;
  bool outdated = false;
};
nlohmann::ordered_json to_json(const EvaluationPdfState& s);  // {"path", "outdated"}
std::expected<EvaluationPdfState, std::string> get_evaluation_pdf_state(const std::string& generated_base,
                                                                        const std::optional<std::string>& level,
                                                                        const std::optional<std::string>& classe,
                                                                        const std::string& eval_id);

// ---- editing.cpp: the common start and the read-change-write of the editing commands
struct OpenedEvaluation {
  std::filesystem::path base;  // checked
  models::LocatedEvaluation found;
  EvaluationDto evaluation;
};
// validate_path_string, locate_evaluation, read_evaluation; their error texts unchanged.
std::expected<OpenedEvaluation, std::string> open_evaluation(const std::string& generated_base,
                                                             const std::optional<std::string>& level,
                                                             const std::optional<std::string>& classe,
                                                             const std::string& eval_id);
// Opens the evaluation, lets `change` edit it, writes it back whole and answers it; the file is
// locked from the read to the write and left untouched when `change` fails.
std::expected<EvaluationDto, std::string> update_evaluation(
    const std::string& generated_base, const std::optional<std::string>& level,
    const std::optional<std::string>& classe, const std::string& eval_id,
    const std::function<std::expected<void, std::string>(EvaluationDto&)>& change);

// ---- questions.cpp: editing the question list
// "Index de question hors limites: <i>, total=<n>"; `new_question` taken as received, its index set.
std::expected<EvaluationDto, std::string> replace_evaluation_question(const std::string& generated_base,
                                                                      const std::string& eval_id,
                                                                      const std::optional<std::string>& classe,
                                                                      const std::optional<std::string>& level,
                                                                      std::size_t question_index,
                                                                      EvalQuestionDto new_question);
// Exchanges two questions and renumbers them all ("Indices hors limites: from=.., to=.., total=..").
std::expected<EvaluationDto, std::string> reorder_evaluation_questions(const std::string& generated_base,
                                                                       const std::string& eval_id,
                                                                       const std::optional<std::string>& classe,
                                                                       const std::optional<std::string>& level,
                                                                       std::size_t from_index, std::size_t to_index);
// The first candidate whose statement is not in the evaluation, of the same theme (or another one).
std::expected<EvaluationDto, std::string> auto_replace_evaluation_question(const std::string& generated_base,
                                                                           const std::string& eval_id,
                                                                           const std::optional<std::string>& classe,
                                                                           const std::optional<std::string>& level,
                                                                           std::size_t question_index, bool same_theme);
// Every candidate not already in the evaluation, tagged "recent_zr", annotated; nothing written.
std::expected<std::vector<EvalQuestionDto>, std::string> get_available_replacement_questions(
    const std::string& generated_base, const std::string& eval_id, const std::optional<std::string>& classe,
    const std::optional<std::string>& level);
// The questions a test may draw (models::questions_from_set: the first two with a statement) of
// every set of the class dated within the evaluation's window, in loader order (no draw).
std::expected<std::vector<EvalQuestionDto>, std::string> load_replacement_candidates(const std::filesystem::path& base,
                                                                                      const EvaluationDto& ev);
// Sets `alreadyAssigned` (the trimmed statement is in one of the class's series of its level's
// databases) and `sourcePdfPath` (the compiled session PDF of the class under
// base/<level>/pdf/<year>/<month>) on every question; the level is models::class_test_level's, the
// evaluation's folder serving as the fallback level. Never fails.
void annotate_eval_questions(const std::filesystem::path& base, std::string_view evaluation_folder,
                             std::string_view classe, std::vector<EvalQuestionDto>& questions);

// ---- creation.cpp: creating an evaluation and previewing its questions
struct CreationRequest {
  std::string generatedBase;
  std::string questionsBase;
  std::string classe;
  std::string dateMin;
  std::string dateMax;
  std::uint64_t questionCount = 0;
  std::optional<float> timePerQuestion;  // create only; 1.66 when absent
  bool useProgression = false;
  // The level the screen shows for the class: used when the planning does not know the class (and,
  // on create, the folder of the class's earlier evaluations for the weak review).
  std::optional<std::string> fallbackLevel;
  // create only: the questions the teacher ticked in the preview, used as they are instead of a
  // new draw (their count is the test's count).
  std::optional<std::vector<EvalQuestionDto>> chosenQuestions;
};

struct PreviewQuestionsSources {
  std::uint64_t recentZr = 0;
  std::uint64_t weakReview = 0;
  std::uint64_t fallback = 0;
  friend bool operator==(const PreviewQuestionsSources&, const PreviewQuestionsSources&) = default;
};
struct PreviewQuestionsResult {
  std::vector<EvalQuestionDto> questions;
  PreviewQuestionsSources sources;
  // Fewer questions than asked (none included): why, in French (models::class_test_shortfall).
  std::optional<std::string> warning;
};
nlohmann::ordered_json to_json(const PreviewQuestionsSources& s);
nlohmann::ordered_json to_json(const PreviewQuestionsResult& r);

// A new draft (never over another evaluation's file). A draw that finds no question fails with the
// reason class_test_shortfall gives.
std::expected<EvaluationDto, std::string> create_evaluation(const CreationRequest& r, util::RandomSource& rng);
// The candidate list, tagged by source and annotated; nothing written.
std::expected<PreviewQuestionsResult, std::string> preview_evaluation_questions(const CreationRequest& r,
                                                                                util::RandomSource& rng);
// The class's weakest questions of its earlier evaluations with results in base/<folder>/evaluations
// for each of `folders` (the class's, models::class_evaluation_folders), lowest success rate first,
// one per statement, at most `max`; questions without any answer are no candidates. Never fails.
std::vector<EvalQuestionDto> weak_review_questions(const std::filesystem::path& base,
                                                   const std::vector<std::string>& folders, std::string_view classe,
                                                   std::size_t max);
void set_question_source(std::vector<EvalQuestionDto>& questions, std::string_view tag, bool from_progression);

// ---- sheet.cpp: the answer sheet's LaTeX text
// The model file's placeholders filled from the evaluation. Errors: the path check's texts,
// "Modele d'evaluation non trouve: <path>", "Impossible de lire le modele d'evaluation <path>: <system>".
std::expected<std::string, std::string> fill_evaluation_model(const EvaluationDto& ev, const std::string& model_path,
                                                              const std::optional<std::string>& school_name);
// The built-in A4 sheet: questions, then the answers after a page break. Its title names the
// class by `class_label` (the planning's label), else by the evaluation's class id.
std::string build_default_evaluation_sheet(const EvaluationDto& ev, std::string_view class_label = {});
// A line feed and `indentation` inserted after every "%" directly followed by a backslash.
std::string break_answer_comments(std::string_view answer, std::string_view indentation);
// questionCount x timePerQuestion (32-bit), rounded half to even, no decimals.
std::string evaluation_duration_text(const EvaluationDto& ev);

// ---- compilation.cpp: compiling the answer sheet
struct CompileEvaluationRequest {
  std::string generatedBase;
  std::optional<std::string> level;
  std::optional<std::string> classe;
  std::string evalId;
  std::optional<std::string> lualatexPath;
  std::optional<std::string> templatePath;
  bool openAfter = false;
  std::optional<std::string> schoolName;
};
// B/<folder>/evaluations/tex/<stem>.tex compiled twice, the PDF moved to .../pdf/<stem>.pdf, the
// stem being that of the stored id. A missing LuaLaTeX, a failed run or a run without a PDF is a
// CompileResult with success false; earlier steps answer an error text.
std::expected<latex::CompileResult, std::string> compile_evaluation_pdf(const CompileEvaluationRequest& r,
                                                                        const std::filesystem::path& resource_dir);

}  // namespace vz::evaluation
