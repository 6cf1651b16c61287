// The chat-model commands and WebSocket methods as the front end and a remote client call them.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app/base/request_stops.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/registry.hpp"
#include "core/llm/provider.hpp"
#include "tests/app/dispatch/call_helper.hpp"
#include "tests/support/patience.hpp"
#include "tests/support/stub_http.hpp"
#include "tests/support/support.hpp"

void vz_register_llm(vz::dispatch::Registry& r);

namespace {

using namespace vz;
using nlohmann::json;
using vz::test::ScopedEnv;
using vz::test::StubReply;
using vz::test::StubServer;

// A reply in the form of a chat completion: the model's text sits in the message of the first and
// only choice. The content is escaped by dump(), so JSON and LaTeX can be passed as they are.
StubReply chat_answer(const std::string& content) {
  json body = {{"model", "gpt-4o"},
               {"choices", json::array({{{"message", {{"role", "assistant"}, {"content", content}}},
                                         {"finish_reason", "stop"}}})}};
  return StubReply::json(200, body.dump());
}

const std::string kGenerated = R"({"enonce":"Calculer $7 \\times 8$","reponse":"$56$","details":"Table de 7."})";

// The registry is shared by the suite, while each test has its own stub server, application handle
// and event list. The order of the members matters: base needs the server's address, and listener
// needs app and the list it fills.
class LlmCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The local static registers the commands once for the process, even if the suite is set up
    // again.
    static dispatch::Registry* r = [] {
      auto* reg = new dispatch::Registry;
      vz_register_llm(*reg);
      return reg;
    }();
    registry = r;
  }

  // Calls a front-end command and waits for its answer.
  dispatch::Answer command(const std::string& name, json args) {
    // The answer may arrive on another thread, so the future makes the call synchronous for the
    // test.
    std::promise<dispatch::Answer> p;
    dispatch::Call call{name, dispatch::Payload{std::move(args)}, [&](dispatch::Answer a) { p.set_value(std::move(a)); }};
    EXPECT_TRUE(dispatch::invoke_handler(std::move(call), app, *registry));
    return p.get_future().get();
  }

  // Calls a WebSocket method and waits for its reply.
  dispatch::Outcome method(const std::string& name, json args) {
    // Methods take their arguments in snake case, such as api_key, where the commands take apiKey.
    std::promise<dispatch::Outcome> p;
    dispatch::route_command(*registry, name, std::move(args), app, [&](dispatch::Outcome o) { p.set_value(std::move(o)); });
    return p.get_future().get();
  }

  std::vector<json> events() {
    // Returns a copy made under the lock, as the listener can add an event from another thread.
    std::lock_guard lock(m);
    return seen;
  }

  static inline dispatch::Registry* registry = nullptr;
  StubServer server;
  ScopedEnv base{"VIZARAVU_OPENAI_BASE_URL", server.url() + "/v1"};
  base::AppHandle app{base::AppHandle::Options{}};
  std::mutex m;
  std::vector<json> seen;
  int listener = app.listen("ws-broadcast", [this](const std::string&, const json& e) {
    std::lock_guard lock(m);
    seen.push_back(e);
  });
};

TEST_F(LlmCommands, GenerateQuestionAnswersTheRecordInItsKeyOrder) {
  server.reply(chat_answer(kGenerated));
  auto a = command("generate_question", {{"classe", "CM2"}, {"theme", "Tables"}, {"provider", "openai"},
                                         {"apiKey", "sk-abcd"}, {"model", nullptr}});
  ASSERT_TRUE(a.ok) << a.text();
  std::vector<std::string> keys;
  for (auto it = a.value.begin(); it != a.value.end(); ++it) keys.push_back(it.key());
  // The keys are compared as a sequence: sorted by name, details would come first, so this fails
  // if the record's order is lost on the way.
  EXPECT_EQ(keys, (std::vector<std::string>{"theme", "enonce", "reponse", "details", "promptUsed"}));
  EXPECT_EQ(a.value["enonce"], "Calculer $7 \\times 8$");
  EXPECT_NE(a.value["promptUsed"].get<std::string>().find("- Niveau scolaire: CM2\n"), std::string::npos);

  // Adapter errors: a required argument missing, before any request.
  std::size_t before = server.request_count();
  // The first call lacks the provider and the key, the second only the key, which is required even
  // for ollama. The unchanged request count shows that both fail before the service is reached.
  auto missing = command("generate_question", {{"classe", "CM2"}, {"theme", "Tables"}});
  EXPECT_FALSE(missing.ok);
  auto no_key = command("test_api_key", {{"provider", "ollama"}});
  EXPECT_FALSE(no_key.ok);
  EXPECT_EQ(server.request_count(), before);
}

