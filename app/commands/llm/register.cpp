// The chat-model operations: page commands and remote methods, each declared once.
#include "app/commands/llm/llm.hpp"
#include "app/dispatch/registry.hpp"
#include "app/base/app_handle.hpp"
#include "app/base/request_stops.hpp"
#include "app/dispatch/operation.hpp"
#include "core/llm/authoring.hpp"
#include "core/llm/catalogue.hpp"

namespace {

using namespace vz;

auto read_question = [](const nlohmann::json& v) { return models::read_single_question_dto(v); };

nlohmann::ordered_json catalogue() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& info : llm::provider_catalogue(llm::provider_kinds())) list.push_back(llm::to_json(info));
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

// The chat model a call names: provider, optional key, optional model.
struct Choice {
  std::string provider;
  std::optional<std::string> key;
  std::optional<std::string> model;
};
template <class P>
Choice read_choice(P& p) {
  auto provider = p.text("provider");
  auto key = p.opt_text("api_key");
  auto model = p.opt_text("model");
  return {std::move(provider), std::move(key), std::move(model)};
}

// A page call naming a `requestId` runs under a stop switch the page reaches with the shell's
// "plugin:request|cancel" (when the program keeps its request stops); remote calls have none.
template <class P, class Op>
auto stoppable(P& p, Op op) {
  std::optional<std::string> id;
  if (!p.remote()) id = p.opt_text("request_id");
  auto requests = p.app().state().template get<base::RequestStops>();
  return dispatch::later([id = std::move(id), requests = std::move(requests), op = std::move(op)]() mutable {
    if (!id || id->empty() || !requests) return op(nullptr);
    base::RequestStopScope scope(std::move(requests), *id);
    return op(scope.cancel());
  });
}

// How long the page waits on a chat command: above the chat layer's own limit on each request, so
// its answer or its time-out always arrives first. A question's repair turn sends a second request.
constexpr dispatch::Timeout kOneRequest{llm::kChatRequestTimeoutMs + 10000};
constexpr dispatch::Timeout kRepairedRequest{2 * llm::kChatRequestTimeoutMs + 10000};
// A model listing: above the longest service limit (a local model's, 120 s).
const dispatch::Timeout kListing{llm::provider_timeout_ms(llm::ProviderKind::Ollama) + 10000};

}  // namespace

void vz_register_llm(vz::dispatch::Registry& r) {
  using dispatch::Offered;
  using dispatch::Run;
  using dispatch::ChangesNothing;
  dispatch::Operations ops(r);
  ops.add({"get_available_providers", Run::Serial, Offered::Both, ChangesNothing}, [](auto&) { return catalogue(); });
  ops.add({"generate_question", Run::Waiting, Offered::Both, kRepairedRequest, dispatch::Waits::ChatRequest}, [](auto& p) {
    auto classe = p.text("classe");
    auto theme = p.text("theme");
    auto c = read_choice(p);
    p.begin_ai_action(dispatch::generate_question_action(classe, theme, c.provider));
    p.event("question_generated", {{"classe", classe}, {"theme", theme}});
    return stoppable(p, [=](std::shared_ptr<const net::Cancel> cancel) {
      return as_record(llm::generate_question(classe, theme, c.provider, c.key, c.model, cancel));
    });
  });
  ops.add({"improve_question", Run::Waiting, Offered::Both, kRepairedRequest, dispatch::Waits::ChatRequest}, [](auto& p) {
    auto question = p.req("question", read_question);
    auto instruction = p.text("instruction");
    auto c = read_choice(p);
    p.event("question_improved", nlohmann::json::object());
    return stoppable(p, [=](std::shared_ptr<const net::Cancel> cancel) {
      return as_record(llm::improve_question(question, instruction, c.provider, c.key, c.model, cancel));
    });
  });
  ops.add({"abstract_to_template", Run::Waiting, Offered::Both, kOneRequest, dispatch::Waits::ChatRequest}, [](auto& p) {
    auto question = p.req("question", read_question);
    auto c = read_choice(p);
    p.event("template_abstracted", nlohmann::json::object());
    return dispatch::later([=] { return llm::abstract_to_template(question, c.provider, c.key, c.model); });
  });
  // The key is required here, for "ollama" too; the model is the teacher's choice, when made.
  ops.add({"test_api_key", Run::Waiting, Offered::Both, dispatch::Waits::ChatModel}, [](auto& p) {
    auto provider = p.text("provider");
    auto key = p.text("api_key");
    auto model = p.opt_text("model");
    return dispatch::later([=] { return llm::test_api_key(provider, key, model); });
  });
  ops.add({"list_provider_models", Run::Waiting, Offered::Both, ChangesNothing, kListing, dispatch::Waits::ChatModel}, [](auto& p) {
    auto provider = p.text("provider");
    auto key = p.opt_text("api_key");
    return dispatch::later([=] { return llm::list_provider_models(provider, key); });
  });
  ops.add({"ai_modify_content", Run::Waiting, kOneRequest, dispatch::Waits::ChatRequest}, [](auto& p) {
    auto content = p.text("content");
    auto prompt = p.text("prompt");
    auto config = p.req("model_config", llm::read_ai_model_config);
    return as_record(llm::ai_modify_content(content, prompt, config));
  });
  ops.add({"save_api_key", Run::Serial}, [](auto& p) {
    auto provider = p.text("provider");
    auto key = p.text("key");
    return llm_commands::save_api_key(provider, key);
  });
}
