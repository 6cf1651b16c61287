// The dispatcher over a table of stand-in operations with the parameter lists of real commands:
// name matching, argument failures, answers, threads and the one-answer guarantee.
#include "app/dispatch/operation.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/app/dispatch/call_helper.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace vz::dispatch {
namespace {

using test::failure;
using test::Reply;
using test::success;

// Stands for an object kept in the application state. cache_get and cache_set take m around their
// use of entries, after they have read their arguments.
struct FakeCache {
  std::mutex m;
  std::map<std::string, std::string> entries;
};
// Never passed to manage, so asking for it is how a test gets the missing state failure.
struct NeverManaged {};

// With zeta before alpha, declared order and sorted order differ, so an answer's text shows which
// one was used.
struct Record {
  std::string zeta;
  int alpha = 0;
};
// Writing to ordered_json keeps the declared order; plain json would sort the keys.
void to_json(nlohmann::ordered_json& j, const Record& r) { j = {{"zeta", r.zeta}, {"alpha", r.alpha}}; }

// Reads zeta alone and sets alpha to 1, so {"zeta":"q"} is answered as zeta q, alpha 1. The first
// problem found is returned as the reason.
std::expected<Record, std::string> read_record(const json& v) {
  // These two checks come before v["zeta"], which on a const json needs an object that holds the
  // key.
  if (!v.is_object()) return std::unexpected(invalid_type(v, "struct Record"));
  if (!v.contains("zeta")) return std::unexpected(std::string("missing field `zeta`"));
  auto z = read_value<std::string>(v["zeta"]);
  if (!z) return std::unexpected(z.error());
  return Record{*z, 1};
}

// A record read by the JSON library's record reader.
struct Slot {
  std::string day;
  std::uint8_t slot = 0;
};
// a.req<Slot> finds this overload without being given a reader. The local r is the JSON library's
// Record, not the struct above, and the width of slot sets the range: 256 is refused as not a u8.
vz::json::Result read_value(const vz::json::Node& in, Slot& out) {
  vz::json::Record r(in, "struct Slot");
  r.required("day", out.day);
  r.required("slot", out.slot);
  return r.finish();
}

// Fills one table with small operations: some give back what they read, some return a fixed value,
// and some fail in a particular way, so the answer text tells what the dispatcher did.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.state().manage(cache);
    // The state is asked for before the key, so a missing state is reported ahead of a missing
    // argument. An empty optional is answered as null.
    r.sync("cache_get", [](Args& a) -> std::optional<std::string> {
      auto& c = a.state<FakeCache>();
      auto key = a.text("key");
      std::lock_guard l(c.m);
      auto it = c.entries.find(key);
      if (it == c.entries.end()) return std::nullopt;
      return it->second;
    });
    r.sync("cache_set", [](Args& a) {
      auto& c = a.state<FakeCache>();
      // Two statements fix the order of the reads: with both keys absent, key is the one reported.
      auto key = a.text("key");
      auto value = a.text("value");
      std::lock_guard l(c.m);
      c.entries[key] = value;
    });
    // The comma drops the state after looking it up; the lookup fails, so token is never returned.
    r.sync("ws_get_token", [](Args& a) { return (void)a.state<NeverManaged>(), std::string("token"); });
    r.sync("get_zrgen_root", [](Args&) { return std::string("/root/.zrgen"); });
    r.sync("set_zrgen_root", [](Args& a) -> std::expected<void, std::string> {
      if (a.text("path").empty()) return std::unexpected(std::string("Le chemin de la racine est vide."));
      return {};
    });
    // Echoes what it read, so the tests see the values reaching the operation.
    r.sync("save_settings_file", [](Args& a) {
      auto root = a.text("configRoot");
      auto name = a.text("filename");
      return json{{"configRoot", root}, {"filename", name}, {"data", a.value("data")}};
    });
    // The operations from here to save_categories_config return their one argument, so the answer
    // shows what that reader accepts and makes of it.
    r.sync("get_publish_history", [](Args& a) { return a.opt_index("limit"); });
    r.sync("list_available_dates", [](Args& a) { return a.opt_text("year"); });
    r.sync("load_categories_config", [](Args& a) { return a.texts("inputsPaths"); });
    r.sync("sync_to_binding", [](Args& a) { return a.flag("force"); });
    r.sync("get_question", [](Args& a) { return a.index("index"); });
    r.sync("save_categories_config", [](Args& a) { return a.req("config", read_record); });
    r.sync("upsert_planning_class", [](Args& a) {
      auto s = a.req<Slot>("slot");
      return json{{"day", s.day}, {"slot", s.slot}};
    });
    r.sync("resolve_app_paths", [](Args&) { return Record{"z", 2}; });
    // In byte order capitals come first and a10 comes before a9, since 1 is below 9.
    r.sync("discover_config", [](Args&) { return json{{"b", 1}, {"B", 2}, {"a10", 3}, {"a9", 4}}; });
    // Neither byte can occur in UTF-8, so writing the answer as JSON throws after the operation
    // has succeeded.
    r.sync("check_file_exists", [](Args&) { return std::string("\xff\xfe"); });
    r.sync("copy_file", [](Args& a) -> std::expected<std::string, std::string> {
      a.text("from");
      throw std::runtime_error("disk on fire");
    });
    r.async("compile_question_set", [](Args& a) { return a.req("questionSet", read_record); });
    // The argument is read inside the task, so its failures also come out of the asynchronous
    // path.
    r.async("convert_pdf_to_png", [](Args& a) -> std::expected<int, std::string> {
      return std::unexpected(std::string("Fichier PDF introuvable: ") + a.text("pdfPath"));
    });
  }

  std::optional<Reply> call(const std::string& name, const std::string& args) {
    return test::dispatch(r, app, name, args);
  }
  std::optional<Reply> call_bytes(const std::string& name) {
    return test::dispatch(r, app, name, Payload{std::vector<std::uint8_t>{1, 2, 3}});
  }

  base::AppHandle app{{}};
  std::shared_ptr<FakeCache> cache = std::make_shared<FakeCache>();
  Registry r;
};

