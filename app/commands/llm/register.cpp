// The chat-model commands of the front end and their WebSocket methods.
#include "app/commands/llm/llm.hpp"
#include "app/dispatch/registry.hpp"
#include "app/ws/router.hpp"
#include "core/llm/authoring.hpp"

namespace {

using namespace vz;
using vz::dispatch::Args;
using vz::ws::MethodCall;

auto read_question = [](const nlohmann::json& v) { return models::read_single_question_dto(v); };

nlohmann::ordered_json catalogue() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& info : llm::provider_catalogue(llm::kAllProviderKinds)) list.push_back(llm::to_json(info));
  return list;
}

template <class T>
std::expected<nlohmann::ordered_json, std::string> as_record(std::expected<T, std::string> r) {
  if (!r) return std::unexpected(r.error());
  if constexpr (std::is_same_v<T, models::SingleQuestionDto>)
    return models::to_ordered_json(*r);
  else
    return llm::to_json(*r);
}

void register_commands(dispatch::Registry& r) {
  r.sync("get_available_providers", [](Args&) { return catalogue(); });
  r.async("generate_question", [](Args& a) {
    auto classe = a.text("classe");
    auto theme = a.text("theme");
    auto provider = a.text("provider");
    auto key = a.opt_text("apiKey");
    auto model = a.opt_text("model");
    return as_record(llm::generate_question(classe, theme, provider, key, model));
  });
  r.async("improve_question", [](Args& a) {
    auto question = a.req("question", read_question);
    auto instruction = a.text("instruction");
    auto provider = a.text("provider");
    auto key = a.opt_text("apiKey");
    auto model = a.opt_text("model");
    return as_record(llm::improve_question(question, instruction, provider, key, model));
  });
  r.async("abstract_to_template", [](Args& a) {
    auto question = a.req("question", read_question);
    auto provider = a.text("provider");
    auto key = a.opt_text("apiKey");
    auto model = a.opt_text("model");
    return llm::abstract_to_template(question, provider, key, model);
  });
  r.async("test_api_key", [](Args& a) {
    auto provider = a.text("provider");
    auto key = a.text("apiKey");
    auto model = a.opt_text("model");
    return llm::test_api_key(provider, key, model);
  });
  r.async("list_provider_models", [](Args& a) {
    auto provider = a.text("provider");
    auto key = a.opt_text("apiKey");
    return llm::list_provider_models(provider, key);
  });
  r.async("ai_modify_content", [](Args& a) {
    auto content = a.text("content");
    auto prompt = a.text("prompt");
    auto config = a.req("modelConfig", llm::read_ai_model_config);
    return as_record(llm::ai_modify_content(content, prompt, config));
  });
  r.sync("save_api_key", [](Args& a) {
    auto provider = a.text("provider");
    auto key = a.text("key");
    return llm_commands::save_api_key(provider, key);
  });
}

// Runs an awaited method on the program's pool and answers from there.
template <class F>
void run_later(const std::shared_ptr<MethodCall>& call, ws::Done done, F f) {
  call->app().spawn([f = std::move(f), done = std::move(done)]() mutable {
    ws::Outcome outcome;
    try {
      outcome = ws::to_outcome(f());
    } catch (const std::exception& e) {
      outcome = std::unexpected(std::string(e.what()));
    }
    done(std::move(outcome));
  });
}

// WebSocket methods: snake_case keys, answers as JSON values (keys in byte order).
void register_methods(ws::MethodTable& t) {
  t.add("get_available_providers", [](MethodCall&) { return nlohmann::json(catalogue()); });
  t.add_async("list_provider_models", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    auto provider = c->text("provider");
    auto key = c->opt_text("api_key");
    run_later(c, std::move(done), [=] { return llm::list_provider_models(provider, key); });
  });
  t.add_async("test_api_key", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    auto provider = c->text("provider");
    auto key = c->text("api_key");
    auto model = c->opt_text("model");
    run_later(c, std::move(done), [=] { return llm::test_api_key(provider, key, model); });
  });
  t.add_async("generate_question", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    auto classe = c->text("classe");
    auto theme = c->text("theme");
    auto provider = c->text("provider");
    auto key = c->opt_text("api_key");
    auto model = c->opt_text("model");
    c->begin_ai_action(ws::generate_question_action(classe, theme, provider));
    c->event("question_generated", {{"classe", classe}, {"theme", theme}});
    run_later(c, std::move(done), [=] { return as_record(llm::generate_question(classe, theme, provider, key, model)); });
  });
  t.add_async("improve_question", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    auto question = c->req("question", read_question);
    auto instruction = c->text("instruction");
    auto provider = c->text("provider");
    auto key = c->opt_text("api_key");
    auto model = c->opt_text("model");
    c->event("question_improved", nlohmann::json::object());
    run_later(c, std::move(done), [=] {
      return as_record(llm::improve_question(question, instruction, provider, key, model));
    });
  });
  t.add_async("abstract_to_template", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    auto question = c->req("question", read_question);
    auto provider = c->text("provider");
    auto key = c->opt_text("api_key");
    auto model = c->opt_text("model");
    c->event("template_abstracted", nlohmann::json::object());
    run_later(c, std::move(done), [=] { return llm::abstract_to_template(question, provider, key, model); });
  });
}

}  // namespace

void vz_register_llm(vz::dispatch::Registry& r) {
  register_commands(r);
  register_methods(vz::ws::router_methods());
}
