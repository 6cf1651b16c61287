// The evaluation operations: page commands and remote methods, each declared once.
#include "app/commands/evaluation/evaluation.hpp"
#include "app/commands/shared/compile_wait.hpp"
#include "app/commands/shared/evaluation_place.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"
#include "core/util/latex_text.hpp"

namespace {

using namespace vz;

// Connects operation names to the evaluation functions. Each registered lambda reads its
// parameters from p and passes them to one function, whose result it returns; readable_statements
// instead converts its texts on the spot. Operations marked ChangesNothing that take a generated
// base read it as Base::Read, while the others read it as Base::Written, so the two choices must
// be changed together. Parameters are read in separate statements, which fixes their order; inside
// a call's argument list C++ would leave it open.
auto read_results = [](const nlohmann::json& v) { return models::read_eval_question_results(v); };
auto read_question = [](const nlohmann::json& v) { return models::read_eval_question(v); };
auto read_questions = [](const nlohmann::json& v) -> std::expected<std::vector<models::EvalQuestionDto>, std::string> {
  // A value that is not an array is refused before the loop, since iterating over a JSON object
  // would visit its values as if they were questions.
  if (!v.is_array()) return std::unexpected(dispatch::invalid_type(v, "a sequence"));
  std::vector<models::EvalQuestionDto> out;
  for (const auto& item : v) {
    auto q = models::read_eval_question(item);
    // One unreadable item fails the whole list, so a partial selection is never passed on. An
    // empty array is accepted and gives an empty list.
    if (!q) return std::unexpected(q.error());
    out.push_back(std::move(*q));
  }
  return out;
};

// The parameters of create_evaluation and preview_evaluation_questions, in their order.
template <class P>
evaluation::CreationRequest creation_args(P& p, bool create) {
  // Fields that are not read keep their defaults. With create false, timePerQuestion and
  // chosenQuestions are never looked at, so a preview ignores them even when they are sent.
  evaluation::CreationRequest r;
  r.generatedBase = shared::read_generated_base(p, create ? shared::Base::Written : shared::Base::Read);
  r.questionsBase = p.text("questions_base");
  r.classe = p.text("classe");
  r.dateMin = p.text("date_min");
  r.dateMax = p.text("date_max");
  r.questionCount = p.u64("question_count");
  // The template keyword is required because p has a dependent type; without it the < would be
  // parsed as a comparison.
  if (create) r.timePerQuestion = p.template opt<float>("time_per_question");
  // Leaving the flag out means the same as sending false.
  r.useProgression = p.opt_flag("use_progression").value_or(false);
  r.fallbackLevel = p.opt_text("fallback_level");
  if (create) r.chosenQuestions = p.opt("chosen_questions", read_questions);
  return r;
}

}  // namespace

