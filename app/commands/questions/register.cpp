// The question-set commands of the front end and their WebSocket methods.
#include <algorithm>

#include "app/commands/questions/questions.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"

namespace {

using namespace vz;
using vz::dispatch::Args;
using vz::ws::MethodCall;

auto read_set = [](const nlohmann::json& v) { return models::read_question_set_argument(v); };
auto read_question = [](const nlohmann::json& v) { return models::read_single_question_dto(v); };

// Results as records in declared order (the front end's answers).
template <class T>
std::expected<nlohmann::ordered_json, std::string> ordered(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  using models::to_ordered_json;
  using questions::to_ordered_json;
  return to_ordered_json(*r);
}

template <class T>
nlohmann::ordered_json ordered_value(const T& v) {
  using models::to_ordered_json;
  using questions::to_ordered_json;
  return to_ordered_json(v);
}

void register_commands(dispatch::Registry& r) {
  r.sync("save_question_set", [](Args& a) {
    auto set = a.req("questionSet", read_set);
    auto base = a.text("basePath");
    auto override_id = a.opt_text("overrideZrId");
    return questions::save_question_set(set, base, override_id);
  });
  r.sync("load_question_set_from_database", [](Args& a) {
    auto base = a.text("generatedBase");
    auto classe = a.text("classe");
    auto date = a.text("date");
    auto id = a.opt_text("zrId");
    return ordered(questions::load_class_series(base, classe, date, id));
  });
  r.sync("new_question_set", [](Args& a) {
    auto class_id = a.text("classId");
    auto date = a.text("date");
    return ordered_value(questions::new_question_set(class_id, date));
  });
  r.sync("get_question", [](Args& a) {
    auto set = a.req("questionSet", read_set);
    auto index = a.req<std::uint64_t>("index");
    return ordered_value(questions::get_question(set, index));
  });
  r.sync("update_question", [](Args& a) {
    auto set = a.req("questionSet", read_set);
    auto index = a.req<std::uint64_t>("index");
    auto q = a.req("question", read_question);
    return ordered_value(questions::update_question(std::move(set), index, std::move(q)));
  });
  r.sync("load_question_set", [](Args& a) { return ordered(questions::load_question_set(a.text("filePath"))); });
  r.sync("save_question_set_legacy", [](Args& a) {
    auto set = a.req("questionSet", read_set);
    auto base = a.text("basePath");
    return questions::save_question_set_legacy(set, base);
  });
  r.sync("list_question_sets", [](Args& a) {
    auto classe = a.text("classe");
    auto base = a.text("basePath");
    return ordered(questions::list_question_sets(classe, base));
  });
  r.sync("get_default_paths",
         [](Args& a) { return ordered_value(questions::get_default_paths(a.opt_flag("useLocal").value_or(false))); });
  r.sync("list_available_dates", [](Args& a) {
    auto base = a.text("generatedBase");
    auto classe = a.text("classe");
    auto year = a.opt_text("year");
    auto month = a.opt_text("month");
    return ordered(questions::list_available_dates(base, classe, year, month));
  });
  r.sync("get_recent_series", [](Args& a) {
    auto base = a.text("generatedBase");
    auto count = a.opt<std::uint64_t>("count");
    auto ids = a.opt_texts("classIds");
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count.value_or(5), 1000));
    return ordered_value(questions::recent_series(base, n, ids.value_or(std::vector<std::string>{})));
  });
  r.sync("check_pdf_exists", [](Args& a) {
    auto classe = a.text("classe");
    auto date = a.text("date");
    auto base = a.text("generatedBase");
    return ordered(questions::check_pdf_exists(classe, date, base));
  });
  r.sync("list_generated_files", [](Args& a) {
    auto classe = a.text("classe");
    auto date = a.text("date");
    auto base = a.text("generatedBase");
    return ordered(questions::list_generated_files(classe, date, base));
  });
  r.sync("open_generated_folder", [](Args& a) {
    auto file = a.opt_text("filePath");
    auto classe = a.opt_text("classe");
    auto date = a.opt_text("date");
    auto base = a.opt_text("generatedBase");
    return questions::open_generated_folder(file, classe, date, base);
  });
  r.sync("check_destination_paths", [](Args& a) {
    auto classe = a.text("classe");
    auto date = a.text("date");
    auto base = a.text("generatedBase");
    return ordered(questions::check_destination_paths(classe, date, base));
  });
  for (const char* name : {"get_question_preview_images", "get_series_preview"}) {
    r.sync(name, [](Args& a) {
      auto classe = a.text("classe");
      auto date = a.text("date");
      auto base = a.text("generatedBase");
      auto previews = a.opt_text("previewsBase");
      return ordered(questions::get_series_preview(classe, date, base, previews));
    });
  }
  r.sync("ensure_directory", [](Args& a) { return questions::ensure_directory(a.text("path")); });
  r.sync("copy_file", [](Args& a) {
    auto from = a.text("from");
    auto to = a.text("to");
    return questions::copy_file(from, to);
  });
  r.sync("rename_file", [](Args& a) {
    auto from = a.text("from");
    auto to = a.text("to");
    return questions::rename_file(from, to);
  });
  r.sync("sync_to_binding", [](Args& a) {
    auto source = a.text("sourcePath");
    auto base = a.text("generatedBase");
    auto binding = a.text("bindingBase");
    return questions::sync_to_binding(source, base, binding);
  });
}

