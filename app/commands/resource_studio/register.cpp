// The resource studio operations of the page, each declared once.
#include "app/commands/resource_studio/resource_studio.hpp"
#include "app/commands/shared/compile_wait.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/operation.hpp"
#include "core/resource_studio/recipes.hpp"
#include "core/util/time.hpp"

namespace {

using namespace vz;
using namespace vz::resource_studio;

// The parameters shared by the two model compile operations.
template <class P>
ResourceCompileRequest compile_request(P& p) {
  // The parameter names here are shared by both model compile operations, so renaming one changes
  // what the page must send to each of them.
  ResourceCompileRequest r;
  // The `template` keyword is required because P is a dependent type: without it the `<` would be
  // read as a comparison.
  r.items = p.template req<std::vector<ResourceItemDto>>("items");
  r.resource_name = p.text("resource_name");
  r.output_dir = p.write_folder("output_dir");
  r.lualatex_path = p.text("lualatex_path");
  r.open_after = p.flag("open_after");
  // The optional parameters stay optional in the request, so a compile can tell an absent timer or
  // picture from one that was given.
  r.timer_seconds = p.opt_u32("timer_seconds");
  r.image_path = p.opt_text("image_path");
  r.sticker_path = p.opt_text("sticker_path");
  r.image_calculatrice_path = p.opt_text("image_calculatrice_path");
  return r;
}

}  // namespace

// Each entry pairs the name the page calls with a run mode, its limits and a handler. The handlers
// are thin: they read parameters by name, call the function of the same name in
// vz::resource_studio and return its result, so the checks on paths and the error texts belong to
// that function. `auto& p` keeps them independent of the concrete parameter type, which is also
// why compile_request is a template.
void vz_register_resource_studio(vz::dispatch::Registry& r) {
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);
  // The timeout is computed from the number of LuaLaTeX passes instead of being written as a
  // figure. The header allows two passes of 300 s, up to 600 s of compiling, so a change to the
  // passes has to reach this wait too.
  ops.add({"compile_model_with_items", Run::Pool, dispatch::Timeout{shared::compile_wait_ms(shared::kWorkshopPasses)}}, [](auto& p) {
    auto path = p.text("template_path");
    auto req = compile_request(p);
    return compile_model_with_items(path, req, p.app().resource_dir());
  });
  ops.add({"compile_generated_model_with_items", Run::Pool, dispatch::Timeout{shared::compile_wait_ms(shared::kWorkshopPasses)}}, [](auto& p) {
    auto kind = p.text("model_kind");
    auto base = p.text("base_template_path");
    auto req = compile_request(p);
    return compile_generated_model_with_items(kind, base, req, p.app().resource_dir());
  });
  ops.add({"compile_resource", Run::Pool, dispatch::Timeout{shared::compile_wait_ms(shared::kWorkshopPasses)}}, [](auto& p) {
    // Reading into locals fixes the order in which the parameters are read; written directly as
    // call arguments, that order would be unspecified in C++.
    auto tex = p.text("tex_content");
    auto out = p.write_folder("output_dir");
    auto stem = p.text("file_stem");
    auto program = p.text("lualatex_path");
    auto open = p.flag("open_after");
    return compile_resource(tex, out, stem, program, open, p.app().resource_dir());
  });
  ops.add({"model_question_capacity", Run::Serial, ChangesNothing},
          [](auto& p) { return model_question_capacity(p.text("template_path")); });
  ops.add({"inspect_tex_model", Run::Serial, ChangesNothing}, [](auto& p) { return inspect_tex_model(p.text("template_path")); });
  ops.add({"import_tex_model", Run::Pool}, [](auto& p) {
    // No folder (absent, empty or blank) is the default models folder.
    auto dest = p.opt_write_folder_or_none("dest_folder");
    // The browser host names the file its own dialog chose; the window asks its native dialog.
    auto source = p.opt_text("source_path");
    // The local holds the picker for the whole call, since the import receives only the raw
    // pointer taken from it.
    auto picker = p.app().state().template get<ModelFilePicker>();
    return import_tex_model(picker.get(), dest, source);
  });
  ops.add({"build_fixed_tex", Run::Serial}, [](auto& p) {
    auto recipe = p.template req<DocumentRecipeDto>("recipe");
    auto count = p.u32("count");
    auto front = p.template req<FrontMatterDto>("front_matter");
    // The current time is passed in as an argument, so the build takes its date from the caller.
    return build_fixed_tex(recipe, count, front, util::now());
  });
  ops.add({"populate_fixed_tex", Run::Serial}, [](auto& p) {
    auto tex = p.text("fixed_tex");
    auto items = p.template req<std::vector<ResourceItemDto>>("items");
    return populate_fixed_tex(tex, items);
  });
  ops.add({"save_document_recipe", Run::Serial}, [](auto& p) {
    auto folder = p.write_folder("folder");
    auto name = p.text("name");
    auto recipe = p.template req<DocumentRecipeDto>("recipe");
    return save_document_recipe(folder, name, recipe);
  });
  ops.add({"load_document_recipe", Run::Serial, ChangesNothing}, [](auto& p) { return load_document_recipe(p.text("path")); });
  ops.add({"list_document_recipes", Run::Serial, ChangesNothing}, [](auto& p) { return list_document_recipes(p.text("folder")); });
  ops.add({"delete_document_recipe", Run::Serial}, [](auto& p) { return delete_document_recipe(p.text("path")); });
  // Timeout counts in milliseconds, as compile_wait_ms shows: 100000 is 100 s, ten more than the
  // 90 s granted to the chat request, so the request reaches its own limit first and can still
  // report it.
  ops.add({"abstract_document_to_recipe", Run::Waiting, dispatch::Timeout{100000}, dispatch::Waits::ChatModel}, [](auto& p) {
    auto document = p.template req<UploadedDocumentDto>("document");
    auto options = p.template req<AnalyzeOptionsDto>("options");
    auto provider = p.text("provider");
    auto key = p.opt_text("api_key");
    auto model = p.opt_text("model");
    return abstract_document_to_recipe(document, options, provider, key, model);
  });
  ops.add({"read_uploaded_document", Run::Serial}, [](auto& p) { return read_uploaded_document(p.text("file_path")); });
  // With `report_left_out` the answer also says which templates the draw left out:
  // {items, leftOut: [{path, reason}]}; without it, the items alone.
  ops.add({"draw_questions_from_basket", Run::Serial}, [](auto& p) -> std::expected<nlohmann::ordered_json, std::string> {
    auto paths = p.texts("basket_paths");
    auto count = p.u32("count");
    // An absent flag counts as false, which keeps the plain list of items as the default answer.
    const bool report = p.opt_flag("report_left_out").value_or(false);
    std::vector<LeftOutTemplate> left_out;
    // No seed is given, so the draw is seeded from the clock. The left-out templates are collected
    // whether or not the page asked for them.
    auto items = draw_questions_from_basket(paths, count, std::nullopt, &left_out);
    if (!items) return std::unexpected(items.error());
    // The flag alone picks the shape of the answer: a page that asked for the report gets the
    // object even when no template was left out.
    if (report) return basket_draw_answer(*items, left_out);
    return nlohmann::ordered_json(*items);
  });
}