TEST_F(LlmCommands, ImproveAndRewriteAnswerTheFrontEndsRecords) {
  json question = {{"theme", "Tables"}, {"enonce", "E"}, {"reponse", "R"}, {"details", "D"}, {"prompt", "P"},
                   {"sty_source", "t.sty"}};
  // The model returns only one field: reponse is replaced, the others come from the question
  // passed in, and sty_source is absent from the answer.
  server.reply(chat_answer(R"({"reponse":"R2"})"));
  auto improved = command("improve_question", {{"question", question}, {"instruction", "Corrige"},
                                               {"provider", "openai"}, {"apiKey", "sk-abcd"}});
  ASSERT_TRUE(improved.ok) << improved.text();
  EXPECT_EQ(improved.text(), R"({"theme":"Tables","enonce":"E","reponse":"R2","details":"D","prompt":"P"})");

  // White space around the model's text is trimmed, and a modelConfig without a model ends up with
  // gpt-4o.
  server.reply(chat_answer("  Calculer $3 \\times 3$\n"));
  auto rewritten = command("ai_modify_content", {{"content", "Calculer $3*3$"}, {"prompt", "Utilise \\times"},
                                                 {"modelConfig", {{"provider", "openai"}, {"apiKey", "sk-abcd"}}}});
  ASSERT_TRUE(rewritten.ok) << rewritten.text();
  EXPECT_EQ(rewritten.text(), R"({"content":"Calculer $3 \\times 3$","modelUsed":"gpt-4o"})");

  auto providers = command("get_available_providers", json::object());
  ASSERT_TRUE(providers.ok);
  const auto rows = llm::provider_rows();
  ASSERT_EQ(providers.value.size(), rows.size());
  // The rows must come in the same order as in the provider table, since they are compared by
  // index.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(providers.value[i]["id"], rows[i].id);
    EXPECT_EQ(providers.value[i]["requiresApiKey"], rows[i].requires_key) << rows[i].id;
  }
}

// "Arrêter": the page names its request; its stop switch ends it on the spot while the service still
// holds its answer (for an hour: only the stop can end the request during the test, and it ends as
// cancelled, not at a time-out), and a stop that overtakes its request makes the request end as it starts.
TEST_F(LlmCommands, ARequestThePageStopsEndsAtOnce) {
  // The switches have to be in the application state before the command runs, because the request
  // is found there by its id.
  ASSERT_TRUE(app.state().manage(std::make_shared<base::RequestStops>()));
  StubReply late = chat_answer(kGenerated);
  late.head_delay = std::chrono::hours(1);
  server.reply(late);
  json args = {{"classe", "CM2"}, {"theme", "Tables"}, {"provider", "openai"}, {"apiKey", "sk-abcd"}, {"requestId", "r-1"}};
  // command() blocks until the answer, so it runs on another thread while this one stops it.
  auto pending = std::async(std::launch::async, [&] { return command("generate_question", args); });
  // Waits until the service has the request. Otherwise the stop could come before the start, which
  // is the second case below.
  test::eventually([&] { return server.request_count() != 0; }, std::chrono::seconds(10), std::chrono::milliseconds(20));
  ASSERT_EQ(server.request_count(), 1u);
  auto stops = app.state().get<base::RequestStops>();
  EXPECT_TRUE(stops->cancel("r-1"));
  ASSERT_EQ(pending.wait_for(test::patience(std::chrono::seconds(10))), std::future_status::ready)
      << "the stopped request still waits for the service";
  auto a = pending.get();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "Erreur LLM: requête arrêtée avant la réponse du service de discussion");

  // Stopped before it began: it ends without reaching the service.
  EXPECT_FALSE(stops->cancel("r-2"));
  args["requestId"] = "r-2";
  auto early = command("generate_question", args);
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(server.request_count(), 1u);
  // Another id is not touched by either.
  server.reply(chat_answer(kGenerated));
  args["requestId"] = "r-3";
  EXPECT_TRUE(command("generate_question", args).ok);
}