struct Case {
  const char* name;
  const char* args;
  Reply expected;
};

TEST_F(DispatchTest, AnswersOrArgumentFailures) {
  // The expected texts are JSON: success("null") is the value null, and failure puts the message
  // in quotes. Keys are read in the order the operation asks for them, so the first one missing or
  // mistyped ends the call.
  const Case cases[] = {
      // Missing keys, first in parameter order; a payload that is not an object has no members.
      {"cache_get", "{}", failure("invalid args `key` for command `cache_get`: command cache_get missing required key key")},
      {"cache_set", "{}", failure("invalid args `key` for command `cache_set`: command cache_set missing required key key")},
      {"cache_set", R"({"key":"k"})",
       failure("invalid args `value` for command `cache_set`: command cache_set missing required key value")},
      {"cache_get", R"(["key"])", failure("invalid args `key` for command `cache_get`: command cache_get missing required key key")},
      {"cache_get", "null", failure("invalid args `key` for command `cache_get`: command cache_get missing required key key")},
      // Wrong types, null included.
      {"set_zrgen_root", R"({"path":5})",
       failure("invalid args `path` for command `set_zrgen_root`: invalid type: integer `5`, expected a string")},
      {"set_zrgen_root", R"({"path":null})",
       failure("invalid args `path` for command `set_zrgen_root`: invalid type: null, expected a string")},
      {"set_zrgen_root", R"({"path":{"a":1}})",
       failure("invalid args `path` for command `set_zrgen_root`: invalid type: map, expected a string")},
      {"load_categories_config", R"({"inputsPaths":["a",1]})",
       failure("invalid args `inputsPaths` for command `load_categories_config`: invalid type: integer `1`, expected a string")},
      {"load_categories_config", R"({"inputsPaths":"a"})",
       failure("invalid args `inputsPaths` for command `load_categories_config`: invalid type: string \"a\", expected a sequence")},
      {"sync_to_binding", R"({"force":"true"})",
       failure("invalid args `force` for command `sync_to_binding`: invalid type: string \"true\", expected a boolean")},
      {"get_question", R"({"index":-1})",
       failure("invalid args `index` for command `get_question`: invalid value: integer `-1`, expected u64")},
      {"get_question", R"({"index":2.0})",
       failure("invalid args `index` for command `get_question`: invalid type: floating point `2.0`, expected u64")},
      {"save_categories_config", R"({"config":{}})",
       failure("invalid args `config` for command `save_categories_config`: missing field `zeta`")},
      {"save_categories_config", R"({"config":[1]})",
       failure("invalid args `config` for command `save_categories_config`: invalid type: sequence, expected struct Record")},
      {"upsert_planning_class", R"({"slot":{"day":"lundi","slot":3}})", success(R"({"day":"lundi","slot":3})")},
      {"upsert_planning_class", R"({"slot":{"day":"lundi","slot":256}})",
       failure("invalid args `slot` for command `upsert_planning_class`: invalid value: integer `256`, expected u8")},
      {"upsert_planning_class", R"({"slot":{"day":"lundi"}})",
       failure("invalid args `slot` for command `upsert_planning_class`: missing field `slot`")},
      // Optional arguments: absent and null are absent; a wrong type still fails.
      {"get_publish_history", "{}", success("null")},
      {"get_publish_history", R"({"limit":null})", success("null")},
      {"get_publish_history", R"({"limit":3})", success("3")},
      {"list_available_dates", R"({"year":2024})",
       failure("invalid args `year` for command `list_available_dates`: invalid type: integer `2024`, expected a string")},
      {"list_available_dates", R"({"year":"2024"})", success(R"("2024")")},
      // Extra members, `state` included, are ignored.
      {"set_zrgen_root", R"({"path":"/x","other":[1,2]})", success("null")},
      {"cache_get", R"({"state":1,"key":"absent"})", success("null")},
      // Values reach the operation unchanged, whatever their type.
      {"save_settings_file", R"({"configRoot":"c","filename":"f","data":null})",
       success(R"({"configRoot":"c","data":null,"filename":"f"})")},
      {"save_settings_file", R"({"configRoot":"c","filename":"f","data":[1,"x",{"z":1,"a":2}]})",
       success(R"({"configRoot":"c","data":[1,"x",{"a":2,"z":1}],"filename":"f"})")},
      {"save_settings_file", R"({"configRoot":"c","filename":"f","data":1.5})",
       success(R"({"configRoot":"c","data":1.5,"filename":"f"})")},
      {"save_settings_file", R"({"configRoot":"c","filename":"f"})",
       failure("invalid args `data` for command `save_settings_file`: command save_settings_file missing required key data")},
      // Operation errors are answered as the error text; operations that return nothing as null.
      {"set_zrgen_root", R"({"path":""})", failure("Le chemin de la racine est vide.")},
      {"copy_file", R"({"from":"a"})", failure("disk on fire")},
      // Generic values sorted by key bytes, records in declared order.
      {"discover_config", "{}", success(R"({"B":2,"a10":3,"a9":4,"b":1})")},
      {"resolve_app_paths", "{}", success(R"({"zeta":"z","alpha":2})")},
      {"save_categories_config", R"({"config":{"zeta":"q"}})", success(R"({"zeta":"q","alpha":1})")},
      // A result the JSON writer refuses answers the writer's error.
      {"check_file_exists", "{}",
       failure("[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF")},
      // Managed objects: a missing one fails before any argument is read.
      {"ws_get_token", "{}",
       failure("state not managed for field `state` on command `ws_get_token`. The object must be registered as "
               "managed state before this command is used.")},
      // Asynchronous commands answer the same way from their task.
      {"compile_question_set", "{}",
       failure("invalid args `questionSet` for command `compile_question_set`: command compile_question_set missing "
               "required key questionSet")},
      {"compile_question_set", R"({"questionSet":{"zeta":"s"}})", success(R"({"zeta":"s","alpha":1})")},
      {"convert_pdf_to_png", R"({"pdfPath":"a.pdf"})", failure("Fichier PDF introuvable: a.pdf")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto reply = call(c.name, c.args);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, c.expected);
  }
}

