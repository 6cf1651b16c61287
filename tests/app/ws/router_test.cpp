// The router without a network: the methods of an operation table, AI-action notifications, change events, helpers.
#include "app/ws/broadcast_queue.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace vz::test {
namespace {

using nlohmann::json;
using dispatch::MethodCall;
using dispatch::Outcome;

// Stores each "ws-broadcast" payload in order of arrival. The listener captures `this`, so a
// recorder must stay at its address for as long as the app can still emit to it.
struct Recorder {
  explicit Recorder(base::AppHandle& app) {
    app.listen("ws-broadcast", [this](const std::string&, const json& e) {
      std::lock_guard lock(m);
      events.push_back(e);
    });
  }
  // Copies the names out under the lock, so the caller compares a snapshot while another thread
  // may still be emitting. An entry whose "event" is not a string makes the conversion throw.
  std::vector<std::string> names() {
    std::lock_guard lock(m);
    std::vector<std::string> n;
    for (auto& e : events) n.push_back(e["event"]);
    return n;
  }
  // Returns a copy, which stays valid after `events` is cleared. An index past the end throws
  // std::out_of_range, so a missing event fails the test instead of reading stray memory.
  json at(std::size_t i) {
    std::lock_guard lock(m);
    return events.at(i);
  }
  std::mutex m;
  std::vector<json> events;
};

// Turns the callback style of route_command into a plain return value. The promise lives on this
// stack frame and the callback refers to it, so the function has to block until the outcome
// arrives, from whichever thread that is. A method that reported twice would make set_value throw.
Outcome route(const dispatch::Registry& t, const std::string& cmd, json args, base::AppHandle& app) {
  std::promise<Outcome> p;
  dispatch::route_command(t, cmd, std::move(args), app, [&](Outcome o) { p.set_value(std::move(o)); });
  return p.get_future().get();
}

class Router : public ::testing::Test {
 protected:
  // Declared before `rec`, whose constructor registers a listener on it; members are built in this
  // order and destroyed in reverse.
  base::AppHandle app{base::AppHandle::Options{}};
  Recorder rec{app};
  dispatch::Registry table;
};

TEST_F(Router, TableTakesEachNameOnceAndRefusesWhatNobodyDeclared) {
  table.add_method("list_themes", [](MethodCall&) { return 1; });
  table.add_method_async("test_api_key", [](std::shared_ptr<MethodCall>, dispatch::Done done) { done(json(2)); });
  // Both kinds of method share one set of names: "list_themes" was added as a synchronous method,
  // and adding it again is refused for either kind.
  EXPECT_THROW(table.add_method("list_themes", [](MethodCall&) {}), std::logic_error);
  EXPECT_THROW(table.add_method_async("list_themes", [](std::shared_ptr<MethodCall>, dispatch::Done) {}), std::logic_error);
  // Insertion order and alphabetical order agree for these two names, so this check does not
  // settle which of them method_names follows.
  EXPECT_EQ(table.method_names(), (std::vector<std::string>{"list_themes", "test_api_key"}));
  EXPECT_EQ(route(table, "list_themes", json::object(), app), Outcome(json(1)));
  EXPECT_EQ(route(table, "test_api_key", json::object(), app), Outcome(json(2)));
  // Names nobody declared, exactly as received: nothing runs and nothing is broadcast.
  for (const char* name : {"list_themez", "List_themes", "list_themes ", "", "ws_get_status"})
    EXPECT_EQ(route(table, name, json::object(), app), Outcome(std::unexpected("Unknown command: " + std::string(name))))
        << name;
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(Router, ArgumentReadersFollowTheRouterRules) {
  // One required reader and four lenient ones. A wrong type counts as absent for the lenient ones:
  // "3", 3.0 and -1 are no u32, so count falls back to 1, and the list {"a", 1} is dropped whole
  // because of its one number, giving {"none"}.
  table.add_method("generate_from_template", [](MethodCall& c) {
    json out;
    out["path"] = c.text("path");
    out["count"] = c.opt_u32("count").value_or(1);
    out["format"] = c.text_or("format", "json");
    out["flag"] = c.opt_flag("open_after").value_or(false);
    out["list"] = c.opt_texts("list").value_or(std::vector<std::string>{"none"});
    return out;
  });
  // The strict reader, in contrast to opt_u32 above, reports a bad value instead of falling back.
  // 4294967295 is the largest u32 and passes; 4294967296 is one too many and gives the error text
  // with the field name.
  table.add_method("generate_batch_from_template", [](MethodCall& c) { return c.u32("count"); });
  struct Case {
    std::string cmd;
    json args;
    Outcome expected;
  } cases[] = {
      {"generate_from_template",
       {{"path", "p"}, {"count", "3"}, {"format", 5}, {"open_after", "yes"}, {"list", {"a", 1}}},
       json{{"path", "p"}, {"count", 1}, {"format", "json"}, {"flag", false}, {"list", {"none"}}}},
      {"generate_from_template",
       {{"path", "p"}, {"count", 4}, {"format", "tex"}, {"open_after", true}, {"list", {"a"}}},
       json{{"path", "p"}, {"count", 4}, {"format", "tex"}, {"flag", true}, {"list", {"a"}}}},
      {"generate_from_template", {{"path", "p"}, {"count", 3.0}}, json{{"path", "p"}, {"count", 1}, {"format", "json"}, {"flag", false}, {"list", {"none"}}}},
      {"generate_from_template", {{"path", "p"}, {"count", -1}}, json{{"path", "p"}, {"count", 1}, {"format", "json"}, {"flag", false}, {"list", {"none"}}}},
      {"generate_from_template", json::array(), std::unexpected(std::string("Missing required field: path"))},
      {"generate_batch_from_template", {{"count", 4294967295u}}, json(4294967295u)},
      {"generate_batch_from_template", {{"count", 4294967296u}},
       std::unexpected(std::string("Invalid value for field 'count': invalid value: integer `4294967296`, expected u32"))},
  };
  // Arguments that are an array instead of an object behave like an object without fields, so that
  // case ends at the first required one, "path". The arguments are printed on a mismatch to tell
  // the cases apart.
  for (const auto& k : cases) EXPECT_EQ(route(table, k.cmd, k.args, app), k.expected) << k.args;
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(Router, ChangeEventsFollowSuccessOnlyAndInOrder) {
  table.add_method("delete_template", [](MethodCall& c) -> Outcome {
    auto path = c.text("path");
    // Leaves before the event is recorded, so the failing call has nothing to broadcast.
    if (path == "bad") return std::unexpected(std::string("Fichier introuvable"));
    c.event("template_deleted", {{"path", path}});
    return nullptr;
  });
  EXPECT_EQ(route(table, "delete_template", {{"path", "bad"}}, app), Outcome(std::unexpected(std::string("Fichier introuvable"))));
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(route(table, "delete_template", {{"path", "a.sty"}}, app), Outcome(json(nullptr)));
  ASSERT_EQ(rec.names(), std::vector<std::string>{"template_deleted"});
  // Compares the whole serialized text. nlohmann::json keeps object keys sorted, hence data,
  // event, type.
  EXPECT_EQ(rec.at(0).dump(), R"({"data":{"path":"a.sty"},"event":"template_deleted","type":"event"})");
}

TEST_F(Router, AiActionReportsStartThenCompletionOrError) {
  table.add_method("generate_question", [](MethodCall& c) -> Outcome {
    auto classe = c.text("classe");
    auto theme = c.text("theme");
    auto provider = c.text("provider");
    // Placed after the three readers, because a reader that lacks its argument ends the call, and
    // before the provider check, so that this failure happens with an action open and is reported
    // as ai_action_error.
    c.begin_ai_action(dispatch::generate_question_action(classe, theme, provider));
    if (provider == "down") return std::unexpected(std::string("Service indisponible"));
    // Recorded before the result exists, yet broadcast third: the router holds it back until the
    // completion has gone out, and the failing call never gets this far.
    c.event("question_generated", {{"classe", classe}, {"theme", theme}});
    return json{{"theme", "Fractions simplifiees"}, {"enonce", "x"}};
  });
  // Success: start, completion, then the method's own event.
  auto ok = route(table, "generate_question", {{"classe", "5e"}, {"theme", "Fractions"}, {"provider", "openai"}}, app);
  ASSERT_TRUE(ok);
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"ai_action_start", "ai_action_complete", "question_generated"}));
  auto start = rec.at(0)["data"];
  EXPECT_EQ(start["label"], "Génération IA - 5e Fractions");
  EXPECT_EQ(start["detail"], "Provider: openai");
  EXPECT_EQ(start["action_type"], "generate_question");
  EXPECT_GT(start["timestamp"].get<std::uint64_t>(), 1600000000000u);
  auto done = rec.at(1)["data"];
  EXPECT_EQ(done["action_id"], start["action_id"]);
  // The summary takes the theme from the result ("Fractions simplifiees"), not from the argument
  // ("Fractions"), which is why the two differ in this test.
  EXPECT_EQ(done["result_summary"], "Question générée: Fractions simplifiees");
  EXPECT_EQ(done["success"], true);
  EXPECT_TRUE(rec.at(1).dump().starts_with(R"({"data":{"action_id":)"));
  EXPECT_EQ(rec.at(2)["data"], (json{{"classe", "5e"}, {"theme", "Fractions"}}));

