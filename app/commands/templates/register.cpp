// Registration of the template commands and of their WebSocket methods.
#include <atomic>
#include <memory>

#include "app/commands/templates/internal.hpp"
#include "app/commands/templates/templates.hpp"
#include "app/dispatch/args.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"
#include "core/template_creator/theme_metadata.hpp"

namespace {

using namespace vz;
using dispatch::Args;
using nlohmann::ordered_json;
namespace tpl = vz::templates;

template <class T>
ordered_json ordered_list(const std::vector<T>& list) {
  auto out = ordered_json::array();
  for (const auto& e : list) out.push_back(tpl::to_ordered_json(e));
  return out;
}

template <class T>
std::expected<ordered_json, std::string> ordered(const std::expected<T, std::string>& r) {
  if (!r) return std::unexpected(r.error());
  if constexpr (requires { r->begin(); })
    return ordered_list(*r);
  else
    return tpl::to_ordered_json(*r);
}

std::expected<template_creator::ThemeMetadata, std::string> read_meta(const nlohmann::json& v) {
  return template_creator::theme_metadata_from_json(ordered_json(v));
}

void register_commands(dispatch::Registry& r) {
  // ---- template files
  r.sync("create_template", [](Args& a) {
    auto folder = a.text("folder");
    auto name = a.text("name");
    auto theme = a.text("theme");
    auto subfolder = a.opt_text("subfolder");
    return tpl::create_template(folder, name, theme,
                                subfolder ? std::optional<std::string_view>(*subfolder) : std::nullopt);
  });
  r.sync("save_template", [](Args& a) {
    tpl::SaveTemplateRequest q;
    q.path = a.text("path");
    q.variables = a.text("variables");
    q.enonce = a.text("enonce");
    q.reponse = a.text("reponse");
    q.details = a.text("details");
    q.qcm = a.opt_text("qcm");
    q.html = a.opt_text("html");
    q.header = a.opt_text("header");
    return tpl::save_template(q);
  });
  r.sync("save_template_full", [](Args& a) {
    tpl::SaveTemplateFullRequest q;
    q.path = a.text("path");
    q.version_count = a.req<std::uint32_t>("versionCount");
    q.theme = a.text("theme");
    q.variables = a.text("variables");
    q.enonce = a.text("enonce");
    q.reponse = a.text("reponse");
    q.details = a.text("details");
    q.qcm = a.opt_text("qcm");
    q.html = a.opt_text("html");
    q.header = a.opt_text("header");
    return tpl::save_template_full(q);
  });
  r.sync("delete_template", [](Args& a) { return tpl::delete_template(a.text("path")); });

  // ---- listing
  r.sync("list_templates", [](Args& a) { return ordered(tpl::list_templates(a.text("folder"))); });
  r.sync("list_templates_with_colors",
         [](Args& a) { return ordered(tpl::list_templates_with_colors(a.text("folder"))); });
  r.sync("list_templates_multi", [](Args& a) { return ordered_list(tpl::list_templates_multi(a.texts("folders"))); });
  r.sync("search_templates", [](Args& a) {
    auto folders = a.texts("folders");
    auto query = a.text("query");
    return ordered_list(tpl::search_templates(folders, query));
  });
  r.sync("list_themes", [](Args& a) { return ordered(tpl::list_themes(a.text("folder"))); });
  r.sync("get_templates_folder", [](Args& a) { return tpl::get_templates_folder(a.opt_text("configuredPath")); });

  // ---- theme metadata
  r.sync("parse_theme_metadata", [](Args& a) {
    auto raw = a.text("raw");
    auto hint = a.opt_text("folderHint");
    return template_creator::theme_metadata_to_json(tpl::question_theme_metadata(raw, hint));
  });
  r.sync("serialize_theme_metadata",
         [](Args& a) { return template_creator::serialize_theme_metadata(a.req("meta", read_meta)); });

  // ---- generation
  r.sync("load_template", [](Args& a) { return ordered(tpl::load_template(a.text("path"))); });
  r.sync("generate_from_template", [](Args& a) {
    auto path = a.text("path");
    auto count = a.req<std::uint32_t>("count");
    return ordered(tpl::generate_from_template(path, count));
  });
  r.sync("generate_multiple_from_template", [](Args& a) {
    auto path = a.text("path");
    auto count = a.req<std::uint32_t>("count");
    auto distinct = a.flag("distinctVariables");
    return ordered(tpl::generate_multiple_from_template(path, count, distinct));
  });
  r.async("generate_batch_from_template", [](Args& a) -> std::expected<std::string, std::string> {
    auto path = a.text("path");
    auto count = a.req<std::uint32_t>("count");
    auto format = a.text("format");
    auto r = tpl::generate_batch_from_template(path, count, format);
    if (!r) return std::unexpected(r.error());
    return r->path;
  });

  // ---- previews
  r.async("compile_template_preview", [](Args& a) -> std::expected<ordered_json, std::string> {
    tpl::PreviewRequest q;
    q.path = a.text("path");
    q.output_dir = a.text("outputDir");
    q.latex_template = a.opt_text("latexTemplate");
    q.two_pass_environments = a.opt_texts("twoPassEnvironments");
    auto r = tpl::compile_template_preview(q, a.app().resource_dir());
    if (!r) return std::unexpected(r.error());
    return latex::to_ordered_json(*r);
  });
  r.async("batch_compile_template_previews", [](Args& a) {
    tpl::BatchPreviewRequest q;
    q.paths = a.texts("paths");
    q.output_dir = a.text("outputDir");
    q.latex_template = a.opt_text("latexTemplate");
    q.lualatex_path = a.opt_text("lualatexPath");
    q.concurrency = a.opt<std::uint64_t>("concurrency");
    q.two_pass_environments = a.opt_texts("twoPassEnvironments");
    auto& app = a.app();
    auto report = tpl::batch_compile_template_previews(
        q, app.resource_dir(), [&app](const nlohmann::json& p) { app.emit("batch-preview-progress", p); });
    return tpl::to_ordered_json(report);
  });
  r.sync("check_template_preview", [](Args& a) {
    auto stem = a.text("templateStem");
    auto dir = a.text("previewsDir");
    auto path = a.opt_text("templatePath");
    return ordered(tpl::check_template_preview(stem, dir, path));
  });
}

void register_methods(ws::MethodTable& m) {
  m.add("list_themes", [](ws::MethodCall& c) { return ordered(tpl::list_themes(c.text("folder"))); });
  m.add("list_templates", [](ws::MethodCall& c) { return ordered(tpl::list_templates(c.text("folder"))); });
  m.add("load_template", [](ws::MethodCall& c) { return ordered(tpl::load_template(c.text("path"))); });
  m.add("delete_template", [](ws::MethodCall& c) -> ws::Outcome {
    auto path = c.text("path");
    auto r = tpl::delete_template(path);
    if (!r) return std::unexpected(r.error());
    c.event("template_deleted", {{"path", path}});
    return nullptr;
  });
  m.add("get_templates_folder",
        [](ws::MethodCall& c) { return tpl::get_templates_folder(c.opt_text("configured_path")); });
  m.add("generate_from_template", [](ws::MethodCall& c) {
    auto path = c.text("path");
    auto count = c.opt_u32("count").value_or(1);
    return ordered(tpl::generate_from_template(path, count));
  });
  m.add_async("generate_batch_from_template", [](std::shared_ptr<ws::MethodCall> call, ws::Done done) {
    auto path = call->text("path");
    auto count = call->u32("count");
    auto format = call->text_or("format", "json");
    // The completion states how many questions were written, not how many were asked for.
    auto written = std::make_shared<std::atomic<std::size_t>>(0);
    auto texts = ws::generate_batch_from_template_action(count, path);
    texts.summary = [written](const nlohmann::json&) {
      return templates::detail::decimal(written->load()) + " questions generees";
    };
    call->begin_ai_action(std::move(texts));
    call->app().spawn([path, count, format, written, done = std::move(done)]() {
      ws::Outcome outcome;
      try {
        auto r = tpl::generate_batch_from_template(path, count, format);
        if (r) {
          written->store(r->written);
          outcome = nlohmann::json(r->path);
        } else {
          outcome = std::unexpected(r.error());
        }
      } catch (const std::exception& e) {
        outcome = std::unexpected(std::string(e.what()));
      }
      done(std::move(outcome));
    });
  });
}

}  // namespace

void vz_register_templates(vz::dispatch::Registry& r) {
  register_commands(r);
  register_methods(vz::ws::router_methods());
}
