// Registration of the model listing, the PDF-to-PNG conversion, the viewer, the LuaLaTeX check
// and the log finder, and of their WebSocket methods.
#include "app/commands/compilation/models.hpp"
#include "app/commands/compilation/pdf.hpp"
#include "app/commands/compilation/results_register.hpp"
#include "app/commands/compilation/viewer.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"
#include "core/latex/compiler.hpp"

namespace vz::compilation {

namespace {

using dispatch::Answer;
using dispatch::Args;

dispatch::Answer pdf_answer(const std::expected<PdfPagesResult, std::string>& r) {
  if (!r) return Answer::error(r.error());
  return Answer::success(to_ordered_json(*r));
}

}  // namespace

void register_result_commands(dispatch::Registry& r) {
  r.sync("list_latex_templates", [](Args& a) {
    return to_ordered_json(list_latex_templates(a.opt_text("folder"), a.app().resource_dir()));
  });

  // Conversions run one after the other: a call waits in the conversion queue without holding a
  // thread of the runtime.
  r.add_command({"convert_pdf_to_png", dispatch::Kind::Async, [](dispatch::Call& call, shell::AppHandle& app) {
                   std::string pdf_path;
                   std::optional<std::string> output_dir;
                   std::optional<std::uint32_t> dpi;
                   PdfPageRange pages;
                   try {
                     Args a(call.payload, call.name, app);
                     pdf_path = a.text("pdfPath");
                     output_dir = a.opt_text("outputDir");
                     dpi = a.opt<std::uint32_t>("dpi");
                     pages.first = a.opt<std::uint32_t>("firstPage").value_or(1);
                     pages.last = a.opt<std::uint32_t>("lastPage");
                   } catch (const dispatch::ArgFailure& f) {
                     call.resolve(Answer::error(f.text));
                     return;
                   }
                   run_pdf_job([resolve = call.resolve, pdf_path = std::move(pdf_path), output_dir = std::move(output_dir),
                                dpi, pages] {
                     Answer answer;
                     try {
                       answer = pdf_answer(convert_pdf_to_png(pdf_path, output_dir, dpi, {}, pages));
                     } catch (const std::exception& e) {
                       answer = Answer::error(e.what());
                     }
                     resolve(std::move(answer));
                   }, first_page_only(pages));
                 }});

  r.async("open_with_custom_viewer", [](Args& a) {
    auto file_path = a.text("filePath");
    auto viewer_path = a.text("viewerPath");
    auto managed = a.app().state().get<ViewerTools>();
    return open_with_custom_viewer(file_path, viewer_path, managed ? *managed : default_viewer_tools());
  });

  r.sync("check_lualatex", [](Args& a) { return check_lualatex(a.text("path")); });

  r.sync("open_latex_log", [](Args& a) {
    auto classe = a.text("classe");
    auto date = a.text("date");
    auto base = a.text("generatedBase");
    return open_latex_log(classe, date, base);
  });

  auto& methods = ws::router_methods();
  methods.add("list_latex_templates", [](ws::MethodCall& c) -> ws::Outcome {
    return to_json_value(list_latex_templates(c.opt_text("folder"), c.app().resource_dir()));
  });
  // A remote client may only have a program called lualatex started.
  methods.add("check_lualatex", [](ws::MethodCall& c) -> ws::Outcome {
    auto path = c.text("path");
    if (!latex::check_lualatex_program(path)) return nlohmann::json(false);
    auto ok = check_lualatex(path);
    if (!ok) return std::unexpected(ok.error());
    return nlohmann::json(*ok);
  });
  methods.add_async("convert_pdf_to_png", [](std::shared_ptr<ws::MethodCall> call, ws::Done done) {
    auto pdf_path = call->text("pdf_path");
    auto output_dir = call->opt_text("output_dir");
    auto dpi = call->opt_u32("dpi");
    PdfPageRange pages;
    pages.first = call->opt_u32("first_page").value_or(1);
    pages.last = call->opt_u32("last_page");
    call->app().spawn([call, done = std::move(done), pdf_path = std::move(pdf_path), output_dir = std::move(output_dir),
                       dpi, pages]() mutable {
      run_pdf_job([call, done = std::move(done), pdf_path, output_dir, dpi, pages] {
        ws::Outcome outcome;
        try {
          auto r = convert_pdf_to_png(pdf_path, output_dir, dpi, {}, pages);
          if (r) {
            call->event("pdf_converted", nlohmann::json::object());
            outcome = to_json_value(*r);
          } else {
            outcome = std::unexpected(r.error());
          }
        } catch (const std::exception& e) {
          outcome = std::unexpected(std::string(e.what()));
        }
        done(std::move(outcome));
      }, first_page_only(pages));
    });
  });
}

}  // namespace vz::compilation
