// The developer-tool operations of the page, each declared once.
#include "app/commands/testing/testing.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"

namespace {

using namespace vz;
using namespace vz::testing_tools;

// Built only so that vz_register_devtools can read the default root from it.
ScenarioStore store() { return ScenarioStore(default_scenarios_root()); }

}  // namespace

namespace vz::testing_tools {

// Ties each operation name to a handler. Scenario handlers use one store on the given root, so a
// caller can register them on another folder. Report and remark handlers have no store and take
// their place on disk from the call's arguments.
void register_commands(dispatch::Registry& r, std::filesystem::path root) {
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);
  // Each handler copies this shared_ptr, so the store lives as long as a handler that uses it,
  // well past the end of this function.
  auto s = std::make_shared<ScenarioStore>(std::move(root));
  ops.add({"list_test_scenarios", Run::Serial, ChangesNothing}, [s](auto&) { return s->list(); });
  ops.add({"load_test_scenario", Run::Serial, ChangesNothing}, [s](auto& p) { return s->load(p.text("path")); });
  // Arguments are read into locals, one statement each, because C++ leaves the evaluation order of
  // call arguments open. This way they are read in the listed order.
  ops.add({"save_test_scenario_recorded", Run::Serial}, [s](auto& p) {
    auto panel = p.text("panel");
    auto scenario = p.text("scenario");
    // The name may be absent, unlike the two values before it.
    auto name = p.opt_text("name");
    return s->save_recorded(panel, scenario, name);
  });
  ops.add({"rename_test_scenario", Run::Serial}, [s](auto& p) {
    auto path = p.text("path");
    auto name = p.text("new_name");
    return s->rename(path, name);
  });
  ops.add({"delete_test_scenario", Run::Serial}, [s](auto& p) { return s->remove(p.text("path")); });
  ops.add({"update_test_scenario_notes", Run::Serial}, [s](auto& p) {
    auto path = p.text("path");
    auto notes = p.text("notes");
    return s->update_notes(path, notes);
  });
  // Here the program takes the picture itself; save_test_screenshot below receives one from the
  // page. Both build the file name from step and label in the same way.
  ops.add({"capture_screen_screenshot", Run::Serial}, [s](auto& p) {
    auto panel = p.text("panel");
    auto step = p.u32("step_index");
    auto label = p.text("label");
    return s->capture_screenshot(panel, step, label);
  });
  // The four numbers are all of the same type, so a swap in the call below would still compile;
  // keep the order x, y, width, height.
  ops.add({"capture_bug_screenshot", Run::Serial}, [](auto& p) {
    auto dir = p.write_folder_or_none("bug_reports_dir");
    auto name = p.text("filename");
    auto x = p.u32("x");
    auto y = p.u32("y");
    auto w = p.u32("width");
    auto h = p.u32("height");
    return capture_bug_screenshot(dir, name, x, y, w, h);
  });
  // The results travel as text and are stored as they come, without being parsed.
  ops.add({"save_test_results", Run::Serial}, [s](auto& p) {
    auto panel = p.text("panel");
    auto name = p.text("name");
    auto results = p.text("results");
    return s->save_results(panel, name, results);
  });
  // The entry is JSON in text form; the store parses it and refuses a malformed one.
  ops.add({"append_execution_log", Run::Serial}, [s](auto& p) { return s->append_execution_log(p.text("entry")); });
  ops.add({"check_pending_test", Run::Serial, ChangesNothing}, [s](auto&) { return s->take_pending_test(); });
  ops.add({"save_test_screenshot", Run::Serial}, [s](auto& p) {
    auto panel = p.text("panel");
    auto step = p.u32("step_index");
    auto label = p.text("label");
    auto data = p.text("base64_data");
    return s->save_screenshot(panel, step, label, data);
  });
  // The id serves as a folder path below the root, not as a key to look up.
  ops.add({"clean_scenario_screenshots", Run::Serial},
          [s](auto& p) { return s->clean_screenshots(p.text("scenario_id")); });
  // The report arrives as a JSON value, since its id and addresses are inspected before saving.
  ops.add({"save_bug_report", Run::Serial}, [](auto& p) {
    auto dir = p.write_folder_or_none("bug_reports_dir");
    auto report = p.value("report");
    return save_bug_report(dir, report);
  });
  ops.add({"list_bug_reports", Run::Serial, ChangesNothing}, [](auto& p) { return list_bug_reports(p.write_folder_or_none("bug_reports_dir")); });
  ops.add({"delete_bug_report", Run::Serial}, [](auto& p) {
    auto dir = p.write_folder_or_none("bug_reports_dir");
    auto id = p.text("report_id");
    return delete_bug_report(dir, id);
  });
  // No folder argument here: the path must lie in the workspace's own bug-report folder, which the
  // function works out itself.
  ops.add({"update_bug_report", Run::Serial}, [](auto& p) {
    auto path = p.text("report_path");
    auto report = p.value("report");
    return update_bug_report(path, report);
  });
  ops.add({"save_template_remark", Run::Serial}, [](auto& p) {
    auto dir = p.write_folder_or_none("remarks_dir");
    auto remark = p.value("remark");
    return save_template_remark(dir, remark);
  });
  ops.add({"list_template_remarks", Run::Serial, ChangesNothing},
          [](auto& p) { return list_template_remarks(p.write_folder_or_none("remarks_dir")); });
  // The id goes through the same name mapping as on saving, so the page sends it unchanged.
  ops.add({"delete_template_remark", Run::Serial}, [](auto& p) {
    auto dir = p.write_folder_or_none("remarks_dir");
    auto id = p.text("template_id");
    return delete_template_remark(dir, id);
  });
}

}  // namespace vz::testing_tools

// Entry point in the global namespace, which registers the tools on the default scenario root.
void vz_register_devtools(vz::dispatch::Registry& r) { vz::testing_tools::register_commands(r, store().root()); }
