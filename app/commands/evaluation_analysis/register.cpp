// The analysis operations: page commands and the dashboard's remote methods, each declared once.
#include "app/commands/evaluation_analysis/evaluation_analysis.hpp"
#include "app/commands/shared/evaluation_place.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"

// Registers the analysis operations under the names by which they are called. Each handler reads
// its parameters from p, passes them to the function of the same purpose and returns the result as
// it is, errors included. All are declared Run::Serial, and all but the period report carry
// ChangesNothing. The three dashboard operations are also marked Offered::Both, and one of them
// shapes its answer by who is asking.
void vz_register_evaluation_analysis(vz::dispatch::Registry& r) {
  using namespace vz;
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  namespace ea = vz::evaluation_analysis;
  dispatch::Operations ops(r);
  ops.add({"analyze_evaluation", Run::Serial, ChangesNothing}, [](auto& p) {
    // The place bundles the base, the optional level and class, and the evaluation's id, so the
    // handler reads nothing else.
    auto at = shared::read_evaluation_place(p, shared::Base::Read);
    return ea::analyze_evaluation(at.base, at.level, at.classe, at.id);
  });
  ops.add({"detect_alerts", Run::Serial, ChangesNothing}, [](auto& p) {
    // Parameters are read into locals because C++ leaves the evaluation order of call arguments
    // open; separate statements fix which one is read first.
    auto base = shared::read_generated_base(p, shared::Base::Read);
    auto classe = p.text("classe");
    return ea::detect_alerts(base, classe);
  });
  ops.add({"analyze_class_eval_results", Run::Serial, ChangesNothing}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Read);
    auto classe = p.text("classe");
    // Optional reads keep "no date" apart from a date text, and read_window then leaves that side
    // of the window unset.
    auto date_min = p.opt_text("date_min");
    auto date_max = p.opt_text("date_max");
    return ea::analyze_class_eval_results(base, classe, date_min, date_max);
  });
  ops.add({"suggest_reinforcement_questions", Run::Serial, ChangesNothing}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Read);
    auto classe = p.text("classe");
    // p has a deduced type, so the word `template` is needed for the compiler to take the angle
    // bracket as a template argument and not as a comparison.
    auto max = p.template opt<std::uint64_t>("max_suggestions");
    return ea::suggest_reinforcement_questions(base, classe, max);
  });
  ops.add({"count_evaluation_questions", Run::Serial, ChangesNothing}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Read);
    auto classe = p.text("classe");
    // The dates are read as required texts here, since the count takes plain strings, while the
    // level and the question count may be absent.
    auto date_min = p.text("date_min");
    auto date_max = p.text("date_max");
    auto fallback_level = p.opt_text("fallback_level");
    auto question_count = p.template opt<std::uint64_t>("question_count");
    return ea::count_evaluation_questions(base, classe, date_min, date_max, fallback_level, question_count);
  });
  ops.add({"get_evaluations_analysis_overview", Run::Serial, ChangesNothing}, [](auto& p) {
    // The overview concerns a set of evaluations, so this place carries a base, level and class
    // but no evaluation id.
    auto at = shared::read_evaluations_folder(p, shared::Base::Read);
    return ea::get_evaluations_analysis_overview(at.base, at.level, at.classe);
  });
  ops.add({"generate_period_report", Run::Serial}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Read);
    auto classe = p.text("classe");
    auto date_min = p.opt_text("date_min");
    auto date_max = p.opt_text("date_max");
    // The school year is a further optional input beside the two dates; report_period works out
    // the period from all three and today's date.
    auto school_year = p.opt_text("school_year");
    return ea::generate_period_report(base, classe, date_min, date_max, school_year);
  });
  ops.add({"compare_classes_analysis", Run::Serial, ChangesNothing}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Read);
    // The list is passed on in the order received, which is also the order of the rows in the
    // comparison.
    auto classes = p.texts("classes");
    auto date_min = p.opt_text("date_min");
    auto date_max = p.opt_text("date_max");
    return ea::compare_classes_analysis(base, classes, date_min, date_max);
  });
  // The page's screen also gets each level's statistics; a remote client gets the statistics alone.
  ops.add({"get_dashboard_stats", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Read);
    // Only the chosen side runs, so a remote request does not collect the per-level list. A
    // conditional expression needs one common type, hence the plain statistics are turned into
    // JSON here while the view already is JSON.
    return p.remote() ? dispatch::to_answer_json(ea::get_dashboard_stats(base)) : ea::get_dashboard_view(base);
  });
  ops.add({"get_levels_summary", Run::Serial, Offered::Both, ChangesNothing},
          [](auto& p) { return ea::get_levels_summary(shared::read_generated_base(p, shared::Base::Read)); });
  ops.add({"get_level_stats", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Read);
    auto level = p.text("level_id");
    // The dashboard functions return plain values, not std::expected, so these handlers have no
    // error text of their own to pass on.
    return ea::get_level_stats(base, level);
  });
}
