// The progression batch operations: page commands and remote methods, each declared once.
#include "app/commands/planning/batch/batch.hpp"
#include "app/commands/planning/batch/compilation.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"

namespace {

using namespace vz;
using namespace vz::planning_batch;

auto read_params = [](const nlohmann::json& v) { return models::read_simulation_params(v); };

// The arguments of a batch compilation.
template <class P>
CompileBatchRequest read_compile_request(P& p) {
  CompileBatchRequest rq;
  rq.generated_base = p.generated_base("generated_base");
  rq.class_id = p.text("class_id");
  rq.period_index = p.u64("period_index");
  rq.lualatex_path = p.opt_text("lualatex_path");
  rq.template_path = p.opt_text("template_path");
  rq.force = p.opt_flag("force").value_or(false);
  rq.stale_before_ms = p.opt_u64("stale_before");
  rq.date_range = p.opt_texts("date_range");
  rq.two_pass_environments = p.opt_texts("two_pass_environments");
  rq.compress_pdf = p.opt_flag("compress_pdf");
  rq.image_path = p.opt_text("image_path");
  rq.sticker_path = p.opt_text("sticker_path");
  rq.image_calculatrice_path = p.opt_text("image_calculatrice_path");
  rq.templates_folder = p.opt_text("templates_folder");
  return rq;
}

// A retention analysis goes to the page as its compact text, written once, and to the remote
// control as a JSON value; a stored analysis that is not there is null.
Result<dispatch::JsonText> analysis_answer(dispatch::Params<dispatch::Args>&, Result<PeriodRetentionAnalysis> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return dispatch::JsonText{planning_engine::retention_compact_text(*r)};
}
dispatch::Outcome analysis_answer(dispatch::Params<dispatch::MethodCall>&, Result<PeriodRetentionAnalysis> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return planning_engine::to_json_value(*r);
}
Result<std::optional<dispatch::JsonText>> analysis_answer(dispatch::Params<dispatch::Args>&,
                                                          Result<std::optional<PeriodRetentionAnalysis>> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  if (!*r) return std::optional<dispatch::JsonText>{};
  return std::optional<dispatch::JsonText>{{planning_engine::retention_compact_text(**r)}};
}
dispatch::Outcome analysis_answer(dispatch::Params<dispatch::MethodCall>&, Result<std::optional<PeriodRetentionAnalysis>> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  if (!*r) return nlohmann::json(nullptr);
  return planning_engine::to_json_value(**r);
}

}  // namespace

