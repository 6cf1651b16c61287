#pragma once
// The evaluation commands: reading, listing, deleting and copying stored evaluations, recording the
// results of a sitting and finding the compiled answer sheet. Every operation is synchronous, checks
// `generated_base` with validate_path_string first (its error text is the answer) and reaches the files
// only through core/models/evaluation_store. Error texts are the user's French texts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/models/evaluation.hpp"
#include "core/models/evaluation_store.hpp"

namespace vz::evaluation {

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
// the stored questionCount (nothing written); else stores the results, status "results_entered".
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

}  // namespace vz::evaluation
