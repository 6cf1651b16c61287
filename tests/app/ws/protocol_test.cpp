// The connection protocol over a real loopback connection: request reading, the token, replies,
// events, unauthenticated peers.
#include "app/commands/shared/app_cache.hpp"
#include "app/commands/shared/settings.hpp"
#include "app/commands/shared/workspace_root.hpp"
#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/app/ws/fixture.hpp"

#include <mutex>
#include <thread>
#include <vector>

namespace vz::test {
namespace {

using nlohmann::json;

// The caches and the active root are in place before start(), so the first request already finds
// them. The root is set through free functions, outside the app, and so has to be reset by hand or
// the next test would inherit it.
class Protocol : public WsServerTest {
 protected:
  void SetUp() override {
    app.state().manage(std::make_shared<shared::AppCache>(dir / "cache.json"));
    app.state().manage(std::make_shared<shared::SettingsCache>());
    shared::set_active_root(dir.path());
    start();
  }
  void TearDown() override {
    // The server stops first, so no request is served while the root is being reset.
    WsServerTest::TearDown();
    shared::reset_active_root_for_tests();
  }
};

// All frames go over one connection, which shows that a malformed one does not end it. The reply
// says "unknown" even where an id could be read, as with the duplicate id, because the request as
// a whole was refused.
TEST_F(Protocol, MalformedFramesAreAnsweredWithTheReaderText) {
  auto c = plain_client();
  const std::string t = handle->token;
  // Columns count from 1 and give the last character read. A missing field is noticed at the
  // closing brace: {"cmd":"x"} has 11 characters, hence column 11. The duplicate id is reported at
  // the end of its second value, column 18.
  struct Case {
    std::string frame, error;
  } cases[] = {
      {R"(not json)", "Invalid request JSON: expected ident at line 1 column 2"},
      {R"({"id":"1","cmd":"x","args":null})", "Invalid request JSON: missing field `token` at line 1 column 32"},
      {R"({"cmd":"x"})", "Invalid request JSON: missing field `id` at line 1 column 11"},
      {R"({"id":"1","id":"2","cmd":"x","args":1,"token":"t"})",
       "Invalid request JSON: duplicate field `id` at line 1 column 18"},
      {R"({"id":1,"cmd":"x","args":1,"token":"t"})",
       "Invalid request JSON: invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"(["1","x",null])",
       "Invalid request JSON: invalid length 3, expected struct WsRequest with 4 elements at line 1 column 14"},
      {R"("text")", "Invalid request JSON: invalid type: string \"text\", expected struct WsRequest at line 1 column 6"},
      {R"({"id":"1","cmd":"x","args":{})", "Invalid request JSON: EOF while parsing an object at line 1 column 29"},
      {R"({"id":"1"} x)", "Invalid request JSON: trailing characters at line 1 column 12"},
  };
  for (const auto& k : cases) {
    c->send(k.frame);
    auto r = c->recv();
    ASSERT_TRUE(r) << k.frame;
    EXPECT_EQ(json::parse(*r), (json{{"id", "unknown"}, {"status", "error"}, {"error", k.error}})) << k.frame;
  }
  // The positional form is a request like any other.
  c->send(json::array({"p", "get_zrgen_root", nullptr, t}).dump());
  // The four elements are id, command, args and token, in that order; the array of three above was
  // refused for its length.
  EXPECT_EQ(json::parse(*c->recv())["status"], "ok");
}

TEST_F(Protocol, TokenIsComparedAfterTrimmingAndIsCaseSensitive) {
  auto c = plain_client();
  std::string t = handle->token;
  std::string upper = t;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::string token;
    bool accepted;
  } cases[] = {
      {t, true},
      {"  " + t + "\r\n", true},
      {"\t" + t + "\xC2\xA0", true},  // no-break space
      {upper, false},
      {t.substr(1), false},
      {t + "0", false},
      {"", false},
  };
  // One connection serves all the cases, so the order matters: the upper-case token comes after
  // three accepted ones and is still refused, which shows that each request is judged by its own
  // token. The refusal carries id 7, since the frame itself was readable.
  for (const auto& k : cases) {
    c->send(request("7", "get_zrgen_root", nullptr, k.token));
    auto reply = json::parse(*c->recv());
    if (k.accepted) {
      EXPECT_EQ(reply["status"], "ok") << k.token;
    } else {
      EXPECT_EQ(reply, (json{{"id", "7"}, {"status", "error"}, {"error", "Authentication failed: invalid token"}}))
          << k.token;
    }
  }
}

// The replies are compared as raw text, because comparing parsed objects would ignore the order of
// their members.
TEST_F(Protocol, RepliesCarryTheirFieldsInOrder) {
  auto c = plain_client();
  c->send(request("a", "get_zrgen_root", {{"ignored", 1}}, handle->token));
  EXPECT_EQ(*c->recv(), R"({"id":"a","status":"ok","data":)" + json(shared::get_zrgen_root()).dump() + "}");
  // A key that is not in the cache is a success with null data, not an error.
  c->send(request("b", "cache_get", {{"key", "absent"}}, handle->token));
  EXPECT_EQ(*c->recv(), R"({"id":"b","status":"ok","data":null})");
  c->send(request("c", "nope_nope_nope", nullptr, handle->token));
  EXPECT_EQ(*c->recv(), R"({"id":"c","status":"error","error":"Unknown command: nope_nope_nope"})");
}

// Names are matched exactly, and "ui" without its dot or in capitals is not taken for a relayed
// request. Null, an array or a string as args counts as an object without fields, so the first
// required one is reported missing. A null field is present: `key` refuses it for its type, while
// `data` accepts it.
TEST_F(Protocol, RouterTextsForNamesAndArguments) {
  auto c = plain_client();
  struct Case {
    std::string cmd;
    json args;
    std::string error;  // empty: success
  } cases[] = {
      {"cache_gett", {{"key", "k"}}, "Unknown command: cache_gett"},
      {"Cache_get", {{"key", "k"}}, "Unknown command: Cache_get"},
      {"", nullptr, "Unknown command: "},
      {std::string(40, 'a'), nullptr, "Unknown command: " + std::string(40, 'a')},
      {"list_themes", {{"folder", "/tmp"}}, "Unknown command: list_themes"},  // declared by no module of this test
      {"ui", nullptr, "Unknown command: ui"},
      {"UI.pick", nullptr, "Unknown command: UI.pick"},
      {"cache_get", nullptr, "Missing required field: key"},
      {"cache_get", json::array({"key"}), "Missing required field: key"},
      {"cache_get", "key", "Missing required field: key"},
      {"cache_get", {{"key", 5}}, "Invalid value for field 'key': invalid type: integer `5`, expected a string"},
      {"cache_get", {{"key", nullptr}}, "Invalid value for field 'key': invalid type: null, expected a string"},
      {"cache_set", {{"key", "k"}}, "Missing required field: value"},
      {"save_settings_file", {{"config_root", "c"}, {"filename", "settings-x.json"}}, "Missing required field: data"},
      {"save_settings_file",
       {{"config_root", (dir / "config").string()}, {"filename", "settings-x.json"}, {"data", nullptr}},
       ""},
  };
  int n = 0;
  for (const auto& k : cases) {
    auto reply = call(*c, std::to_string(++n), k.cmd, k.args);
    if (k.error.empty()) {
      EXPECT_EQ(reply["status"], "ok") << k.cmd << " " << reply.dump();
    } else {
      EXPECT_EQ(reply["error"], k.error) << k.cmd << " " << reply.dump();
    }
  }
}

TEST_F(Protocol, ValidatePathDataHasSortedKeys) {
  auto c = plain_client();
  c->send(request("v", "validate_path", {{"path", dir.path().string()}}, handle->token));
  auto r = *c->recv();
  EXPECT_TRUE(r.starts_with(R"({"id":"v","status":"ok","data":{"canCreate":)")) << r;
  auto data = json::parse(r)["data"];
  // Parsing sorts the members by itself, so this list shows which four exist; the order sent is
  // visible only in the raw text checked above.
  std::vector<std::string> keys;
  for (auto it = data.begin(); it != data.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"canCreate", "error", "exists", "writable"}));
}

