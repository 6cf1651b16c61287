// The page commands and the remote methods of the program, as its modules declare them: each one of
// the lists below is declared, with its kind, on the transport it belongs to, and nothing else is.
// The program keeps no list of its own: what the modules declare is the set of names.
#include "app/dispatch/registry.hpp"
#include "app/dispatch/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vz::dispatch {
namespace {

// Synchronous page commands: one at a time, in call order, on the serial worker.
constexpr std::string_view kSyncCommands[] = {
    "add_reuse_rule", "analyze_class_eval_results", "analyze_evaluation", "append_execution_log",
    "auto_replace_evaluation_question", "build_fixed_tex", "cache_clear", "cache_delete", "cache_get",
    "cache_set", "cancel_batch_compilation", "cancel_publish", "cancel_question_set_compilation", "capture_bug_screenshot",
    "capture_screen_screenshot", "check_destination_paths", "check_file_exists",
    "check_pdf_exists", "check_pending_test", "check_template_preview", "clean_scenario_screenshots",
    "compare_classes_analysis", "compute_basket_stats", "compute_retention_analysis", "copy_file",
    "count_evaluation_questions", "count_period_sessions", "create_default_config", "create_evaluation",
    "create_template", "delete_bug_report", "delete_document_recipe", "delete_evaluation", "delete_series", "delete_template",
    "delete_template_remark", "delete_test_scenario", "detect_alerts", "detect_categories",
    "detect_existing_classes", "discover_config", "discover_zrgen_roots", "draw_questions_from_basket",
    "duplicate_evaluation", "ensure_class_folder", "ensure_directory", "generate_from_template",
    "generate_multiple_from_template", "generate_period_report", "generate_progression_batch",
    "get_available_providers", "get_available_replacement_questions", "get_available_school_years_cmd",
    "get_class_levels", "get_class_planning_status", "get_class_removal_effects", "get_class_session_details",
    "get_class_sessions_by_period", "get_content_revision", "get_dashboard_stats", "get_default_paths",
    "get_evaluation", "get_evaluation_pdf_path", "get_evaluation_pdf_state", "get_evaluations_analysis_overview", "get_level_stats",
    "get_levels_summary", "get_period_session_details", "get_planning_status", "get_publish_history",
    "get_publish_queue", "get_question", "get_question_preview_images", "get_recent_series",
    "get_reuse_rule_states", "get_school_periods_cmd", "get_series_preview", "get_series_save_notice", "get_sharing_settings", "get_sharing_stats", "get_startup_notices",
    "get_templates_folder", "get_zrgen_root", "inspect_tex_model", "list_available_dates", "list_class_history", "list_bug_reports", "list_changed_template_sessions",
    "list_class_subfolders", "list_document_recipes", "list_evaluations", "list_generated_files",
    "list_hand_written_series", "list_latex_templates", "list_question_sets", "list_template_remarks", "list_templates",
    "list_templates_multi", "list_templates_with_colors", "list_test_scenarios", "list_themes",
    "load_categories_config", "load_document_recipe", "load_planning_config", "load_progression_config",
    "load_question_set", "load_question_set_from_database", "load_retention_analysis", "load_settings_file",
    "load_template", "load_test_scenario", "migrate_level_to_subfolder", "model_question_capacity",
    "new_question_set", "open_generated_folder", "open_latex_log", "parse_theme_metadata", "populate_fixed_tex",
    "preview_evaluation_questions", "preview_latex", "queue_for_publish", "queue_period_for_publish",
    "read_uploaded_document", "readable_statements", "redraw_changed_template_sessions", "remove_planning_class", "remove_reuse_rule", "rename_file",
    "rename_test_scenario", "reorder_evaluation_questions", "replace_evaluation_question",
    "reschedule_pending_publishes", "resolve_app_paths", "resolve_class_for_level", "save_api_key",
    "save_bug_report", "save_categories_config", "save_document_recipe", "save_evaluation_results",
    "save_planning_config", "save_progression_config", "save_question_set", "save_question_set_legacy",
    "save_settings_file", "save_sharing_settings", "save_template", "save_template_full",
    "save_template_remark", "save_test_results", "save_test_scenario_recorded", "save_test_screenshot",
    "search_templates", "serialize_theme_metadata", "set_zrgen_root", "simulate_progression_batch",
    "suggest_reinforcement_questions", "sync_to_binding", "unpublish", "update_bug_report", "update_question",
    "update_test_scenario_notes", "upsert_planning_class", "validate_path", "validate_publish_dir",
    "ws_get_status", "ws_get_token",
};

// Asynchronous page commands (publish_now among them: it compresses PDFs, off the serial worker).
constexpr std::string_view kAsyncCommands[] = {
    "abstract_document_to_recipe", "abstract_to_template", "ai_modify_content",
    "batch_compile_template_previews", "check_lualatex", "check_official_inputs", "compile_evaluation_pdf",
    "compile_generated_model_with_items", "compile_model_with_items", "compile_progression_batch",
    "compile_question_set", "compile_resource", "compile_template_preview", "convert_pdf_to_png",
    "flush_feedback_outbox", "generate_batch_from_template", "generate_question", "get_feedback_config",
    "import_tex_model", "improve_question", "list_provider_models", "open_with_custom_viewer",
    "process_pending_publishes", "publish_now", "submit_feedback", "sync_official_inputs", "test_api_key",
};

// The remote control's methods (all but get_compilation_report are page commands too).
constexpr std::string_view kMethods[] = {
    "abstract_to_template", "cache_clear", "cache_delete", "cache_get", "cache_set", "cancel_batch_compilation",
    "check_lualatex", "check_official_inputs", "check_pdf_exists", "compile_progression_batch",
    "compile_question_set", "convert_pdf_to_png", "create_default_config", "delete_template", "discover_config",
    "discover_zrgen_roots", "ensure_directory", "generate_batch_from_template", "generate_from_template",
    "generate_progression_batch", "generate_question", "get_available_providers", "get_class_levels",
    "get_compilation_report", "get_content_revision", "get_dashboard_stats", "get_default_paths",
    "get_evaluation", "get_level_stats", "get_levels_summary", "get_planning_status", "get_question",
    "get_templates_folder", "get_zrgen_root", "improve_question", "list_available_dates", "list_evaluations",
    "list_generated_files", "list_latex_templates", "list_provider_models", "list_question_sets",
    "list_templates", "list_themes", "load_planning_config", "load_question_set",
    "load_question_set_from_database", "load_settings_file", "load_template", "new_question_set",
    "preview_latex", "resolve_app_paths", "save_planning_config", "save_question_set", "save_settings_file",
    "set_zrgen_root", "simulate_progression_batch", "sync_official_inputs", "test_api_key", "update_question",
    "validate_path",
};

using Names = std::vector<std::string>;

// The names of `want` missing from `have`.
Names missing(const std::set<std::string>& want, const std::set<std::string>& have) {
  // The result keeps the ascending order of the sets, and an empty vector means that nothing is
  // missing. Returning the names rather than a yes or no lets a failed comparison in the test
  // print exactly which ones are at fault.
  Names out;
  // set_difference needs both inputs sorted by the same ordering, which std::set guarantees; an
  // unsorted container here would give wrong results. The answer goes one way only: with want {a,
  // b} and have {b, c} it yields {a}, and c goes unnoticed. Proving two sets equal therefore takes
  // a second call with the arguments swapped, as the test does below.
  std::ranges::set_difference(want, have, std::back_inserter(out));
  return out;
}

// Compares the lists above with a freshly filled registry, in both directions, so adding, removing
// or renaming a command or a method in a module fails here until the matching list is changed too.
// Moving a command between Sync and Async also means moving its name between the two command
// lists.
TEST(Declarations, EveryCommandAndMethodIsDeclaredOnItsTransportWithItsKindAndNothingElse) {
  Registry r;
  // Fatal on failure, because a registry left half filled by an exception would make the
  // comparisons below report many names that are merely a consequence of it.
  ASSERT_NO_THROW(vz::modules::register_all(r));  // and no name declared twice

  // The lists hold string_view while missing() takes sets of std::string, so the names are copied
  // here. Building a set also sorts them, so the order in which the lists are written has no
  // effect on the test.
  std::set<std::string> sync(std::begin(kSyncCommands), std::end(kSyncCommands));
  std::set<std::string> async(std::begin(kAsyncCommands), std::end(kAsyncCommands));
  // A copy, since sync must stay apart from the asynchronous names for the check of kinds below.
  std::set<std::string> commands = sync;
  commands.insert(async.begin(), async.end());
  // A set drops duplicates silently, so the sizes are compared to reveal them, whether a name is
  // repeated within one list or appears in both. Three synchronous and two asynchronous names with
  // one in common would give 4 against 5. It is fatal because a name in both lists has no single
  // expected kind: the loop below would call it wrong whichever way it was declared.
  ASSERT_EQ(commands.size(), std::size(kSyncCommands) + std::size(kAsyncCommands)) << "a name listed twice";

  // Gathers the page commands of both kinds, so that presence is judged apart from kind.
  std::set<std::string> declared;
  Names wrong_kind;
  for (const auto& [name, spec] : r.commands()) {
    declared.insert(name);
    // Only a name found in the opposite list counts as a wrong kind. A name in neither list passes
    // this condition and is left to the comparison of declared against commands, so that one
    // mistake isn't reported under two headings.
    if ((spec.kind == Kind::Sync && async.contains(name)) || (spec.kind == Kind::Async && sync.contains(name)))
      wrong_kind.push_back(name);
  }
  // From here on the checks are non-fatal, so one run reports the missing, the surplus and the
  // misfiled names together.
  EXPECT_EQ(missing(commands, declared), Names{}) << "page commands nobody declared";
  // The reverse direction: without it, a command newly added by a module but absent from the lists
  // would go unnoticed.
  EXPECT_EQ(missing(declared, commands), Names{}) << "declared as page commands, which they are not";
  EXPECT_EQ(wrong_kind, Names{}) << "page commands declared with the other kind";

  // Methods are compared on their own, with no check against the page commands, because the same
  // name may rightly be on both transports. They have no kind to verify here, only presence.
  std::set<std::string> methods(std::begin(kMethods), std::end(kMethods));
  // Kept in a variable so that the begin and end taken on the next line belong to the same
  // container.
  auto names = r.method_names();
  std::set<std::string> offered(names.begin(), names.end());
  // Listing a name as a page command isn't enough to satisfy this: it must be among the method
  // names the registry returns.
  EXPECT_EQ(missing(methods, offered), Names{}) << "remote methods nobody declared";
  // Catches a page command that a module has also opened to the remote control without its being
  // listed in kMethods.
  EXPECT_EQ(missing(offered, methods), Names{}) << "declared as remote methods, which they are not";
}

}  // namespace
}  // namespace vz::dispatch
