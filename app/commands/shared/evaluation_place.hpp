#pragma once
// The arguments that say where class tests lie, read the one way every evaluation and analysis
// command reads them (page command or remote method: `P` is dispatch::Params of either transport):
//   "generated_base"  the folder of the generated series; for a command that writes into it
//                     (Base::Written) a folder to write, checked by the reader (absolute, no "..",
//                     no NUL, not empty), as every folder to write is;
//   "level", "classe" the folders that narrow the search (optional);
//   "eval_id"         the evaluation's identifier.
//
//   ops.add({"get_evaluation"}, [](auto& p) {
//     auto at = shared::read_evaluation_place(p, shared::Base::Read);
//     return evaluation::get_evaluation(at.base, at.level, at.classe, at.id);
//   });
#include <optional>
#include <string>

namespace vz::shared {

struct EvaluationPlace {
  std::string base;
  std::optional<std::string> level;
  std::optional<std::string> classe;
  std::string id;  // empty for read_evaluations_folder
};

// Whether the command writes into the generated series' folder.
enum class Base { Read, Written };

template <class P>
std::string read_generated_base(P& p, Base base) {
  return base == Base::Written ? p.generated_base("generated_base") : p.text("generated_base");
}

// "generated_base", "level", "classe", in this order.
template <class P>
EvaluationPlace read_evaluations_folder(P& p, Base base) {
  EvaluationPlace at;
  at.base = read_generated_base(p, base);
  at.level = p.opt_text("level");
  at.classe = p.opt_text("classe");
  return at;
}

// "generated_base", "level", "classe", "eval_id", in this order.
template <class P>
EvaluationPlace read_evaluation_place(P& p, Base base) {
  EvaluationPlace at = read_evaluations_folder(p, base);
  at.id = p.text("eval_id");
  return at;
}

}  // namespace vz::shared
