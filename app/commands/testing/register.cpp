// The developer-tool commands of the front end.
#include "app/commands/testing/testing.hpp"
#include "app/dispatch/registry.hpp"

namespace {

using namespace vz;
using namespace vz::testing_tools;
using vz::dispatch::Args;

ScenarioStore store() { return ScenarioStore(default_scenarios_root()); }

}  // namespace

namespace vz::testing_tools {

void register_commands(dispatch::Registry& r, std::filesystem::path root) {
  auto s = std::make_shared<ScenarioStore>(std::move(root));
  r.sync("list_test_scenarios", [s](Args&) { return s->list(); });
  r.sync("load_test_scenario", [s](Args& a) { return s->load(a.text("path")); });
  r.sync("save_test_scenario_recorded", [s](Args& a) {
    auto panel = a.text("panel");
    auto scenario = a.text("scenario");
    auto name = a.opt_text("name");
    return s->save_recorded(panel, scenario, name);
  });
  r.sync("rename_test_scenario", [s](Args& a) {
    auto path = a.text("path");
    auto name = a.text("newName");
    return s->rename(path, name);
  });
  r.sync("delete_test_scenario", [s](Args& a) { return s->remove(a.text("path")); });
  r.sync("update_test_scenario_notes", [s](Args& a) {
    auto path = a.text("path");
    auto notes = a.text("notes");
    return s->update_notes(path, notes);
  });
  r.sync("capture_screen_screenshot", [s](Args& a) {
    auto panel = a.text("panel");
    auto step = a.req<std::uint32_t>("stepIndex");
    auto label = a.text("label");
    return s->capture_screenshot(panel, step, label);
  });
  r.sync("capture_bug_screenshot", [](Args& a) {
    auto dir = a.text("bugReportsDir");
    auto name = a.text("filename");
    auto x = a.req<std::uint32_t>("x");
    auto y = a.req<std::uint32_t>("y");
    auto w = a.req<std::uint32_t>("width");
    auto h = a.req<std::uint32_t>("height");
    return capture_bug_screenshot(dir, name, x, y, w, h);
  });
  r.sync("save_test_results", [s](Args& a) {
    auto panel = a.text("panel");
    auto name = a.text("name");
    auto results = a.text("results");
    return s->save_results(panel, name, results);
  });
  r.sync("append_execution_log", [s](Args& a) { return s->append_execution_log(a.text("entry")); });
  r.sync("check_pending_test", [s](Args&) { return s->take_pending_test(); });
  r.sync("save_test_screenshot", [s](Args& a) {
    auto panel = a.text("panel");
    auto step = a.req<std::uint32_t>("stepIndex");
    auto label = a.text("label");
    auto data = a.text("base64Data");
    return s->save_screenshot(panel, step, label, data);
  });
  r.sync("clean_scenario_screenshots", [s](Args& a) { return s->clean_screenshots(a.text("scenarioId")); });
  r.sync("save_bug_report", [](Args& a) {
    auto dir = a.text("bugReportsDir");
    auto report = a.value("report");
    return save_bug_report(dir, report);
  });
  r.sync("list_bug_reports", [](Args& a) { return list_bug_reports(a.text("bugReportsDir")); });
  r.sync("delete_bug_report", [](Args& a) {
    auto dir = a.text("bugReportsDir");
    auto id = a.text("reportId");
    return delete_bug_report(dir, id);
  });
  r.sync("update_bug_report", [](Args& a) {
    auto path = a.text("reportPath");
    auto report = a.value("report");
    return update_bug_report(path, report);
  });
  r.sync("save_template_remark", [](Args& a) {
    auto dir = a.text("remarksDir");
    auto remark = a.value("remark");
    return save_template_remark(dir, remark);
  });
  r.sync("list_template_remarks", [](Args& a) { return list_template_remarks(a.text("remarksDir")); });
  r.sync("delete_template_remark", [](Args& a) {
    auto dir = a.text("remarksDir");
    auto id = a.text("templateId");
    return delete_template_remark(dir, id);
  });
}

}  // namespace vz::testing_tools

void vz_register_devtools(vz::dispatch::Registry& r) { vz::testing_tools::register_commands(r, store().root()); }
