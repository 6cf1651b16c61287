#pragma once
// The evaluation files: B/<level folder>/evaluations/<stem>.json under a generated base folder B.
//
//   auto found = vz::models::locate_evaluation(base, id, level, classe);   // {folder, path} or error text
//   auto ev = vz::models::read_evaluation(found->path);
//   ev->status = "results_entered";
//   vz::models::write_evaluation(found->path, *ev);                        // atomic replace
//   auto path = vz::models::store_new_evaluation(base, folder, ev);        // never replaces another file
//
// Folder names come from arguments (`level`, a class name through normalize_level): each must be one
// plain folder name (no "/", "\" or ".."), else "Chemin invalide : traversee de repertoire interdite",
// so that nothing leads out of the base folder.
// Errors (French): "Evaluation non trouvee: <id>", "Impossible de lire le fichier <path>: <system>",
// "JSON invalide dans <path>: <reader>", "Impossible de creer le dossier: <system>",
// "Impossible d'ecrire le fichier: <system>", "Erreur de lecture du dossier: <system>".
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/evaluation.hpp"
#include "core/util/levels.hpp"

namespace vz::models {

// The identifier's letters, digits (alphabetic or numeric) and "_", in order; empty when none.
std::string evaluation_stem_chars(std::string_view id);
// The same, or "invalid" when nothing remains.
std::string evaluation_file_stem(std::string_view id);

// "eval_" + date text + "_" + class name + "_" + local time "HHMMSS" (the prefix is a parameter:
// copies use "EVAL_").
std::string make_evaluation_id(std::string_view date_text, std::string_view classe, std::string_view prefix = "eval_");
// Local time of the clock (core/util/time) as "HHMMSS", and the local date as "DD_MM_YYYY".
std::string local_time_hhmmss();
std::string local_date_text();

// One folder name taken from an argument: refused when empty, holding a separator or "..".
std::expected<void, std::string> check_evaluation_folder(std::string_view folder);

// The folders a class's tests are kept in, each once: first its level folder, where new tests go (the
// level of the class in the base's planning, as class_test_level gives it: "6eme" for class "6a"),
// then normalize_level(classe), where tests were stored before the planning's level was used (a test
// of class "6a" stored under "6a"). A class the planning does not know: normalize_level(classe) alone.
// Only plain folder names are given.
std::vector<std::string> class_evaluation_folders(const std::filesystem::path& base, std::string_view classe);

// base / folder / "evaluations" / <stem>.json; touches no disk.
std::filesystem::path evaluation_file_path(const std::filesystem::path& base, std::string_view folder,
                                           std::string_view id);

struct LocatedEvaluation {
  std::string folder;
  std::filesystem::path path;
};
// `classe` given: the class's folders (class_evaluation_folders), then `level` when given; else `level`
// given: that folder as passed (and, for a folder named after a class of the planning, that class's
// folders); else the fifteen level folders in table order, then every other folder
// of `base` holding an `evaluations` folder (a class's own folder, such as "6e-a"), by name. The found
// folder is where list_evaluations lists the test.
std::expected<LocatedEvaluation, std::string> locate_evaluation(const std::filesystem::path& base,
                                                                std::string_view id,
                                                                const std::optional<std::string>& level,
                                                                const std::optional<std::string>& classe);

std::expected<EvaluationDto, std::string> read_evaluation(const std::filesystem::path& path);
// Creates the missing folders and replaces the file atomically (old or new content, never half).
std::expected<void, std::string> write_evaluation(const std::filesystem::path& path, const EvaluationDto& ev);

// Writes a new evaluation under base/folder without replacing an existing file: when the file of
// `ev.id` exists (two creations in one second, or ids with the same stem), "_2", "_3", ... is appended
// to the identifier until its file is free; `ev.id` is updated. Answers the path written.
std::expected<std::filesystem::path, std::string> store_new_evaluation(const std::filesystem::path& base,
                                                                       std::string_view folder, EvaluationDto& ev);

// Checks `base` (validate_path_string) itself. Newest `dateCreated` first (unparseable: 1 January
// 1970), stable; unreadable files are left out; only "*.json" (lower case) files are read; with
// `classe`, only evaluations of that exact class, in the class's folders. With `level` alone: that
// folder, and the older folders of the planning's classes of that level; a folder named after a
// class of the planning (its identifier's normalize_level, "6a") adds that class's tests where they
// are now (its level folder), those of that class only. With neither, the folders
// locate_evaluation searches: the levels, then the classes' own folders. Each summary's `level` is
// the folder its file lies in, so that locate_evaluation given it finds the file again.
std::expected<std::vector<EvaluationSummaryDto>, std::string> list_evaluations(
    std::string_view base, const std::optional<std::string>& level, const std::optional<std::string>& classe);

}  // namespace vz::models
