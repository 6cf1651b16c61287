// Registration of the model listing, the PDF-to-PNG conversion, the viewer, the LuaLaTeX check
// and the log finder: page commands and remote methods, each declared once.
#include "app/commands/compilation/models.hpp"
#include "app/commands/compilation/pdf.hpp"
#include "app/commands/compilation/results_register.hpp"
#include "app/commands/compilation/viewer.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"
#include "core/latex/compiler.hpp"

namespace vz::compilation {

namespace {

namespace fs = std::filesystem;

// What a conversion is asked to do, read by the same names over both transports.
struct Conversion {
  std::string pdf_path;
  std::optional<std::string> output_dir;
  std::optional<std::uint32_t> dpi;
  PdfPageRange pages;
};

template <class P>
Conversion read_conversion(P& p) {
  Conversion c;
  c.pdf_path = p.text("pdf_path");
  // The page images are written there; a folder that fails the write-folder rule is answered by
  // the conversion's own refusal record (convert_pdf_to_png), on both transports.
  c.output_dir = p.opt_text("output_dir");
  c.dpi = p.opt_u32("dpi");
  c.pages.first = p.opt_u32("first_page").value_or(1);
  c.pages.last = p.opt_u32("last_page");
  return c;
}

// The answer of a conversion: its record (or refusal record) in declared order, or the error.
using Converted = std::expected<nlohmann::ordered_json, std::string>;

// Puts the conversion in the conversion queue, under its PDF's path; `finish` gets its result on
// the conversion thread.
void queue_conversion(Conversion c, std::function<void(Converted)> finish) {
  const bool first_page = first_page_only(c.pages);
  std::string document = fs::path(c.pdf_path).lexically_normal().native();
  run_pdf_job(std::move(document), [c = std::move(c), finish = std::move(finish)] {
    Converted r;
    try {
      auto converted = convert_pdf_to_png(c.pdf_path, c.output_dir, c.dpi, {}, c.pages);
      if (converted) r = to_ordered_json(*converted);
      else r = std::unexpected(converted.error());
    } catch (const std::exception& e) {
      r = std::unexpected(std::string(e.what()));
    }
    finish(std::move(r));
  }, first_page);
}

}  // namespace

void register_result_commands(dispatch::Registry& r) {
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);
  ops.add({"list_latex_templates", Run::Serial, Offered::Both, ChangesNothing}, [](auto& p) {
    return to_ordered_json(list_latex_templates(p.opt_text("folder"), p.app().resource_dir()));
  });

  // Conversions wait for their turn in the conversion queue and answer from there, without holding
  // a thread of the runtime.
  ops.add({"convert_pdf_to_png", Run::Own, Offered::Both, dispatch::Timeout{60000}}, [](auto& p) {
    auto c = read_conversion(p);
    p.event("pdf_converted", nlohmann::json::object());
    return dispatch::handed_over<Converted>([c = std::move(c)](auto finish) mutable { queue_conversion(std::move(c), std::move(finish)); });
  });

  ops.add({"open_with_custom_viewer", Run::Pool, dispatch::Timeout{10000}}, [](auto& p) {
    auto file_path = p.text("file_path");
    auto viewer_path = p.text("viewer_path");
    auto managed = p.app().state().template get<ViewerTools>();
    return open_with_custom_viewer(file_path, viewer_path, managed ? *managed : default_viewer_tools());
  });

  // The check runs LuaLaTeX (seconds on a fresh machine, while it builds its caches): on the pool,
  // never ahead of the serial worker's quick commands. A remote client is answered true or false
  // alone; the page also hears why a program is refused or does not compile.
  ops.add({"check_lualatex", Run::Pool, Offered::Both, ChangesNothing}, [](auto& p) {
    auto path = p.text("path");
    return dispatch::later([path = std::move(path), remote = p.remote()]() -> std::expected<bool, std::string> {
      auto checked = check_lualatex(path);
      if (remote) return checked.value_or(false);
      return checked;
    });
  });

  ops.add({"open_latex_log", Run::Serial}, [](auto& p) {
    auto classe = p.text("classe");
    auto date = p.text("date");
    auto base = p.text("generated_base");
    return open_latex_log(classe, date, base);
  });
}

}  // namespace vz::compilation