// The unqualified dispatch, shared and evaluation names resolve here, at global scope, through the
// using directive inside the unnamed namespace above.
void vz_register_evaluation(vz::dispatch::Registry& r) {
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);
  ops.add({"get_evaluation", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto at = shared::read_evaluation_place(p, shared::Base::Read);
    return evaluation::get_evaluation(at.base, at.level, at.classe, at.id);
  });
  ops.add({"list_evaluations", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto at = shared::read_evaluations_folder(p, shared::Base::Read);
    return evaluation::list_evaluations(at.base, at.level, at.classe);
  });
  ops.add({"delete_evaluation", Run::Serial}, [](auto& p) {
    auto at = shared::read_evaluation_place(p, shared::Base::Written);
    return evaluation::delete_evaluation(at.base, at.level, at.classe, at.id);
  });
  ops.add({"duplicate_evaluation", Run::Serial}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Written);
    // The source is described by its own parameter names, apart from the target class, so the
    // shared place reader is not used here.
    auto id = p.text("eval_id");
    auto source_classe = p.opt_text("source_classe");
    auto source_level = p.opt_text("source_level");
    auto target = p.text("target_classe");
    return evaluation::duplicate_evaluation(base, id, source_classe, source_level, target);
  });
  ops.add({"save_evaluation_results", Run::Serial}, [](auto& p) {
    auto at = shared::read_evaluation_place(p, shared::Base::Written);
    auto participants = p.u32("participants");
    // The results are decoded before the call and then moved, so a list that cannot be decoded is
    // a parameter error rather than a failed save.
    auto per_question = p.req("per_question", read_results);
    return evaluation::save_evaluation_results(at.base, at.level, at.classe, at.id, participants, std::move(per_question));
  });
  ops.add({"get_evaluation_pdf_path", Run::Serial, ChangesNothing}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Read);
    // Optional: without a level the search goes directly through the known level folders.
    auto level = p.opt_text("level");
    auto id = p.text("eval_id");
    return evaluation::get_evaluation_pdf_path(base, level, id);
  });
  ops.add({"get_evaluation_pdf_state", Run::Serial, ChangesNothing}, [](auto& p) {
    auto base = shared::read_generated_base(p, shared::Base::Read);
    auto level = p.opt_text("level");
    // Needed in addition to the level because the state is judged against the evaluation itself,
    // which has to be opened first.
    auto classe = p.opt_text("classe");
    auto id = p.text("eval_id");
    return evaluation::get_evaluation_pdf_state(base, level, classe, id);
  });
  // Statements as the lists and previews of every screen show them (\qty{57}{\centi\metre} is "57 cm").
  ops.add({"readable_statements", Run::Serial, ChangesNothing}, [](auto& p) {
    std::vector<std::string> shown;
    // One output per input, in the same order, so the caller can match them by position.
    for (const auto& text : p.texts("texts")) shown.push_back(util::readable_latex(text));
    return shown;
  });

  ops.add({"create_evaluation", Run::Serial},
          [](auto& p) { return evaluation::create_evaluation(creation_args(p, true), util::thread_random()); });
  ops.add({"preview_evaluation_questions", Run::Serial, ChangesNothing}, [](auto& p) {
    // Uses the same argument reader as creation, with false selecting read access to the base and
    // leaving out the fields that only creation uses.
    return evaluation::preview_evaluation_questions(creation_args(p, false), util::thread_random());
  });

  ops.add({"replace_evaluation_question", Run::Serial}, [](auto& p) {
    auto t = shared::read_evaluation_place(p, shared::Base::Written);
    auto index = p.index("question_index");
    auto question = p.req("new_question", read_question);
    // The order here is id, class, level, whereas get_evaluation takes level, class, id. Level and
    // class are both optional strings, so exchanging them would still compile.
    return evaluation::replace_evaluation_question(t.base, t.id, t.classe, t.level, index, std::move(question));
  });
  ops.add({"reorder_evaluation_questions", Run::Serial}, [](auto& p) {
    auto t = shared::read_evaluation_place(p, shared::Base::Written);
    auto from = p.index("from_index");
    auto to = p.index("to_index");
    // Both positions are checked against the question count later, inside the update, once the
    // evaluation is loaded.
    return evaluation::reorder_evaluation_questions(t.base, t.id, t.classe, t.level, from, to);
  });
  ops.add({"auto_replace_evaluation_question", Run::Serial}, [](auto& p) {
    auto t = shared::read_evaluation_place(p, shared::Base::Written);
    auto index = p.index("question_index");
    auto same = p.flag("same_theme");
    return evaluation::auto_replace_evaluation_question(t.base, t.id, t.classe, t.level, index, same);
  });
  ops.add({"get_available_replacement_questions", Run::Serial, ChangesNothing}, [](auto& p) {
    auto t = shared::read_evaluation_place(p, shared::Base::Read);
    // Takes id, class, level like the editing calls, though it only reads.
    return evaluation::get_available_replacement_questions(t.base, t.id, t.classe, t.level);
  });

  // Runs on the pool: the task is busy for the whole compilation.
  ops.add({"compile_evaluation_pdf", Run::Pool, dispatch::Timeout{shared::compile_wait_ms(shared::kSheetPasses)}}, [](auto& p) {
    evaluation::CompileEvaluationRequest q;
    auto at = shared::read_evaluation_place(p, shared::Base::Written);
    // The parts of at are moved into the request, so at must not be used after these four lines.
    q.generatedBase = std::move(at.base);
    q.level = std::move(at.level);
    q.classe = std::move(at.classe);
    q.evalId = std::move(at.id);
    q.lualatexPath = p.opt_text("lualatex_path");
    q.templatePath = p.opt_text("template_path");
    // The PDF is opened afterwards only on explicit request; a missing flag counts as false.
    q.openAfter = p.opt_flag("open_after").value_or(false);
    q.schoolName = p.opt_text("school_name");
    return evaluation::compile_evaluation_pdf(q, p.app().resource_dir());
  });
}