TEST_F(LlmCommands, GenerateQuestionMethodRunsAsAnAiAction) {
  server.reply(chat_answer(kGenerated));
  auto r = method("generate_question", {{"classe", "CM2"}, {"theme", "Tables"}, {"provider", "openai"},
                                        {"api_key", "sk-abcd"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["reponse"], "$56$");
  auto ev = events();
  // The method wraps the work in a start and a complete event and announces the new question last.
  // The command form of the same operation is checked above by its answer alone.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0]["event"], "ai_action_start");
  EXPECT_EQ(ev[0]["data"]["label"], "Génération IA - CM2 Tables");
  EXPECT_EQ(ev[1]["event"], "ai_action_complete");
  EXPECT_EQ(ev[1]["data"]["result_summary"], "Question générée: Tables");
  EXPECT_EQ(ev[2]["event"], "question_generated");
  EXPECT_EQ(ev[2]["data"], (json{{"classe", "CM2"}, {"theme", "Tables"}}));

  // A failure: start then error with the reply's text, no question_generated.
  server.reply(chat_answer("[]"));
  seen.clear();
  auto failed = method("generate_question", {{"classe", "CM2"}, {"theme", "Tables"}, {"provider", "openai"},
                                             {"api_key", "sk-abcd"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Champ 'enonce' manquant dans la réponse");
  ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1]["event"], "ai_action_error");
  // The broadcast error and the caller's reply must carry the same text.
  EXPECT_EQ(ev[1]["data"]["error"], failed.error());
  EXPECT_EQ(ev[1]["data"]["detail"], "Classe: CM2, Thème: Tables");

  // No provider: the call ends before any AI-action event.
  seen.clear();
  EXPECT_FALSE(method("generate_question", {{"classe", "CM2"}, {"theme", "Tables"}}));
  EXPECT_TRUE(events().empty());
}

TEST_F(LlmCommands, OtherMethodsAnswerAndAnnounceTheirChange) {
  json question = {{"theme", "T"}, {"enonce", "E"}, {"reponse", "R"}, {"details", "D"}, {"prompt", "P"}};
  // The model wraps its template in a code fence. The fence lines are removed and the text between
  // them, "30" first, is the result.
  server.reply(chat_answer("```\n30\n%%\n\\def\\na{1<=x<=9 int}\n```"));
  auto tpl = method("abstract_to_template", {{"question", question}, {"provider", "openai"}, {"api_key", "sk-abcd"}});
  ASSERT_TRUE(tpl) << tpl.error();
  EXPECT_EQ(*tpl, "30\n%%\n\\def\\na{1<=x<=9 int}");
  // A rejected key is a result and not a failure of the method: the 401 gives a successful reply
  // holding false.
  server.reply(StubReply::json(401, R"({"error":{"message":"bad key"}})"));
  auto key = method("test_api_key", {{"provider", "openai"}, {"api_key", "sk-wrong"}});
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, false);
  server.reply(StubReply::json(200, R"({"data":[{"id":"m2"},{"id":"m1"}]})"));
  auto models = method("list_provider_models", {{"provider", "openai"}, {"api_key", "sk-abcd"}});
  ASSERT_TRUE(models) << models.error();
  // The models keep the order of the service, m2 before m1, and are not sorted.
  EXPECT_EQ(*models, json::parse(R"(["m2","m1"])"));
  std::vector<std::string> names;
  for (const auto& e : events()) names.push_back(e["event"]);
  // Of the three methods only the abstraction broadcasts an event. Checking a key and listing
  // models announce nothing.
  EXPECT_EQ(names, std::vector<std::string>{"template_abstracted"});
}

}  // namespace

namespace {

// Chat services that never answer do not hold the threads that compile: with four calls waiting on a
// silent service, an ordinary asynchronous command still runs and answers while they are pending.
TEST_F(LlmCommands, SilentServicesLeaveTheRuntimeFree) {
  StubServer silent;
  StubReply hung = chat_answer(kGenerated);
  hung.head_delay = std::chrono::minutes(10);  // woken when `silent` goes away at the end of the test
  silent.reply(hung);
  // Takes the place of the fixture's address for this test, so the chat calls go to the silent
  // server.
  ScopedEnv to_silent{"VIZARAVU_OPENAI_BASE_URL", silent.url() + "/v1"};

  std::vector<std::future<dispatch::Answer>> chats;
  for (int i = 0; i < 4; ++i) {
    // The loop round ends long before an answer comes, so the callback shares ownership of the
    // promise. A reference to a local promise would dangle.
    auto p = std::make_shared<std::promise<dispatch::Answer>>();
    chats.push_back(p->get_future());
    dispatch::Call call{"generate_question",
                        dispatch::Payload{json{{"classe", "5e"}, {"theme", "Fractions"}, {"provider", "openai"},
                                               {"apiKey", "sk-abcd"}}},
                        [p](dispatch::Answer a) { p->set_value(std::move(a)); }};
    ASSERT_TRUE(dispatch::invoke_handler(std::move(call), app, *registry));
  }
  // All four calls must already be waiting on the service when the compile starts, or the test
  // would prove nothing about occupied threads.
  test::eventually([&] { return silent.request_count() >= 4; }, std::chrono::seconds(5));
  ASSERT_EQ(silent.request_count(), 4u);

  dispatch::Registry compiles;  // a stand-in for a compile: some work on the runtime, then an answer
  compiles.async("compile_resource", [](dispatch::Args&) {
    std::uint64_t h = 0;
    for (int i = 0; i < 100000; ++i) h = h * 31 + static_cast<unsigned>(i);
    // The answer depends on the loop's result, so the work is really needed.
    return json(h != 0);
  });
  auto compiled = test::dispatch(compiles, app, "compile_resource", "{}");
  ASSERT_TRUE(compiled);
  EXPECT_TRUE(compiled->ok);
  // A wait of zero only asks for the state. A time-out for each shows that the compile was
  // answered while all four chats were still pending.
  for (auto& c : chats) EXPECT_EQ(c.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

}  // namespace
