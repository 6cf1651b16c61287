// Registration of the compilation commands and of their WebSocket methods.
#include "app/commands/compilation/compilation.hpp"
#include "app/commands/compilation/results_register.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"
#include "core/latex/compiler.hpp"

namespace {

using vz::compilation::CompileQuestionSetRequest;
using vz::compilation::HeaderList;

std::expected<vz::models::QuestionSetDto, std::string> read_question_set(const nlohmann::json& v) {
  return vz::models::read_question_set_argument(v);
}

std::expected<HeaderList, std::string> read_headers(const nlohmann::json& v) {
  return vz::compilation::read_header_list(v);
}

// Headers of a WebSocket call: a list of texts (anything else counts as absent).
std::optional<HeaderList> ws_headers(const std::optional<std::vector<std::string>>& list) {
  if (!list) return std::nullopt;
  HeaderList out(list->begin(), list->end());
  return out;
}

}  // namespace

void vz_register_compilation(vz::dispatch::Registry& r) {
  using vz::dispatch::Args;

  r.async("compile_question_set", [](Args& a) -> std::expected<nlohmann::ordered_json, std::string> {
    CompileQuestionSetRequest req;
    req.question_set = a.req("questionSet", read_question_set);
    req.generated_base = a.text("generatedBase");
    req.lualatex_path = a.text("lualatexPath");
    req.open_after = a.flag("openAfter");
    req.template_path = a.opt_text("templatePath");
    req.image_path = a.opt_text("imagePath");
    req.sticker_path = a.opt_text("stickerPath");
    req.image_calculatrice_path = a.opt_text("imageCalculatricePath");
    req.template_headers = a.opt("templateHeaders", read_headers);
    req.override_filename = a.opt_text("overrideFilename");
    req.timer_seconds = a.opt<std::uint32_t>("timerSeconds");
    req.compress_pdf = a.opt_flag("compressPdf");
    // The page shows page 1 from the answer: Ghostscript's compression goes on after it.
    req.first_page_image = true;
    auto& app = a.app();
    auto result = vz::compilation::compile_question_set(req, app.resource_dir(),
                                                        [&app](std::function<void()> job) { app.spawn(std::move(job)); });
    if (!result) return std::unexpected(result.error());
    return vz::latex::to_ordered_json(*result);
  });

  r.sync("preview_latex", [](Args& a) {
    auto set = a.req("questionSet", read_question_set);
    auto headers = a.opt("templateHeaders", read_headers);
    return vz::compilation::preview_latex(set, headers);
  });

  auto& methods = vz::ws::router_methods();
  methods.add_async("compile_question_set", [](std::shared_ptr<vz::ws::MethodCall> call, vz::ws::Done done) {
    CompileQuestionSetRequest req;
    req.question_set = call->req("question_set", read_question_set);
    req.generated_base = call->text("generated_base");
    req.lualatex_path = call->text("lualatex_path");
    // A remote client may only name a program called lualatex.
    if (auto ok = vz::latex::check_lualatex_program(req.lualatex_path); !ok) throw vz::ws::RouterArgFailure{ok.error()};
    req.open_after = call->opt_flag("open_after").value_or(false);
    req.template_path = call->opt_text("template_path");
    req.image_path = call->opt_text("image_path");
    req.sticker_path = call->opt_text("sticker_path");
    req.image_calculatrice_path = call->opt_text("image_calculatrice_path");
    req.template_headers = ws_headers(call->opt_texts("template_headers"));
    req.timer_seconds = call->opt_u32("timer_seconds");
    req.compress_pdf = call->opt_flag("compress_pdf");
    call->begin_ai_action(vz::ws::compile_question_set_action());
    call->event("compilation_complete", nlohmann::json::object());
    auto resources = call->app().resource_dir();
    call->app().spawn([req = std::move(req), resources, done = std::move(done)]() {
      vz::ws::Outcome outcome;
      try {
        auto result = vz::compilation::compile_question_set(req, resources);
        if (result)
          outcome = vz::latex::to_json_value(*result);
        else
          outcome = std::unexpected(result.error());
      } catch (const std::exception& e) {
        outcome = std::unexpected(std::string(e.what()));
      }
      done(std::move(outcome));
    });
  });

  methods.add("preview_latex", [](vz::ws::MethodCall& c) {
    auto set = c.req("question_set", read_question_set);
    return vz::compilation::preview_latex(set, ws_headers(c.opt_texts("template_headers")));
  });

  vz::compilation::register_result_commands(r);
}
