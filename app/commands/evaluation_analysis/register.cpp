// The analysis commands of the front end and the dashboard's WebSocket methods.
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"

namespace {

using namespace vz;
using vz::dispatch::Args;
using vz::ws::MethodCall;
namespace ea = vz::evaluation_analysis;

void register_commands(dispatch::Registry& r) {
  r.sync("analyze_evaluation", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.opt_text("level");
    auto classe = a.opt_text("classe");
    auto id = a.text("evalId");
    return ea::analyze_evaluation(base, level, classe, id);
  });
  r.sync("detect_alerts", [](Args& a) {
    auto base = a.text("generatedBase");
    auto classe = a.text("classe");
    return ea::detect_alerts(base, classe);
  });
  r.sync("analyze_class_eval_results", [](Args& a) {
    auto base = a.text("generatedBase");
    auto classe = a.text("classe");
    auto date_min = a.opt_text("dateMin");
    auto date_max = a.opt_text("dateMax");
    return ea::analyze_class_eval_results(base, classe, date_min, date_max);
  });
  r.sync("suggest_reinforcement_questions", [](Args& a) {
    auto base = a.text("generatedBase");
    auto classe = a.text("classe");
    auto max = a.opt<std::uint64_t>("maxSuggestions");
    return ea::suggest_reinforcement_questions(base, classe, max);
  });
  r.sync("count_evaluation_questions", [](Args& a) {
    auto base = a.text("generatedBase");
    auto classe = a.text("classe");
    auto date_min = a.text("dateMin");
    auto date_max = a.text("dateMax");
    auto fallback_level = a.opt_text("fallbackLevel");
    return ea::count_evaluation_questions(base, classe, date_min, date_max, fallback_level);
  });
  r.sync("get_evaluations_analysis_overview", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.opt_text("level");
    auto classe = a.opt_text("classe");
    return ea::get_evaluations_analysis_overview(base, level, classe);
  });
  r.sync("generate_period_report", [](Args& a) {
    auto base = a.text("generatedBase");
    auto classe = a.text("classe");
    auto date_min = a.opt_text("dateMin");
    auto date_max = a.opt_text("dateMax");
    auto school_year = a.opt_text("schoolYear");
    return ea::generate_period_report(base, classe, date_min, date_max, school_year);
  });
  r.sync("compare_classes_analysis", [](Args& a) {
    auto base = a.text("generatedBase");
    auto classes = a.texts("classes");
    auto date_min = a.opt_text("dateMin");
    auto date_max = a.opt_text("dateMax");
    return ea::compare_classes_analysis(base, classes, date_min, date_max);
  });
  r.sync("get_dashboard_stats", [](Args& a) { return ea::get_dashboard_view(a.text("generatedBase")); });
  r.sync("get_levels_summary", [](Args& a) { return ea::get_levels_summary(a.text("generatedBase")); });
  r.sync("get_level_stats", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.text("levelId");
    return ea::get_level_stats(base, level);
  });
}

// WebSocket methods: snake_case keys, records sent as generic values (keys in byte order).
void register_methods(ws::MethodTable& t) {
  t.add("get_dashboard_stats", [](MethodCall& c) { return ea::get_dashboard_stats(c.text("generated_base")); });
  t.add("get_levels_summary", [](MethodCall& c) { return ea::get_levels_summary(c.text("generated_base")); });
  t.add("get_level_stats", [](MethodCall& c) {
    auto base = c.text("generated_base");
    auto level = c.text("level_id");
    return ea::get_level_stats(base, level);
  });
}

}  // namespace

void vz_register_evaluation_analysis(vz::dispatch::Registry& r) {
  register_commands(r);
  register_methods(vz::ws::router_methods());
}