TEST_F(DispatchTest, CacheRoundTripThroughManagedState) {
  EXPECT_EQ(call("cache_set", R"({"key":"k","value":"v"})"), success("null"));
  EXPECT_EQ(call("cache_get", R"({"key":"k"})"), success(R"("v")"));
  // Looks in the fixture's own object, which shows that the operation worked on the managed
  // instance and not on a copy.
  EXPECT_EQ(cache->entries.at("k"), "v");
}

TEST_F(DispatchTest, BytePayloadFailsJsonArgumentsOnly) {
  EXPECT_EQ(call_bytes("get_zrgen_root"), success(R"("/root/.zrgen")"));
  EXPECT_EQ(call_bytes("set_zrgen_root"),
            failure("invalid args `path` for command `set_zrgen_root`: command set_zrgen_root expected a value for key "
                    "path but the IPC call used a bytes payload"));
  // An optional argument fails as well, although an absent one would be null: with bytes there is
  // no object in which it could be absent.
  EXPECT_EQ(call_bytes("get_publish_history"),
            failure("invalid args `limit` for command `get_publish_history`: command get_publish_history expected a "
                    "value for key limit but the IPC call used a bytes payload"));
}

TEST_F(DispatchTest, UnknownNamesAreNotTaken) {
  // Matching is exact: case, spaces around the name, a shortened name and a lengthened one all
  // miss.
  for (const char* name : {"Compile_question_set", "compile_question_set ", " cache_get", "cache_ge", "cache_gett",
                           "CACHE_GET", "", "ping", "plugin:fs|read"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(name, R"({"key":"k"})"), std::nullopt);
  }
  // A real command name that no module of this table declared: not taken either.
  EXPECT_EQ(call("list_themes", "{}"), std::nullopt);
  // The name is quoted untouched, so its trailing space gives two spaces in the text.
  EXPECT_EQ(not_found_text("compile_question_set "), "Command compile_question_set  not found");
}