  // Failure: start then error with the same id and the reply's text; nothing else.
  rec.events.clear();
  auto bad = route(table, "generate_question", {{"classe", "5e"}, {"theme", "T"}, {"provider", "down"}}, app);
  EXPECT_EQ(bad, Outcome(std::unexpected(std::string("Service indisponible"))));
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"ai_action_start", "ai_action_error"}));
  auto err = rec.at(1)["data"];
  EXPECT_EQ(err["action_id"], rec.at(0)["data"]["action_id"]);
  // The id is copied from the event itself, since it was compared with the start event just above.
  // Comparing whole objects also proves that the error event carries no further fields.
  EXPECT_EQ(err, (json{{"action_id", err["action_id"]},
                       {"action_type", "generate_question"},
                       {"error", "Service indisponible"},
                       {"detail", "Classe: 5e, Thème: T"}}));

  // A missing argument ends the call before any notification.
  rec.events.clear();
  EXPECT_EQ(route(table, "generate_question", {{"classe", "5e"}, {"theme", "T"}}, app),
            Outcome(std::unexpected(std::string("Missing required field: provider"))));
  EXPECT_TRUE(rec.events.empty());
}

TEST_F(Router, CompilationThatReportsFailureIsAnErrorNotACompletion) {
  table.add_method("compile_question_set", [](MethodCall& c) -> Outcome {
    bool fails = c.opt_flag("fails").value_or(false);
    c.begin_ai_action(dispatch::compile_question_set_action());
    // Recorded on both paths. The failing call below shows that a result with success false drops
    // it, just as an error outcome does.
    c.event("compilation_complete", json::object());
    return json{{"success", !fails}, {"errors", fails ? json{"Undefined control sequence"} : json::array()}};
  });
  auto ok = route(table, "compile_question_set", json::object(), app);
  ASSERT_TRUE(ok);
  EXPECT_EQ(rec.names(), (std::vector<std::string>{"ai_action_start", "ai_action_complete", "compilation_complete"}));
  EXPECT_EQ(rec.at(1)["data"]["result_summary"], "Compilation réussie");
  EXPECT_EQ(rec.at(0)["data"]["label"], "Compilation LaTeX");
  EXPECT_EQ(rec.at(0)["data"]["detail"], "Compilation d'un jeu de questions");

  rec.events.clear();
  auto failed = route(table, "compile_question_set", {{"fails", true}}, app);
  ASSERT_TRUE(failed);  // the client still gets the result with its diagnostics
  EXPECT_EQ((*failed)["success"], false);
  ASSERT_EQ(rec.names(), (std::vector<std::string>{"ai_action_start", "ai_action_error"}));
  // The message joins a fixed prefix with the entry from the result's errors list.
  EXPECT_EQ(rec.at(1)["data"]["error"], "Compilation échouée: Undefined control sequence");
  EXPECT_EQ(rec.at(1)["data"]["detail"], "");
}

