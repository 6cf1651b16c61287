// The template operations (files, listing, theme metadata, generation, previews): page commands and
// remote methods, each declared once.
#include <atomic>
#include <memory>

#include "app/commands/templates/internal.hpp"
#include "app/commands/templates/templates.hpp"
#include "app/commands/shared/compile_wait.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"
#include "core/template_creator/theme_metadata.hpp"

namespace {

using namespace vz;
using nlohmann::ordered_json;
namespace tpl = vz::templates;

template <class T>
ordered_json ordered_list(const std::vector<T>& list) {
  // Starting from array() makes an empty list come out as [] rather than null.
  auto out = ordered_json::array();
  for (const auto& e : list) out.push_back(tpl::to_ordered_json(e));
  return out;
}

// Passes an error on unchanged and turns a value into JSON. Whatever has begin() is written as an
// array, the rest as one object: list_templates gives an array, load_template an object. A result
// struct that gained a begin() member would change over to the array form.
template <class T>
std::expected<ordered_json, std::string> ordered(const std::expected<T, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  if constexpr (requires { r->begin(); })
    return ordered_list(*r);
  else
    return tpl::to_ordered_json(*r);
}

// Reader handed to p.req by serialize_theme_metadata. The incoming json keeps its keys sorted by
// name, so the ordered copy has that order and not the sender's.
std::expected<template_creator::ThemeMetadata, std::string> read_meta(const nlohmann::json& v) {
  return template_creator::theme_metadata_from_json(ordered_json(v));
}

}  // namespace