TEST_F(Protocol, EventsOfLiveMethodsReachAuthenticatedClientsOnly) {
  // It connects without a token, but the valid one in its first request makes it a receiver of
  // events from then on.
  auto requester = plain_client();
  auto observer = authed_client();
  auto stranger = plain_client();  // never presents the token
  struct Case {
    std::string cmd;
    json args;
    std::string event;
  } cases[] = {
      {"cache_set", {{"key", "k"}, {"value", "v"}}, R"({"data":{"key":"k"},"event":"cache_updated","type":"event"})"},
      {"cache_delete", {{"key", "k"}}, R"({"data":{"key":"k"},"event":"cache_deleted","type":"event"})"},
      {"cache_clear", json::object(), R"({"data":{},"event":"cache_cleared","type":"event"})"},
      {"save_settings_file",
       {{"config_root", (dir / "config").string()}, {"filename", "settings-ui.json"}, {"data", {{"b", 1}, {"a", 2}}}},
       R"({"data":{"filename":"settings-ui.json"},"event":"settings_changed","type":"event"})"},
      {"create_default_config", {{"config_root", (dir / "config").string()}},
       R"({"data":{},"event":"config_created","type":"event"})"},
      {"set_zrgen_root", {{"path", dir.path().string()}}, R"({"data":{},"event":"zrgen_root_changed","type":"event"})"},
  };
  for (const auto& k : cases) {
    requester->send(request("e", k.cmd, k.args, handle->token));
    // The requester gets its reply first, then the event its request caused.
    auto reply = json::parse(*requester->recv());
    EXPECT_EQ(reply["status"], "ok") << k.cmd << " " << reply.dump();
    EXPECT_EQ(requester->recv(), k.event) << k.cmd;
    // Reading each event here also leaves the observer with nothing unread, which the silence
    // check after the loop relies on.
    EXPECT_EQ(observer->recv(), k.event) << k.cmd;
  }
  // A failing method broadcasts nothing.
  auto bad = call(*requester, "f", "save_settings_file",
                  {{"config_root", (dir / "config").string()}, {"filename", "../x.json"}, {"data", 1}});
  EXPECT_EQ(bad["status"], "error");
  EXPECT_TRUE(observer->quiet_for(std::chrono::milliseconds(200)));
  // Covers the whole loop: any of the six events sent to this client would show up here.
  EXPECT_TRUE(stranger->quiet_for(std::chrono::milliseconds(50)));

  // A wrong token does not open the stream either.
  stranger->send(request("s", "get_zrgen_root", nullptr, "wrong"));
  EXPECT_EQ(json::parse(*stranger->recv())["error"], "Authentication failed: invalid token");
  dispatch::broadcast_event(app, "ping_event", json::object());
  // The observer having the event proves that it went out, so the silence of the other client
  // means something.
  EXPECT_TRUE(observer->recv().has_value());
  EXPECT_TRUE(stranger->quiet_for(std::chrono::milliseconds(200)));
}

