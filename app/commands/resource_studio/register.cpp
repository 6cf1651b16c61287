// The resource studio commands of the front end.
#include "app/commands/resource_studio/resource_studio.hpp"
#include "app/dispatch/registry.hpp"
#include "core/resource_studio/recipes.hpp"
#include "core/util/time.hpp"

namespace {

using namespace vz;
using namespace vz::resource_studio;
using vz::dispatch::Args;

// The arguments shared by the two model compile commands.
ResourceCompileRequest compile_request(Args& a) {
  ResourceCompileRequest r;
  r.items = a.req<std::vector<ResourceItemDto>>("items");
  r.resource_name = a.text("resourceName");
  r.output_dir = a.text("outputDir");
  r.lualatex_path = a.text("lualatexPath");
  r.open_after = a.flag("openAfter");
  r.timer_seconds = a.opt<std::uint32_t>("timerSeconds");
  r.image_path = a.opt_text("imagePath");
  r.sticker_path = a.opt_text("stickerPath");
  r.image_calculatrice_path = a.opt_text("imageCalculatricePath");
  return r;
}

}  // namespace

void vz_register_resource_studio(vz::dispatch::Registry& r) {
  r.async("compile_model_with_items", [](Args& a) {
    auto path = a.text("templatePath");
    auto req = compile_request(a);
    return compile_model_with_items(path, req, a.app().resource_dir());
  });
  r.async("compile_generated_model_with_items", [](Args& a) {
    auto kind = a.text("modelKind");
    auto base = a.text("baseTemplatePath");
    auto req = compile_request(a);
    return compile_generated_model_with_items(kind, base, req, a.app().resource_dir());
  });
  r.async("compile_resource", [](Args& a) {
    auto tex = a.text("texContent");
    auto out = a.text("outputDir");
    auto stem = a.text("fileStem");
    auto program = a.text("lualatexPath");
    auto open = a.flag("openAfter");
    return compile_resource(tex, out, stem, program, open, a.app().resource_dir());
  });
  r.sync("model_question_capacity", [](Args& a) { return model_question_capacity(a.text("templatePath")); });
  r.sync("inspect_tex_model", [](Args& a) { return inspect_tex_model(a.text("templatePath")); });
  r.async("import_tex_model", [](Args& a) {
    auto dest = a.opt_text("destFolder");
    auto picker = a.app().state().get<ModelFilePicker>();
    return import_tex_model(picker.get(), dest);
  });
  r.sync("build_fixed_tex", [](Args& a) {
    auto recipe = a.req<DocumentRecipeDto>("recipe");
    auto count = a.req<std::uint32_t>("count");
    auto front = a.req<FrontMatterDto>("frontMatter");
    return build_fixed_tex(recipe, count, front, util::now());
  });
  r.sync("populate_fixed_tex", [](Args& a) {
    auto tex = a.text("fixedTex");
    auto items = a.req<std::vector<ResourceItemDto>>("items");
    return populate_fixed_tex(tex, items);
  });
  r.sync("save_document_recipe", [](Args& a) {
    auto folder = a.text("folder");
    auto name = a.text("name");
    auto recipe = a.req<DocumentRecipeDto>("recipe");
    return save_document_recipe(folder, name, recipe);
  });
  r.sync("load_document_recipe", [](Args& a) { return load_document_recipe(a.text("path")); });
  r.sync("list_document_recipes", [](Args& a) { return list_document_recipes(a.text("folder")); });
  r.sync("delete_document_recipe", [](Args& a) { return delete_document_recipe(a.text("path")); });
  r.waiting("abstract_document_to_recipe", [](Args& a) {
    auto document = a.req<UploadedDocumentDto>("document");
    auto options = a.req<AnalyzeOptionsDto>("options");
    auto provider = a.text("provider");
    auto key = a.opt_text("apiKey");
    auto model = a.opt_text("model");
    return abstract_document_to_recipe(document, options, provider, key, model);
  });
  r.sync("read_uploaded_document", [](Args& a) { return read_uploaded_document(a.text("filePath")); });
  r.sync("draw_questions_from_basket", [](Args& a) {
    auto paths = a.texts("basketPaths");
    auto count = a.req<std::uint32_t>("count");
    return draw_questions_from_basket(paths, count);
  });
}