TEST_F(Router, ActionTextsOfTheLongMethods) {
  auto batch = dispatch::generate_batch_from_template_action(12, "/t/a.sty");
  EXPECT_EQ(batch.label, "Génération batch (12 questions)");
  EXPECT_EQ(batch.detail, "/t/a.sty");
  // A null result is enough here: the count comes from the 12 given when the action was built, not
  // from the reply.
  EXPECT_EQ(batch.summary(json()), "12 questions générées");
  EXPECT_EQ(batch.error_detail, "");
  // The period is passed as an index from 0 and shown counting from 1, so 0 reads "Période 1".
  auto prog = dispatch::compile_progression_batch_action("5eA", 0);
  EXPECT_EQ(prog.label, "Compilation batch - 5eA");
  EXPECT_EQ(prog.detail, "Période 1");
  EXPECT_EQ(prog.summary(json("started")), "Batch démarré pour 5eA");
  EXPECT_EQ(prog.error_detail, "Classe: 5eA");
}

TEST_F(Router, AsynchronousMethodAnswersFromAnotherThread) {
  table.add_method_async("test_api_key", [](std::shared_ptr<MethodCall> c, dispatch::Done done) {
    // Read before the thread starts, so a missing key is answered on the calling thread and no
    // thread is launched.
    auto key = c->text("api_key");
    // The lambda holds its own shared_ptr to the call, which keeps it alive after the method has
    // returned. The event has to be recorded before done, because done lets route return and the
    // test go on.
    std::thread([c, key, done] {
      c->event("checked", json::object());
      done(key == "good" ? Outcome(json(true)) : Outcome(json(false)));
    }).detach();
  });
  EXPECT_EQ(route(table, "test_api_key", {{"api_key", "good"}}, app), Outcome(json(true)));
  EXPECT_EQ(route(table, "test_api_key", json::object(), app),
            Outcome(std::unexpected(std::string("Missing required field: api_key"))));
  // Two calls but one event: the second one ended at the missing key.
  EXPECT_EQ(rec.names(), std::vector<std::string>{"checked"});
}