TEST_F(Protocol, EventsPublishedBeforeAClientConnectsAreNotReplayed) {
  auto early = authed_client();
  dispatch::broadcast_event(app, "first", json::object());
  // Received before the second client connects, so "first" was really sent by then; if it were
  // replayed, it would be the first text `late` reads.
  EXPECT_EQ(early->recv(), R"({"data":{},"event":"first","type":"event"})");
  auto late = authed_client();
  dispatch::broadcast_event(app, "second", {{"n", 2}});
  EXPECT_EQ(late->recv(), R"({"data":{"n":2},"event":"second","type":"event"})");
}

// A text frame that is not UTF-8 ends the connection with the protocol's close 1007 (invalid
// payload data), before and after authentication; the server goes on serving other clients.
TEST_F(Protocol, TextFrameOfInvalidUtf8IsClosedWith1007) {
  // The second frame is a complete request with the bad bytes inside its token: it has to end in a
  // close as well, not in an error reply about the token.
  const std::string frames[] = {
      "\xff", "{\"id\":\"1\",\"cmd\":\"get_zrgen_root\",\"args\":null,\"token\":\"\xc3\x28\"}",
      "\xed\xa0\x80",  // a surrogate
      "\xc0\xaf",       // an overlong form
      "abc\xe2\x82",    // cut in the middle of a character
      "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xed\xbf\xbf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", "\x80",
      "\xc1\xbf", "\xf5\x80\x80\x80",
  };
  for (bool authenticated : {false, true}) {
    for (const auto& frame : frames) {
      // Each frame ends its connection, so each needs a new client: 13 frames, before and after
      // authentication, make 26 connections.
      auto c = authenticated ? authed_client() : plain_client();
      c->send(frame);
      // The size identifies the failing frame in the message, as its bytes cannot be printed as
      // text.
      EXPECT_EQ(c->close_code(), std::optional<std::uint16_t>(1007)) << authenticated << " " << frame.size();
      EXPECT_FALSE(c->recv(std::chrono::milliseconds(50)).has_value());
    }
  }
  auto c = plain_client();
  EXPECT_EQ(call(*c, "1", "get_zrgen_root", nullptr)["status"], "ok");
}