TEST_F(DispatchTest, SynchronousCommandsRunOneAtATimeInCallOrder) {
  Registry reg;
  std::mutex m;
  std::vector<std::size_t> order;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  reg.sync("get_question", [&](Args& a) {
    // fetch_add returns the count before this call, so anything but 0 means another run is still
    // inside.
    if (running.fetch_add(1) != 0) overlapped = true;
    auto i = a.index("index");
    {
      std::lock_guard l(m);
      order.push_back(i);
      threads.insert(std::this_thread::get_id());
    }
    running.fetch_sub(1);
    return i;
  });
  std::vector<std::future<Answer>> answers;
  // The calls are handed over without waiting for answers, so they can pile up behind the worker.
  // Each has its own promise, held by a shared pointer because the callback may run after this
  // step of the loop has ended.
  for (std::size_t i = 0; i < 200; ++i) {
    auto p = std::make_shared<std::promise<Answer>>();
    answers.push_back(p->get_future());
    ASSERT_TRUE(invoke_handler({"get_question", Payload{json{{"index", i}}}, [p](Answer a) { p->set_value(a); }},
                               app, reg));
  }
  // Waiting for all 200 answers also guarantees that order and threads are complete, since an
  // operation fills them before it returns.
  for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i].get().text(), std::to_string(i));
  std::vector<std::size_t> expected(200);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(overlapped);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST_F(DispatchTest, AsynchronousCommandsDoNotHoldTheSerialWorker) {
  // The asynchronous call waits for a later synchronous call: it can only end if the serial
  // worker is free while it runs, and it is answered after invoke_handler returned.
  Registry reg;
  std::promise<void> release;
  // A shared future can be copied into the stored operation; a plain one can only be moved.
  auto released = release.get_future().share();
  reg.async("compile_question_set", [released](Args& a) {
    released.wait();
    return a.text("questionSet");
  });
  reg.sync("get_question", [&release](Args&) {
    // Lets the asynchronous call go on. This may run once, since a promise can be set a single
    // time.
    release.set_value();
    return 0;
  });
  std::promise<Answer> async_answer;
  ASSERT_TRUE(invoke_handler({"compile_question_set", Payload{json{{"questionSet", "qs"}}},
                              [&](Answer a) { async_answer.set_value(a); }},
                             app, reg));
  // If the waiting call held the worker, this one would not be answered and dispatch would throw
  // after its time limit.
  EXPECT_EQ(test::dispatch(reg, app, "get_question", "{}"), success("0"));
  EXPECT_EQ(async_answer.get_future().get().text(), R"("qs")");
}