TEST(Broadcast, ReceiversSeeLaterTextsAndLearnWhatTheyLost) {
  // Room for four texts. After "6" the queue holds 3 to 6. Receiver a joined before "1" and missed
  // 1 and 2, so it lost 2; b joined after "1" and missed only 2, so it lost 1.
  auto q = ws::BroadcastQueue::create(4);
  EXPECT_FALSE(q->publish("dropped"));  // nobody subscribed
  auto a = q->subscribe({});
  EXPECT_TRUE(q->publish("1"));
  auto b = q->subscribe({});
  for (auto t : {"2", "3", "4", "5", "6"}) q->publish(t);
  // Flattens the four possible items to strings, so that a whole sequence can be compared at once.
  // SharedText is itself a pointer, hence the double dereference.
  auto text = [](ws::Subscription::Item i) {
    if (auto* t = std::get_if<ws::SharedText>(&i)) return **t;
    if (auto* l = std::get_if<ws::Subscription::Lagged>(&i)) return "lost " + std::to_string(l->lost);
    if (std::holds_alternative<ws::Subscription::Closed>(i)) return std::string("closed");
    return std::string("empty");
  };
  std::vector<std::string> got_a, got_b;
  for (int i = 0; i < 6; ++i) got_a.push_back(text(a->try_next()));
  for (int i = 0; i < 6; ++i) got_b.push_back(text(b->try_next()));
  EXPECT_EQ(got_a, (std::vector<std::string>{"lost 2", "3", "4", "5", "6", "empty"}));
  EXPECT_EQ(got_b, (std::vector<std::string>{"lost 1", "3", "4", "5", "6", "empty"}));
  // Receiver a has already read everything, so the next item changes from "empty" to "closed".
  q->close();
  EXPECT_EQ(text(a->try_next()), "closed");
}

}  // namespace
}  // namespace vz::test
