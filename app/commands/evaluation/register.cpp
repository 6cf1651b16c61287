// The evaluation commands of the front end and their WebSocket methods.
#include "app/commands/evaluation/evaluation.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"

namespace {

using namespace vz;
using vz::dispatch::Args;
using vz::ws::MethodCall;

auto read_results = [](const nlohmann::json& v) { return models::read_eval_question_results(v); };
auto read_question = [](const nlohmann::json& v) { return models::read_eval_question(v); };
auto read_questions = [](const nlohmann::json& v) -> std::expected<std::vector<models::EvalQuestionDto>, std::string> {
  if (!v.is_array()) return std::unexpected(dispatch::invalid_type(v, "a sequence"));
  std::vector<models::EvalQuestionDto> out;
  for (const auto& item : v) {
    auto q = models::read_eval_question(item);
    if (!q) return std::unexpected(q.error());
    out.push_back(std::move(*q));
  }
  return out;
};

// The first arguments of the editing commands, in their order.
struct Target {
  std::string base;
  std::string id;
  std::optional<std::string> classe;
  std::optional<std::string> level;
};
Target read_target(Args& a) {
  Target t;
  t.base = a.text("generatedBase");
  t.id = a.text("evalId");
  t.classe = a.opt_text("classe");
  t.level = a.opt_text("level");
  return t;
}

// The arguments of create_evaluation and preview_evaluation_questions, in their order.
evaluation::CreationRequest creation_args(Args& a, bool create) {
  evaluation::CreationRequest r;
  r.generatedBase = a.text("generatedBase");
  r.questionsBase = a.text("questionsBase");
  r.classe = a.text("classe");
  r.dateMin = a.text("dateMin");
  r.dateMax = a.text("dateMax");
  r.questionCount = a.req<std::uint64_t>("questionCount");
  if (create) r.timePerQuestion = a.opt<float>("timePerQuestion");
  r.useProgression = a.opt_flag("useProgression").value_or(false);
  r.fallbackLevel = a.opt_text("fallbackLevel");
  if (create) r.chosenQuestions = a.opt("chosenQuestions", read_questions);
  return r;
}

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

  r.sync("create_evaluation",
         [](Args& a) { return evaluation::create_evaluation(creation_args(a, true), util::thread_random()); });
  r.sync("preview_evaluation_questions", [](Args& a) {
    return evaluation::preview_evaluation_questions(creation_args(a, false), util::thread_random());
  });

  r.sync("replace_evaluation_question", [](Args& a) {
    auto t = read_target(a);
    auto index = a.index("questionIndex");
    auto question = a.req("newQuestion", read_question);
    return evaluation::replace_evaluation_question(t.base, t.id, t.classe, t.level, index, std::move(question));
  });
  r.sync("reorder_evaluation_questions", [](Args& a) {
    auto t = read_target(a);
    auto from = a.index("fromIndex");
    auto to = a.index("toIndex");
    return evaluation::reorder_evaluation_questions(t.base, t.id, t.classe, t.level, from, to);
  });
  r.sync("auto_replace_evaluation_question", [](Args& a) {
    auto t = read_target(a);
    auto index = a.index("questionIndex");
    auto same = a.flag("sameTheme");
    return evaluation::auto_replace_evaluation_question(t.base, t.id, t.classe, t.level, index, same);
  });
  r.sync("get_available_replacement_questions", [](Args& a) {
    auto t = read_target(a);
    return evaluation::get_available_replacement_questions(t.base, t.id, t.classe, t.level);
  });

  // Runs on the asynchronous runtime: the task is busy for the whole compilation.
  r.async("compile_evaluation_pdf", [](Args& a) {
    evaluation::CompileEvaluationRequest q;
    q.generatedBase = a.text("generatedBase");
    q.level = a.opt_text("level");
    q.classe = a.opt_text("classe");
    q.evalId = a.text("evalId");
    q.lualatexPath = a.opt_text("lualatexPath");
    q.templatePath = a.opt_text("templatePath");
    q.openAfter = a.opt_flag("openAfter").value_or(false);
    q.schoolName = a.opt_text("schoolName");
    return evaluation::compile_evaluation_pdf(q, a.app().resource_dir());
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
