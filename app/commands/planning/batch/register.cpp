// The progression batch commands of the front end and their WebSocket methods.
#include "app/commands/planning/batch/batch.hpp"
#include "app/commands/planning/batch/compilation.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"

namespace {

using namespace vz;
using namespace vz::planning_batch;
using vz::dispatch::Args;
using vz::ws::MethodCall;

auto read_params = [](const nlohmann::json& v) { return models::read_simulation_params(v); };

// "periodIndex" -> "period_index": the WebSocket form of a front-end key.
std::string snake_case(std::string_view camel) {
  std::string out;
  for (char ch : camel) {
    if (ch >= 'A' && ch <= 'Z') {
      out += '_';
      out += static_cast<char>(ch - 'A' + 'a');
    } else {
      out += ch;
    }
  }
  return out;
}

// The arguments of a batch compilation, from the front end's keys or their WebSocket form.
template <class Reader, class Key>
CompileBatchRequest read_compile_request(Reader& r, Key key) {
  CompileBatchRequest rq;
  rq.generated_base = r.text(key("generatedBase"));
  rq.class_id = r.text(key("classId"));
  if constexpr (requires { r.u64(key("periodIndex")); })
    rq.period_index = r.u64(key("periodIndex"));
  else
    rq.period_index = r.template req<std::uint64_t>(key("periodIndex"));
  rq.lualatex_path = r.opt_text(key("lualatexPath"));
  rq.template_path = r.opt_text(key("templatePath"));
  rq.force = r.opt_flag(key("force")).value_or(false);
  rq.stale_before_ms = r.opt(key("staleBefore"), dispatch::value_reader<std::uint64_t>());
  rq.date_range = r.opt_texts(key("dateRange"));
  rq.two_pass_environments = r.opt_texts(key("twoPassEnvironments"));
  rq.compress_pdf = r.opt_flag(key("compressPdf"));
  rq.image_path = r.opt_text(key("imagePath"));
  rq.sticker_path = r.opt_text(key("stickerPath"));
  rq.image_calculatrice_path = r.opt_text(key("imageCalculatricePath"));
  return rq;
}

// The events of a batch started from the front end go to the shell's listeners.
EventSink shell_sink(shell::AppHandle& app) {
  return [&app](const std::string& e, const nlohmann::json& p) { app.emit(e, p); };
}

// The analysis goes to the page as its compact text, written once.
template <class T>
Result<dispatch::JsonText> analysis_text(Result<T> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return dispatch::JsonText{planning_engine::retention_compact_text(*r)};
}

void register_commands(dispatch::Registry& r) {
  r.sync("generate_progression_batch", [](Args& a) -> Result<std::string> {
    GenerationRequest rq;
    rq.generated_base = a.text("generatedBase");
    rq.class_id = a.text("classId");
    rq.period_index = a.req<std::uint64_t>("periodIndex");
    rq.templates_folder = a.opt_text("templatesFolder");
    rq.force = a.opt_flag("force").value_or(false);
    rq.date_range = a.opt_texts("dateRange");
    rq.params = a.opt("params", read_params);
    auto& app = a.app();
    auto res = generate_progression_batch(
        rq, [&app](const std::string& e, const nlohmann::json& p) { app.emit(e, p); });
    if (!res) return std::unexpected(res.error());
    return compact_text(*res);
  });
  r.sync("simulate_progression_batch", [](Args& a) {
    auto base = a.text("generatedBase");
    auto class_id = a.text("classId");
    auto index = a.req<std::uint64_t>("periodIndex");
    auto params = a.opt("params", read_params);
    auto templates = a.opt_text("templatesFolder");
    // "curves": false, for the progression screen's pane: the same analysis without the points of
    // each template's curve (the pane draws the mean curve only; 200 templates over a year make
    // several megabytes of points).
    const bool curves = a.opt_flag("curves").value_or(true);
    auto analysis = simulate_progression_batch(base, class_id, index, params, templates);
    if (analysis && !curves)
      for (auto& c : analysis->template_curves) c.points.clear();
    return analysis_text(std::move(analysis));
  });
  r.sync("compute_basket_stats", [](Args& a) -> Result<std::string> {
    auto base = a.text("generatedBase");
    auto class_id = a.text("classId");
    auto index = a.req<std::uint64_t>("periodIndex");
    auto target = a.opt<std::uint32_t>("targetViews");
    auto k = a.opt<std::uint64_t>("templatesPerSession");
    auto s = compute_basket_stats(base, class_id, index, target, k);
    if (!s) return std::unexpected(s.error());
    return compact_text(*s);
  });
  r.sync("compute_retention_analysis", [](Args& a) {
    auto base = a.text("generatedBase");
    auto class_id = a.text("classId");
    auto index = a.req<std::uint64_t>("periodIndex");
    return analysis_text(compute_retention_analysis(base, class_id, index));
  });
  r.sync("load_retention_analysis", [](Args& a) -> Result<std::optional<dispatch::JsonText>> {
    auto base = a.text("generatedBase");
    auto class_id = a.text("classId");
    auto index = a.req<std::uint64_t>("periodIndex");
    auto loaded = load_retention_analysis(base, class_id, index);
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return std::optional<dispatch::JsonText>{};
    return std::optional<dispatch::JsonText>{{planning_engine::retention_compact_text(**loaded)}};
  });
  r.async("compile_progression_batch", [](Args& a) -> Result<std::string> {
    auto rq = read_compile_request(a, [](std::string_view camel) { return std::string(camel); });
    return compile_progression_batch(rq, a.app().resource_dir(), shell_sink(a.app()));
  });
  r.sync("cancel_batch_compilation", [](Args&) { cancel_batch_compilation(); });
}

// WebSocket methods: snake_case keys, answers as JSON values (keys in byte order).
void register_methods(ws::MethodTable& t) {
  if (t.find("generate_progression_batch")) return;
  t.add("generate_progression_batch", [](MethodCall& c) -> ws::Outcome {
    GenerationRequest rq;
    rq.generated_base = c.text("generated_base");
    rq.class_id = c.text("class_id");
    rq.period_index = c.u64("period_index");
    rq.templates_folder = c.opt_text("templates_folder");
    rq.force = c.opt_flag("force").value_or(false);
    rq.date_range = c.opt_texts("date_range");
    rq.params = c.opt("params", read_params);
    auto res = generate_progression_batch(
        rq, [&c](const std::string& e, const nlohmann::json& p) { c.event(e, p); });
    if (!res) return std::unexpected(res.error());
    return to_json_value(*res);
  });
  t.add("simulate_progression_batch", [](MethodCall& c) -> ws::Outcome {
    auto base = c.text("generated_base");
    auto class_id = c.text("class_id");
    auto index = c.u64("period_index");
    auto params = c.opt("params", read_params);
    auto templates = c.opt_text("templates_folder");
    auto a = simulate_progression_batch(base, class_id, index, params, templates);
    if (!a) return std::unexpected(a.error());
    return planning_engine::to_json_value(*a);
  });
  t.add("cancel_batch_compilation", [](MethodCall&) { cancel_batch_compilation(); });
  t.add("get_compilation_report", [](MethodCall&) -> ws::Outcome {
    auto report = compilation_report().get();
    if (!report) return nlohmann::json(nullptr);
    return std::move(*report);
  });
  // Inside its AI action; the batch's events reach the shell's listeners and the remote clients.
  t.add("compile_progression_batch", [](MethodCall& c) -> ws::Outcome {
    auto rq = read_compile_request(c, snake_case);
    // A remote client may only name a program called lualatex.
    if (rq.lualatex_path)
      if (auto ok = latex::check_lualatex_program(*rq.lualatex_path); !ok) return std::unexpected(ok.error());
    c.begin_ai_action(ws::compile_progression_batch_action(rq.class_id, rq.period_index));
    auto& app = c.app();
    auto r = compile_progression_batch(rq, app.resource_dir(), [&app](const std::string& e, const nlohmann::json& p) {
      app.emit(e, p);
      ws::broadcast_event(app, e, p);
    });
    if (!r) return std::unexpected(r.error());
    return nlohmann::json(*r);
  });
}

}  // namespace

void vz_register_planning_batch(vz::dispatch::Registry& r) {
  register_commands(r);
  register_methods(vz::ws::router_methods());
}