// WebSocket methods: snake_case keys, answers as JSON values (keys in byte order).
void register_methods(ws::MethodTable& t) {
  if (t.find("get_question")) return;  // already registered by an earlier start-up in this process
  t.add("get_question", [](MethodCall& c) {
    auto set = c.req("question_set", read_set);
    auto index = c.u64("index");
    return ordered_value(questions::get_question(set, index));
  });
  t.add("update_question", [](MethodCall& c) {
    auto set = c.req("question_set", read_set);
    auto index = c.u64("index");
    auto q = c.req("question", read_question);
    auto answer = ordered_value(questions::update_question(std::move(set), index, std::move(q)));
    c.event("question_updated", nlohmann::json::object());
    return answer;
  });
  t.add("new_question_set", [](MethodCall& c) {
    auto class_id = c.text("class_id");
    auto date = c.text("date");
    return ordered_value(questions::new_question_set(class_id, date));
  });
  t.add("save_question_set", [](MethodCall& c) -> ws::Outcome {
    auto set = c.req("question_set", read_set);
    auto base = c.text("base_path");
    auto saved = questions::save_question_set(set, base, std::nullopt);
    if (!saved) return std::unexpected(saved.error());
    c.event("question_saved", nlohmann::json::object());
    return nlohmann::json(*saved);
  });
  t.add("load_question_set", [](MethodCall& c) { return ordered(questions::load_question_set(c.text("file_path"))); });
  t.add("list_question_sets", [](MethodCall& c) {
    auto classe = c.text("classe");
    auto base = c.text("base_path");
    return ordered(questions::list_question_sets(classe, base));
  });
  t.add("load_question_set_from_database", [](MethodCall& c) {
    auto base = c.text("generated_base");
    auto classe = c.text("classe");
    auto date = c.text("date");
    auto id = c.opt_text("zr_id");
    return ordered(questions::load_class_series(base, classe, date, id));
  });
  t.add("check_pdf_exists", [](MethodCall& c) {
    auto classe = c.text("classe");
    auto date = c.text("date");
    auto base = c.text("generated_base");
    return ordered(questions::check_pdf_exists(classe, date, base));
  });
  t.add("ensure_directory", [](MethodCall& c) { return questions::ensure_directory(c.text("path")); });
  t.add("get_default_paths", [](MethodCall& c) {
    return ordered_value(questions::get_default_paths(c.opt_flag("use_local").value_or(false)));
  });
  t.add("list_available_dates", [](MethodCall& c) {
    auto base = c.text("generated_base");
    auto classe = c.text("classe");
    auto year = c.opt_text("year");
    auto month = c.opt_text("month");
    return ordered(questions::list_available_dates(base, classe, year, month));
  });
  t.add("list_generated_files", [](MethodCall& c) {
    auto classe = c.text("classe");
    auto date = c.text("date");
    auto base = c.text("generated_base");
    return ordered(questions::list_generated_files(classe, date, base));
  });
}

}  // namespace

void vz_register_questions(vz::dispatch::Registry& r) {
  register_commands(r);
  register_methods(vz::ws::router_methods());
}