void vz_register_planning_batch(vz::dispatch::Registry& r) {
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);
  // The page's batch tells the shell's listeners as it goes; the remote one broadcasts its events
  // after success. The page takes the result as its compact text (a JSON string), the remote
  // control as a JSON value.
  ops.add({"generate_progression_batch", Run::Serial, Offered::Both}, [](auto& p) -> Result<nlohmann::json> {
    GenerationRequest rq;
    rq.generated_base = p.generated_base("generated_base");
    rq.class_id = p.text("class_id");
    rq.period_index = p.u64("period_index");
    rq.templates_folder = p.opt_text("templates_folder");
    rq.force = p.opt_flag("force").value_or(false);
    // With `force`, every session is drawn again, hand-written series included, unless the caller
    // says to keep them: the page's dialog always says which the teacher chose; a remote caller
    // that sends only `force` gets every session regenerated.
    rq.replace_hand_written = p.opt_flag("replace_hand_written").value_or(p.remote());
    rq.date_range = p.opt_texts("date_range");
    rq.params = p.opt("params", read_params);
    auto& app = p.app();
    auto res = generate_progression_batch(rq, [&p, &app](const std::string& e, const nlohmann::json& data) {
      if (p.remote()) p.event(e, data);
      else app.emit(e, data);
    });
    if (!res) return std::unexpected(res.error());
    if (p.remote()) return to_json_value(*res);
    return nlohmann::json(compact_text(*res));
  });
  // Before a forced generation: the series written by hand it would meet (the dialog keeps them
  // unless the teacher says otherwise).
  ops.add({"list_hand_written_series", ChangesNothing}, [](auto& p) -> Result<nlohmann::json> {
    auto base = p.text("generated_base");
    auto class_id = p.text("class_id");
    auto index = p.u64("period_index");
    auto range = p.opt_texts("date_range");
    auto found = list_hand_written_series(base, class_id, index, range);
    if (!found) return std::unexpected(found.error());
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : *found) list.push_back(to_json_value(s));
    return list;
  });
  // The sessions drawn from a template mended since, and drawing them again.
  ops.add({"list_changed_template_sessions", ChangesNothing}, [](auto& p) -> Result<nlohmann::json> {
    auto base = p.text("generated_base");
    auto class_id = p.text("class_id");
    auto index = p.u64("period_index");
    auto templates = p.opt_text("templates_folder");
    auto found = list_changed_template_sessions(base, class_id, index, templates);
    if (!found) return std::unexpected(found.error());
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : *found) list.push_back(to_json_value(s));
    return list;
  });
  ops.add({"redraw_changed_template_sessions"}, [](auto& p) -> Result<nlohmann::json> {
    auto base = p.generated_base("generated_base");
    auto class_id = p.text("class_id");
    auto index = p.u64("period_index");
    auto templates = p.opt_text("templates_folder");
    auto& app = p.app();
    auto done = redraw_changed_template_sessions(base, class_id, index, templates,
                                                 [&app](const std::string& e, const nlohmann::json& data) { app.emit(e, data); });
    if (!done) return std::unexpected(done.error());
    return to_json_value(*done);
  });
  ops.add({"simulate_progression_batch", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto class_id = p.text("class_id");
    auto index = p.u64("period_index");
    auto params = p.opt("params", read_params);
    auto templates = p.opt_text("templates_folder");
    // "curves": false, for the progression screen's pane: the same analysis without the points of
    // each template's curve (the pane draws the mean curve only; 200 templates over a year make
    // several megabytes of points). The remote control always gets the curves.
    const bool curves = p.remote() || p.opt_flag("curves").value_or(true);
    auto analysis = simulate_progression_batch(base, class_id, index, params, templates);
    if (analysis && !curves)
      for (auto& c : analysis->template_curves) c.points.clear();
    return analysis_answer(p, std::move(analysis));
  });
  ops.add({"compute_basket_stats", ChangesNothing}, [](auto& p) -> Result<std::string> {
    auto base = p.text("generated_base");
    auto class_id = p.text("class_id");
    auto index = p.u64("period_index");
    auto target = p.opt_u32("target_views");
    auto k = p.opt_u64("templates_per_session");
    auto s = compute_basket_stats(base, class_id, index, target, k);
    if (!s) return std::unexpected(s.error());
    return compact_text(*s);
  });
  ops.add({"compute_retention_analysis"}, [](auto& p) {
    auto base = p.generated_base("generated_base");
    auto class_id = p.text("class_id");
    auto index = p.u64("period_index");
    return analysis_answer(p, compute_retention_analysis(base, class_id, index));
  });
  ops.add({"load_retention_analysis", ChangesNothing}, [](auto& p) {
    auto base = p.text("generated_base");
    auto class_id = p.text("class_id");
    auto index = p.u64("period_index");
    return analysis_answer(p, load_retention_analysis(base, class_id, index));
  });
  // The page's compilation runs on the pool. The remote one runs where the remote control calls it
  // (the batch itself goes on in the background), inside its AI action; its events reach the shell's
  // listeners and, for a remote call, the remote clients as they come.
  ops.add({"compile_progression_batch", Run::Pool, Offered::Both}, [](auto& p) -> Result<std::string> {
    auto rq = read_compile_request(p);
    const bool remote = p.remote();
    if (remote) {
      // A remote client may only name a program called lualatex.
      if (rq.lualatex_path)
        if (auto ok = latex::check_lualatex_program(*rq.lualatex_path); !ok) return std::unexpected(ok.error());
      p.begin_ai_action(dispatch::compile_progression_batch_action(rq.class_id, rq.period_index));
    }
    auto& app = p.app();
    auto sink = [&app, remote](const std::string& e, const nlohmann::json& data) {
      app.emit(e, data);
      if (remote) dispatch::broadcast_event(app, e, data);
    };
    return compile_progression_batch(rq, app.resource_dir(), sink);
  });
  ops.add({"cancel_batch_compilation", Run::Serial, Offered::Both}, [](auto&) -> Result<void> {
    cancel_batch_compilation();
    return {};
  });
  ops.add({"get_compilation_report", Run::Serial, Offered::Method}, [](auto&) -> dispatch::Outcome {
    auto report = compilation_report().get();
    if (!report) return nlohmann::json(nullptr);
    return std::move(*report);
  });
}
