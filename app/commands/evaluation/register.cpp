// The evaluation commands of the front end and their WebSocket methods.
#include "app/commands/evaluation/evaluation.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"

namespace {

using namespace vz;
using vz::dispatch::Args;
using vz::ws::MethodCall;

auto read_results = [](const nlohmann::json& v) { return models::read_eval_question_results(v); };

void register_commands(dispatch::Registry& r) {
  r.sync("get_evaluation", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.opt_text("level");
    auto classe = a.opt_text("classe");
    auto id = a.text("evalId");
    return evaluation::get_evaluation(base, level, classe, id);
  });
  r.sync("list_evaluations", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.opt_text("level");
    auto classe = a.opt_text("classe");
    return evaluation::list_evaluations(base, level, classe);
  });
  r.sync("delete_evaluation", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.opt_text("level");
    auto classe = a.opt_text("classe");
    auto id = a.text("evalId");
    return evaluation::delete_evaluation(base, level, classe, id);
  });
  r.sync("duplicate_evaluation", [](Args& a) {
    auto base = a.text("generatedBase");
    auto id = a.text("evalId");
    auto source_classe = a.opt_text("sourceClasse");
    auto source_level = a.opt_text("sourceLevel");
    auto target = a.text("targetClasse");
    return evaluation::duplicate_evaluation(base, id, source_classe, source_level, target);
  });
  r.sync("save_evaluation_results", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.opt_text("level");
    auto classe = a.opt_text("classe");
    auto id = a.text("evalId");
    auto participants = a.req<std::uint32_t>("participants");
    auto per_question = a.req("perQuestion", read_results);
    return evaluation::save_evaluation_results(base, level, classe, id, participants, std::move(per_question));
  });
  r.sync("get_evaluation_pdf_path", [](Args& a) {
    auto base = a.text("generatedBase");
    auto level = a.opt_text("level");
    auto id = a.text("evalId");
    return evaluation::get_evaluation_pdf_path(base, level, id);
  });
}

// WebSocket methods: snake_case keys, answers as JSON values (keys in byte order).
void register_methods(ws::MethodTable& t) {
  t.add("get_evaluation", [](MethodCall& c) {
    auto base = c.text("generated_base");
    auto level = c.opt_text("level");
    auto classe = c.opt_text("classe");
    auto id = c.text("eval_id");
    return evaluation::get_evaluation(base, level, classe, id);
  });
  t.add("list_evaluations", [](MethodCall& c) {
    auto base = c.text("generated_base");
    auto level = c.opt_text("level");
    auto classe = c.opt_text("classe");
    return evaluation::list_evaluations(base, level, classe);
  });
}

}  // namespace

void vz_register_evaluation(vz::dispatch::Registry& r) {
  register_commands(r);
  register_methods(vz::ws::router_methods());
}