TEST_F(Protocol, BinaryFramesAreIgnoredAndPingsAnswered) {
  auto c = plain_client();
  c->send_binary("\x01\x02");
  // The two bytes are not a JSON request either, yet no error comes back: binary frames are
  // dropped before any reading.
  EXPECT_TRUE(c->quiet_for(std::chrono::milliseconds(200)));
  c->ping("hello");
  EXPECT_EQ(c->pong(), "hello");
  EXPECT_EQ(call(*c, "1", "get_zrgen_root", nullptr)["status"], "ok");
}

// A long remote call (a chat service taking its time: the stand-in method holds its answer until the
// test gives it) holds no frame of its connection back: a ping is answered while it runs, its reply
// comes once it ends, and a close frame during a call is answered at once.
TEST_F(Protocol, PingsAndACloseAreAnsweredWhileARequestRuns) {
  // Holds the callbacks of the running calls until the test answers them. The server adds to the
  // list while the test thread reads it, hence the mutex.
  struct Held {
    std::mutex m;
    std::vector<dispatch::Done> calls;
    std::size_t count() {
      std::lock_guard lock(m);
      return calls.size();
    }
    void answer(std::size_t k, std::string text) {
      dispatch::Done done;
      {
        std::lock_guard lock(m);
        // Does nothing for a call that has not arrived or was already answered, so answer() can be
        // repeated for the same index.
        if (k >= calls.size() || !calls[k]) return;
        done = std::move(calls[k]);
        // A moved-from callback is not guaranteed to be empty, and the check above depends on it
        // being so.
        calls[k] = nullptr;
      }
      // Called after the lock is released: the callback runs server code, which should not hold up
      // or re-enter this mutex.
      done(json(std::move(text)));
    }
  };
  // Shared with the method's lambda, which stays in the fixture's table after the test body has
  // returned.
  auto held = std::make_shared<Held>();
  operations.add_method_async("long_chat_stand_in", [held](std::shared_ptr<dispatch::MethodCall>, dispatch::Done done) {
    std::lock_guard lock(held->m);
    held->calls.push_back(std::move(done));
  });
  // Answers whatever is still held when the test body ends, also after a failed ASSERT, so that no
  // call is left open when TearDown stops the server.
  struct Release {
    std::shared_ptr<Held> h;
    ~Release() {
      for (std::size_t k = 0; k < 2; ++k) h->answer(k, "tard");
    }
  } release{held};
  auto until = [&](std::size_t n) {
    // At most 3000 waits of 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && held->count() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return held->count() >= n;
  };

  auto c = authed_client();
  c->send(request("1", "long_chat_stand_in", json::object(), handle->token));
  // The ping proves something only if the method has already been entered, so the test waits for
  // the call to be recorded.
  ASSERT_TRUE(until(1));
  c->ping("pendant");
  EXPECT_EQ(c->pong(std::chrono::seconds(30)), "pendant") << "no pong while the call runs";
  EXPECT_EQ(held->count(), 1u);  // still running: nothing answered it
  held->answer(0, "fini");
  auto reply = c->recv(std::chrono::seconds(30));
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(*reply), (json{{"id", "1"}, {"status", "ok"}, {"data", "fini"}}));

  c->send(request("2", "long_chat_stand_in", json::object(), handle->token));
  ASSERT_TRUE(until(2));
  c->close();
  EXPECT_TRUE(c->close_answered(std::chrono::seconds(30))) << "the close waited for the call";
  // The second call is still unanswered here, as `release` answers it only on leaving the test:
  // the connection is given up without waiting for it.
  EXPECT_TRUE(wait_active(0, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace vz::test