TEST_F(DispatchTest, CallerLaneCommandsAnswerAtOnceWhileTheSerialWorkerIsBusy) {
  // The shell's quick calls never wait behind a long synchronous command, nor on the runtime.
  Registry reg;
  std::promise<void> release;
  auto released = release.get_future().share();
  // Keeps the serial worker occupied until release is set.
  reg.sync("get_question", [released](Args&) {
    released.wait();
    return 0;
  });
  // The answer is the hash of the running thread's id, which the test compares with its own to
  // tell where the command ran.
  reg.add_command({"plugin:app|version", Kind::Async,
                   [](Call& c, base::AppHandle&) {
                     c.resolve(Answer::success(std::hash<std::thread::id>{}(std::this_thread::get_id())));
                   },
                   Lane::Caller});
  std::promise<Answer> busy;
  ASSERT_TRUE(invoke_handler({"get_question", Payload{}, [&](Answer a) { busy.set_value(a); }}, app, reg));
  // A plain variable is enough because the callback is to run on this thread before invoke_handler
  // returns; the ASSERT below fails if it did not.
  std::optional<Answer> quick;
  ASSERT_TRUE(invoke_handler({"plugin:app|version", Payload{}, [&](Answer a) { quick = a; }}, app, reg));
  ASSERT_TRUE(quick.has_value()) << "answered before invoke_handler returned";
  EXPECT_EQ(quick->value, std::hash<std::thread::id>{}(std::this_thread::get_id()));
  // Released just now, so quick was answered while get_question was still held.
  release.set_value();
  EXPECT_EQ(busy.get_future().get().text(), "0");
}

TEST_F(DispatchTest, EveryHandedCallIsAnsweredExactlyOnce) {
  Registry reg;
  // An exception derived from std::exception is answered with its text, the thrown 42 gets a
  // general text with the command name, and a handler that returns without resolving gets one too.
  reg.add_command({"copy_file", Kind::Sync, [](Call&, base::AppHandle&) { throw std::runtime_error("boom"); }});
  reg.add_command({"rename_file", Kind::Sync, [](Call&, base::AppHandle&) { throw 42; }});
  reg.add_command({"open_generated_folder", Kind::Sync, [](Call&, base::AppHandle&) {}});
  std::atomic<int> twice_count{0};
  // The first answer counts: the second resolve and the exception after it must not reach the
  // callback.
  reg.add_command({"ensure_directory", Kind::Sync, [](Call& c, base::AppHandle&) {
                     c.resolve(Answer::success("first"));
                     c.resolve(Answer::success("second"));
                     throw std::runtime_error("after the answer");
                   }});
  EXPECT_EQ(test::dispatch(reg, app, "copy_file", "{}"), failure("boom"));
  EXPECT_EQ(test::dispatch(reg, app, "rename_file", "{}"),
            failure("command rename_file failed with an unknown error"));
  EXPECT_EQ(test::dispatch(reg, app, "open_generated_folder", "{}"),
            failure("command open_generated_folder ended without an answer"));

  std::promise<void> done;
  ASSERT_TRUE(invoke_handler({"ensure_directory", Payload{},
                              [&](Answer a) {
                                EXPECT_EQ(a.text(), R"("first")");
                                // Setting the promise twice would throw, so just the first answer
                                // sets it and any other is merely counted.
                                if (++twice_count == 1) done.set_value();
                              }},
                             app, reg));
  done.get_future().wait();
  // The handler may still be running when its first answer arrives, so the work is drained before
  // counting; a late second answer could otherwise be missed.
  app.drain();
  EXPECT_EQ(twice_count, 1);
}

