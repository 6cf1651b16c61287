// The chat-model commands of the front end and their WebSocket methods. Both read the same
// arguments; only the key of the API key differs (camelCase "apiKey", snake_case "api_key").
#include "app/commands/llm/llm.hpp"
#include "app/dispatch/registry.hpp"
#include "app/shell/app_handle.hpp"
#include "app/shell/request_stops.hpp"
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

constexpr std::string_view kCommandKey = "apiKey";
constexpr std::string_view kMethodKey = "api_key";

// The chat model a call names: provider, optional key, optional model.
struct Choice {
  std::string provider;
  std::optional<std::string> key;
  std::optional<std::string> model;
};
template <class R>
Choice read_choice(R& r, std::string_view key_name) {
  auto provider = r.text("provider");
  auto key = r.opt_text(key_name);
  auto model = r.opt_text("model");
  return {std::move(provider), std::move(key), std::move(model)};
}

struct Generate {
  std::string classe, theme;
  Choice c;
  std::shared_ptr<const net::Cancel> cancel;
  auto operator()() const { return as_record(llm::generate_question(classe, theme, c.provider, c.key, c.model, cancel)); }
};
template <class R>
Generate read_generate(R& r, std::string_view key_name) {
  auto classe = r.text("classe");
  auto theme = r.text("theme");
  return {std::move(classe), std::move(theme), read_choice(r, key_name)};
}

struct Improve {
  models::SingleQuestionDto question;
  std::string instruction;
  Choice c;
  std::shared_ptr<const net::Cancel> cancel;
  auto operator()() const {
    return as_record(llm::improve_question(question, instruction, c.provider, c.key, c.model, cancel));
  }
};

// A command call naming a `requestId` runs under a stop switch the page reaches with the shell's
// "plugin:request|cancel" (when the program keeps its request stops).
template <class Op>
auto run_stoppable(Args& a, Op op) {
  auto id = a.opt_text("requestId");
  auto requests = a.app().state().get<shell::RequestStops>();
  if (!id || id->empty() || !requests) return op();
  shell::RequestStopScope scope(std::move(requests), *id);
  op.cancel = scope.cancel();
  return op();
}
template <class R>
Improve read_improve(R& r, std::string_view key_name) {
  auto question = r.req("question", read_question);
  auto instruction = r.text("instruction");
  return {std::move(question), std::move(instruction), read_choice(r, key_name)};
}

struct Abstract {
  models::SingleQuestionDto question;
  Choice c;
  auto operator()() const { return llm::abstract_to_template(question, c.provider, c.key, c.model); }
};
template <class R>
Abstract read_abstract(R& r, std::string_view key_name) {
  auto question = r.req("question", read_question);
  return {std::move(question), read_choice(r, key_name)};
}

// The key is required here, for "ollama" too; the model is the teacher's choice, when made.
struct TestKey {
  std::string provider, key;
  std::optional<std::string> model;
  auto operator()() const { return llm::test_api_key(provider, key, model); }
};
template <class R>
TestKey read_test_key(R& r, std::string_view key_name) {
  auto provider = r.text("provider");
  auto key = r.text(key_name);
  auto model = r.opt_text("model");
  return {std::move(provider), std::move(key), std::move(model)};
}

struct ListModels {
  std::string provider;
  std::optional<std::string> key;
  auto operator()() const { return llm::list_provider_models(provider, key); }
};
template <class R>
ListModels read_list_models(R& r, std::string_view key_name) {
  auto provider = r.text("provider");
  auto key = r.opt_text(key_name);
  return {std::move(provider), std::move(key)};
}

void register_commands(dispatch::Registry& r) {
  r.sync("get_available_providers", [](Args&) { return catalogue(); });
  r.waiting("generate_question", [](Args& a) { return run_stoppable(a, read_generate(a, kCommandKey)); });
  r.waiting("improve_question", [](Args& a) { return run_stoppable(a, read_improve(a, kCommandKey)); });
  r.waiting("abstract_to_template", [](Args& a) { return read_abstract(a, kCommandKey)(); });
  r.waiting("test_api_key", [](Args& a) { return read_test_key(a, kCommandKey)(); });
  r.waiting("list_provider_models", [](Args& a) { return read_list_models(a, kCommandKey)(); });
  r.waiting("ai_modify_content", [](Args& a) {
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

// Runs an awaited method on the program's waiting threads and answers from there.
template <class F>
void run_later(const std::shared_ptr<MethodCall>& call, ws::Done done, F f) {
  call->app().spawn_waiting([f = std::move(f), done = std::move(done)]() mutable {
    ws::Outcome outcome;
    try {
      outcome = ws::to_outcome(f());
    } catch (const std::exception& e) {
      outcome = std::unexpected(std::string(e.what()));
    }
    done(std::move(outcome));
  });
}

void register_methods(ws::MethodTable& t) {
  t.add("get_available_providers", [](MethodCall&) { return nlohmann::json(catalogue()); });
  t.add_async("list_provider_models", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    run_later(c, std::move(done), read_list_models(*c, kMethodKey));
  });
  t.add_async("test_api_key", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    run_later(c, std::move(done), read_test_key(*c, kMethodKey));
  });
  t.add_async("generate_question", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    auto op = read_generate(*c, kMethodKey);
    c->begin_ai_action(ws::generate_question_action(op.classe, op.theme, op.c.provider));
    c->event("question_generated", {{"classe", op.classe}, {"theme", op.theme}});
    run_later(c, std::move(done), std::move(op));
  });
  t.add_async("improve_question", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    auto op = read_improve(*c, kMethodKey);
    c->event("question_improved", nlohmann::json::object());
    run_later(c, std::move(done), std::move(op));
  });
  t.add_async("abstract_to_template", [](std::shared_ptr<MethodCall> c, ws::Done done) {
    auto op = read_abstract(*c, kMethodKey);
    c->event("template_abstracted", nlohmann::json::object());
    run_later(c, std::move(done), std::move(op));
  });
}

}  // namespace

void vz_register_llm(vz::dispatch::Registry& r) {
  register_commands(r);
  register_methods(vz::ws::router_methods());
}