// Each handler reads its arguments by name from p and passes them to one operation; the names in
// quotes are what callers send, so renaming one breaks them.
void vz_register_templates(vz::dispatch::Registry& r) {
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);

  // ---- template files
  ops.add({"create_template"}, [](auto& p) {
    auto folder = p.write_folder("folder");
    auto name = p.text("name");
    auto theme = p.text("theme");
    auto subfolder = p.opt_text("subfolder");
    // The view borrows from the local subfolder, which lives until the call has returned.
    return tpl::create_template(folder, name, theme,
                                subfolder ? std::optional<std::string_view>(*subfolder) : std::nullopt);
  });
  ops.add({"save_template"}, [](auto& p) {
    // Unlike save_template_full, this request has no version count or theme: the file keeps its
    // own.
    tpl::SaveTemplateRequest q;
    q.path = p.text("path");
    q.variables = p.text("variables");
    q.enonce = p.text("enonce");
    q.reponse = p.text("reponse");
    q.details = p.text("details");
    q.qcm = p.opt_text("qcm");
    q.html = p.opt_text("html");
    q.header = p.opt_text("header");
    return tpl::save_template(q);
  });
  ops.add({"save_template_full"}, [](auto& p) {
    tpl::SaveTemplateFullRequest q;
    q.path = p.text("path");
    // p has a deduced type, so the word template is required here; without it the "<" would be
    // read as a comparison.
    q.version_count = p.template req<std::uint32_t>("version_count");
    q.theme = p.text("theme");
    q.variables = p.text("variables");
    q.enonce = p.text("enonce");
    q.reponse = p.text("reponse");
    q.details = p.text("details");
    q.qcm = p.opt_text("qcm");
    q.html = p.opt_text("html");
    q.header = p.opt_text("header");
    return tpl::save_template_full(q);
  });
  ops.add({"delete_template", Run::Serial, Offered::Both}, [](auto& p) {
    auto path = p.text("path");
    p.event("template_deleted", {{"path", path}});
    return tpl::delete_template(path);
  });

  // ---- listing
  ops.add({"list_templates", Run::Serial, Offered::Both, ChangesNothing},
          [](auto& p) { return ordered(tpl::list_templates(p.text("folder"))); });
  ops.add({"list_templates_with_colors", ChangesNothing},
          [](auto& p) { return ordered(tpl::list_templates_with_colors(p.text("folder"))); });
  // The operation returns a plain vector, with no error to pass on, hence ordered_list instead of
  // ordered.
  ops.add({"list_templates_multi", ChangesNothing}, [](auto& p) { return ordered_list(tpl::list_templates_multi(p.texts("folders"))); });
  ops.add({"search_templates", ChangesNothing}, [](auto& p) {
    auto folders = p.texts("folders");
    auto query = p.text("query");
    return ordered_list(tpl::search_templates(folders, query));
  });
  ops.add({"list_themes", Run::Serial, Offered::Both, ChangesNothing},
          [](auto& p) { return ordered(tpl::list_themes(p.text("folder"))); });
  ops.add({"get_templates_folder", Run::Serial, Offered::Both, ChangesNothing},
          [](auto& p) { return tpl::get_templates_folder(p.opt_text("configured_path")); });

  // ---- theme metadata
  ops.add({"parse_theme_metadata", ChangesNothing}, [](auto& p) {
    auto raw = p.text("raw");
    auto hint = p.opt_text("folder_hint");
    return template_creator::theme_metadata_to_json(tpl::question_theme_metadata(raw, hint));
  });
  ops.add({"serialize_theme_metadata", ChangesNothing},
          [](auto& p) { return template_creator::serialize_theme_metadata(p.req("meta", read_meta)); });

  // ---- generation
  ops.add({"load_template", Run::Serial, Offered::Both, ChangesNothing},
          [](auto& p) { return ordered(tpl::load_template(p.text("path"))); });
  // A remote client may leave the count out (1).
  ops.add({"generate_from_template", Run::Serial, Offered::Both}, [](auto& p) {
    auto path = p.text("path");
    // The page has to send a count, although generate_from_template answers the first version
    // whatever its value.
    auto count = p.remote() ? p.template opt<std::uint32_t>("count").value_or(1) : p.template req<std::uint32_t>("count");
    return ordered(tpl::generate_from_template(path, count));
  });
  ops.add({"generate_multiple_from_template"}, [](auto& p) {
    auto path = p.text("path");
    auto count = p.template req<std::uint32_t>("count");
    auto distinct = p.flag("distinct_variables");
    return ordered(tpl::generate_multiple_from_template(path, count, distinct));
  });
  // A remote client may leave the format out ("json"); over the remote control the call is an AI
  // action whose completion states how many questions were written, not how many were asked for.
  ops.add({"generate_batch_from_template", Run::Pool, Offered::Both}, [](auto& p) {
    auto path = p.text("path");
    auto count = p.template req<std::uint32_t>("count");
    auto format = p.remote() ? p.opt_text("format").value_or("json") : p.text("format");
    // Shared by the summary and the deferred job, which both outlive this handler's locals. It
    // starts at 0 and stays there if the export fails.
    auto written = std::make_shared<std::atomic<std::size_t>>(0);
    auto texts = dispatch::generate_batch_from_template_action(count, path);
    // Replaces the prepared summary: with 20 questions asked for and 18 written, it reports 18. It
    // has to be set before texts is moved into begin_ai_action.
    texts.summary = [written](const nlohmann::json&) {
      return templates::detail::decimal(written->load()) + " questions générées";
    };
    p.begin_ai_action(std::move(texts));
    // Captures by copy, because path, count and format are gone once the handler has returned. p
    // is left out of the job for the same reason.
    return dispatch::later([=]() -> std::expected<std::string, std::string> {
      auto r = tpl::generate_batch_from_template(path, count, format);
      if (!r) return std::unexpected(r.error());
      // Stored before the path is returned, so that a summary made from the finished job finds the
      // final number.
      written->store(r->written);
      return r->path;
    });
  });

  // ---- previews
  ops.add({"compile_template_preview", Run::Pool, dispatch::Timeout{shared::compile_wait_ms(shared::kPreviewPasses)}}, [](auto& p) -> std::expected<ordered_json, std::string> {
    // lualatex_path is not read here and stays empty, so the program comes from the workspace
    // settings or the system path; the batch command below does accept one.
    tpl::PreviewRequest q;
    q.path = p.text("path");
    q.output_dir = p.write_folder("output_dir");
    q.latex_template = p.opt_text("latex_template");
    q.two_pass_environments = p.opt_texts("two_pass_environments");
    auto r = tpl::compile_template_preview(q, p.app().resource_dir());
    // The two returns have different types, which is why the lambda spells out its result type.
    if (!r) return std::unexpected(r.error());
    return latex::to_ordered_json(*r);
  });
  // There is a wait per path besides the base one, since with a concurrency of 1 the previews run
  // one after another.
  ops.add({"batch_compile_template_previews", Run::Pool, dispatch::Timeout{.ms = shared::compile_wait_ms(shared::kPreviewPasses), .per_path_ms = shared::compile_wait_ms(shared::kPreviewPasses)}}, [](auto& p) {
    tpl::BatchPreviewRequest q;
    q.paths = p.texts("paths");
    q.output_dir = p.write_folder("output_dir");
    q.latex_template = p.opt_text("latex_template");
    q.lualatex_path = p.opt_text("lualatex_path");
    q.concurrency = p.template opt<std::uint64_t>("concurrency");
    q.two_pass_environments = p.opt_texts("two_pass_environments");
    auto& app = p.app();
    // Capturing app by reference works because the batch joins its threads before it returns, so
    // no progress call comes later. The events are emitted from those threads. Failures are
    // recorded per item in the report, so there is no error to unwrap here.
    auto report = tpl::batch_compile_template_previews(
        q, app.resource_dir(), [&app](const nlohmann::json& e) { app.emit("batch-preview-progress", e); });
    return tpl::to_ordered_json(report);
  });
  ops.add({"check_template_preview", ChangesNothing}, [](auto& p) {
    auto stem = p.text("template_stem");
    auto dir = p.text("previews_dir");
    // Without the template's path, the check can go by the stem alone, among the files directly in
    // previews_dir.
    auto path = p.opt_text("template_path");
    return ordered(tpl::check_template_preview(stem, dir, path));
  });
}