TEST(Registry, RefusesASecondDeclarationOfOneName) {
  Registry r;
  auto op = [](Args&) { return 0; };
  r.sync("cache_get", op);
  r.async("compile_question_set", op);
  // A name is taken for both kinds at once, and an entry with no handler or an empty name is
  // refused.
  EXPECT_THROW(r.sync("cache_get", op), std::logic_error);
  EXPECT_THROW(r.async("cache_get", op), std::logic_error);  // nor under the other kind
  EXPECT_THROW(r.add_command({"cache_set", Kind::Sync, nullptr}), std::logic_error);
  EXPECT_THROW(r.sync("", op), std::logic_error);
  // The refused declarations left nothing behind: two commands, with the kinds they were first
  // given.
  EXPECT_EQ(r.commands().size(), 2u);
  EXPECT_EQ(r.find("cache_get")->kind, Kind::Sync);
  EXPECT_EQ(r.find("compile_question_set")->kind, Kind::Async);
  EXPECT_EQ(r.find("cache_set"), nullptr);
}

// A remote request through the table, waited for.
Outcome route(const Registry& table, const std::string& method, json args, base::AppHandle& app) {
  // done and f are local, so the function has to stay until the answer comes; unlike
  // test::dispatch it waits without a limit.
  std::promise<Outcome> done;
  auto f = done.get_future();
  route_command(table, method, std::move(args), app, [&done](Outcome o) { done.set_value(std::move(o)); });
  return f.get();
}

// One declaration gives one row of one table: its page command (camelCase keys) and its remote
// method (snake_case keys). Each table serves the rows declared in it, whichever was filled first.
TEST(OperationTable, EachTableServesTheRowsDeclaredInIt) {
  base::AppHandle app{base::AppHandle::Options{}};
  Registry first, second;
  // The two tables differ in base, so the answer tells which one served the call: a count of 3
  // gives 4 from first and 5 from second.
  for (auto [table, base] : {std::pair{&first, 1}, std::pair{&second, 2}}) {
    Operations ops(*table);
    // The parameter is named once, as item_count, and is read from itemCount when the call is a
    // page command.
    ops.add({"count_items", Run::Serial, Offered::Both, ChangesNothing},
            [base](auto& p) { return base + static_cast<int>(p.u32("item_count")); });
    // With nothing stated the row is offered as a page command and not as a method, as the lookups
    // below show.
    ops.add({"page_only"}, [](auto&) { return 0; });
    ops.add({"remote_only", Offered::Method}, [](auto&) { return 7; });
  }
  EXPECT_EQ(test::dispatch(second, app, "count_items", Payload{json{{"itemCount", 3}}}), success("5"));
  EXPECT_EQ(route(second, "count_items", {{"item_count", 3}}, app), Outcome(json(5)));
  EXPECT_EQ(route(first, "count_items", {{"item_count", 3}}, app), Outcome(json(4)));
  // A row holds the forms its declaration offers, and no other.
  EXPECT_EQ(route(second, "page_only", json::object(), app), Outcome(std::unexpected(std::string("Unknown command: page_only"))));
  EXPECT_EQ(test::dispatch(second, app, "remote_only", Payload{json::object()}), std::nullopt);
  EXPECT_EQ(route(second, "remote_only", json::object(), app), Outcome(json(7)));
  EXPECT_EQ(second.method_names(), (std::vector<std::string>{"count_items", "remote_only"}));
  EXPECT_EQ(second.commands().size(), 2u);
  // A form declared twice in one table is refused; a copy of the table serves the same rows.
  EXPECT_THROW(Operations(second).add({"count_items", Offered::Method}, [](auto&) { return 0; }), std::logic_error);
  // The copy serves the same handler with base 2, so 1 gives 3.
  Registry copy = second;
  EXPECT_EQ(route(copy, "count_items", {{"item_count", 1}}, app), Outcome(json(3)));
}

