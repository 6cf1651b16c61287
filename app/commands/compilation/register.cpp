// The compilation operations: page commands and remote methods, each declared once.
#include "app/commands/compilation/compilation.hpp"
#include "app/commands/compilation/compile_stop.hpp"
#include "app/commands/compilation/pdf.hpp"
#include "app/commands/compilation/results_register.hpp"
#include "app/commands/shared/compile_wait.hpp"
#include "app/commands/shared/resource_dir.hpp"
#include "app/commands/shared/startup_tasks.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"
#include "core/latex/compiler.hpp"

#include <mutex>

namespace {

using namespace vz;
using vz::compilation::CompileQuestionSetRequest;
using vz::compilation::HeaderList;

std::expected<models::QuestionSetDto, std::string> read_question_set(const nlohmann::json& v) {
  return models::read_question_set_argument(v);
}

// The generated base of a compile: the rule of every folder the program writes into (the shared
// write-folder reader), its refusal the compile's own answer on both transports,
// "Chemin generated_base invalide: " + the reason (an empty text: "... Chemin vide").
std::expected<std::string, dispatch::OwnAnswer> read_compile_base(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(dispatch::OwnAnswer{dispatch::invalid_type(v, "a string")});
  auto folder = dispatch::read_value<dispatch::WriteFolder>(v);
  if (!folder) return std::unexpected(dispatch::OwnAnswer{"Chemin generated_base invalide: " + folder.error()});
  return std::move(folder->text);
}

// The page's headers are a header list; a remote client sends a list of texts (anything else counts
// as absent).
template <class P>
std::optional<HeaderList> read_headers(P& p) {
  auto read_list = [](const nlohmann::json& v) { return compilation::read_header_list(v); };
  if (!p.remote()) return p.opt("template_headers", read_list);
  auto list = p.opt_texts("template_headers");
  if (!list) return std::nullopt;
  return HeaderList(list->begin(), list->end());
}

}  // namespace

void vz_register_compilation(vz::dispatch::Registry& r) {
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);

  ops.add({"compile_question_set", Run::Pool, Offered::Both, dispatch::Timeout{shared::compile_wait_ms(shared::kSeriesPasses, compilation::kPageTimeBudget)}}, [](auto& p) {
    CompileQuestionSetRequest req;
    req.question_set = p.req("question_set", read_question_set);
    req.generated_base = p.req("generated_base", read_compile_base);
    req.lualatex_path = p.text("lualatex_path");
    // A remote client may only name a program called lualatex.
    if (p.remote()) {
      if (auto ok = latex::check_lualatex_program(req.lualatex_path); !ok) throw dispatch::RouterArgFailure{ok.error()};
    }
    // The page always says whether to open the PDF; a remote client may leave it out (false).
    req.open_after = p.remote() ? p.opt_flag("open_after").value_or(false) : p.flag("open_after");
    req.template_path = p.opt_text("template_path");
    req.image_path = p.opt_text("image_path");
    req.sticker_path = p.opt_text("sticker_path");
    req.image_calculatrice_path = p.opt_text("image_calculatrice_path");
    req.template_headers = read_headers(p);
    // The page names the file of a series it compiles again; a remote client names none (the
    // series gets its next numbered name).
    if (!p.remote()) req.override_filename = p.opt_text("override_filename");
    req.timer_seconds = p.opt_u32("timer_seconds");
    req.compress_pdf = p.opt_flag("compress_pdf");
    // The page shows page 1 from the answer: Ghostscript's compression goes on after it, on its queue.
    if (!p.remote()) {
      req.first_page_image = true;
      req.compress_later = true;
      // The width the screen shows page 1 at, when it says it: page 1 is drawn no wider than needed.
      req.first_page_width = p.opt_u32("first_page_width");
    }
    p.begin_ai_action(dispatch::compile_question_set_action());
    p.event("compilation_complete", nlohmann::json::object());
    // The page's "Arrêter" stops this compile, from now on (before it leaves the queue too).
    std::shared_ptr<compilation::RunningCompiles::Token> token;
    if (!p.remote()) {
      token = std::make_shared<compilation::RunningCompiles::Token>(compilation::page_compiles().enter());
      req.stop = token->flag();
    }
    return dispatch::later([req = std::move(req), token,
                      resources = p.app().resource_dir()]() -> std::expected<nlohmann::ordered_json, std::string> {
      auto result = compilation::compile_question_set(req, resources);
      if (!result) return std::unexpected(result.error());
      return latex::to_ordered_json(*result);
    });
  });

  // The page's "Arrêter" under a generator compile: its LuaLaTeX ends and the compile answers
  // "Compilation arrêtée à la demande".
  ops.add({"cancel_question_set_compilation", Run::Serial}, [](auto&) -> std::expected<void, std::string> {
    compilation::page_compiles().stop_all();
    return {};
  });

  ops.add({"preview_latex", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    auto set = p.req("question_set", read_question_set);
    return compilation::preview_latex(set, read_headers(p));
  });

  compilation::register_result_commands(r);
  // The shared font cache is filled in the background from the start, never in a teacher's compile.
  static std::once_flag once;
  std::call_once(once, [] {
    shared::add_root_task([](const std::filesystem::path& root) {
      compilation::warm_fonts_at_startup(root, shared::app_resource_dir().value_or(std::filesystem::path()));
    });
  });
}