// The queue of an operation that keeps one of its own (Run::Own): a thread of the test's.
class OwnQueue {
 public:
  OwnQueue() : worker_([this] { run(); }) {}
  ~OwnQueue() {
    {
      // stop_ changes under the lock, or the worker could test it, miss the notification and sleep
      // for good, and join would never return.
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }
  void push(std::function<void()> job) {
    {
      std::lock_guard lock(m_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
  }
  std::thread::id id() const { return worker_.get_id(); }

 private:
  // Takes jobs in the order pushed and runs what is left before it ends, even after stop_ is set.
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      // After the wait an empty list can only mean stop_.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.erase(jobs_.begin());
      // The job runs unlocked so that push, even from the job itself, does not wait for it.
      lock.unlock();
      job();
      lock.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> jobs_;
  bool stop_ = false;
  // Last member, because its thread starts in run() at once and uses the members above.
  std::thread worker_;
};

// Its parameters are read, and refused, at once in each transport's words; its queue answers the
// call, on both transports from the one declaration, in each transport's form.
TEST(OperationTable, AnOperationOnItsOwnQueueIsAnsweredByTheQueue) {
  base::AppHandle app{base::AppHandle::Options{}};
  std::vector<std::string> events;
  // Guards events, as the listener may be called on another thread than the test's.
  std::mutex m;
  app.listen("ws-broadcast", [&](const std::string&, const json& e) {
    std::lock_guard lock(m);
    events.push_back(e.value("event", ""));
  });
  Registry table;
  auto queue = std::make_shared<OwnQueue>();
  using Drawn = std::expected<nlohmann::ordered_json, std::string>;
  Operations(table).add({"draw_page", Run::Own, Offered::Both, Timeout{60000}}, [queue](auto& p) {
    // Read before the work is handed over, so a missing page_number is refused at once and never
    // reaches the queue.
    auto page = p.u32("page_number");
    // Sent later, if at all: page 0 passes this line too, and its calls add no event.
    p.event("page_drawn", json::object());
    // Returns a start function in place of a value; the call stays open until the queued job calls
    // finish.
    return handed_over<Drawn>([queue, page](auto finish) {
      // Captured by value, since the operation may have returned by the time the job runs.
      queue->push([queue, page, finish] {
        if (page == 0) return finish(std::unexpected(std::string("Page 0 inexistante")));
        const bool on_queue = std::this_thread::get_id() == queue->id();
        finish(nlohmann::ordered_json{{"zeta", page}, {"alpha", on_queue}});
      });
    });
  });
  ASSERT_NE(table.find("draw_page"), nullptr);
  EXPECT_EQ(table.find("draw_page")->facts.timeout.ms, 60000u);
  EXPECT_EQ(test::dispatch(table, app, "draw_page", Payload{json::object()}),
            failure("invalid args `pageNumber` for command `draw_page`: command draw_page missing required key pageNumber"));
  EXPECT_EQ(route(table, "draw_page", json::object(), app),
            Outcome(std::unexpected(std::string("Missing required field: page_number"))));
  EXPECT_EQ(test::dispatch(table, app, "draw_page", Payload{json{{"pageNumber", 3}}}), success(R"({"zeta":3,"alpha":true})"));
  EXPECT_EQ(test::dispatch(table, app, "draw_page", Payload{json{{"pageNumber", 0}}}), failure("Page 0 inexistante"));
  EXPECT_EQ(route(table, "draw_page", {{"page_number", 0}}, app), Outcome(std::unexpected(std::string("Page 0 inexistante"))));
  auto remote = route(table, "draw_page", {{"page_number", 4}}, app);
  ASSERT_TRUE(remote) << remote.error();
  // The remote answer has its keys sorted, where the page command kept zeta first.
  EXPECT_EQ(remote->dump(), R"({"alpha":true,"zeta":4})");
  std::lock_guard lock(m);
  // Two calls succeeded, page 3 as a command and page 4 as a method, and one event is expected;
  // the refused calls and those for page 0 add none.
  EXPECT_EQ(events, std::vector<std::string>{"page_drawn"});  // after the one success only
  // A handler that hands its work over is declared to run on its own queue, and only such a one.
  EXPECT_THROW(Operations(table).add({"draw_other", Run::Pool}, [](auto&) { return handed_over<Drawn>([](auto) {}); }),
               std::logic_error);
  // The other way round: a plain value cannot come from an operation declared Run::Own.
  EXPECT_THROW(Operations(table).add({"draw_third", Run::Own}, [](auto&) { return 1; }), std::logic_error);
}

}  // namespace
}  // namespace vz::dispatch
