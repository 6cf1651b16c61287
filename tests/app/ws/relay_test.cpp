// Relay of "ui." requests to user-interface clients, and a client that falls behind the queue.
#include "app/dispatch/events.hpp"
#include "app/dispatch/registry.hpp"
#include "tests/app/ws/fixture.hpp"

#include <thread>

namespace vz::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class Relay : public WsServerTest {
 protected:
  // The ui_request the answering client sees for a request sent by `requester`.
  json relay(WsClient& requester, WsClient& ui, const std::string& id, const std::string& cmd, const json& args) {
    requester.send(request(id, cmd, args, handle->token));
    auto msg = ui.recv();
    if (!msg) return nullptr;
    return json::parse(*msg);
  }
  std::size_t pending() {
    std::lock_guard lock(handle->pending_mutex);
    return handle->pending_ui_requests.size();
  }
};

TEST_F(Relay, RequestIsPublishedAnsweredAndRouted) {
  start();
  auto requester = plain_client();
  auto ui = authed_client();
  auto m = relay(*requester, *ui, "r1", "ui.pick", {{"b", 1}, {"a", {{"y", 1}, {"x", 2}}}});
  ASSERT_TRUE(m.is_object());
  std::string relay_id = m["id"];
  EXPECT_TRUE(relay_id.ends_with("r1"));
  EXPECT_EQ(m.dump(), R"({"args":{"a":{"x":2,"y":1},"b":1},"cmd":"pick","id":)" + json(relay_id).dump() +
                          R"(,"type":"ui_request"})");

  struct Case {
    json answer;            // members besides type and id
    std::string ui_reply;   // data of the answering client's reply
    json requester_reply;   // the requester's reply, without its id
  } cases[] = {
      {{{"data", {{"choice", 3}}}}, "ui_response routed", {{"status", "ok"}, {"data", {{"choice", 3}}}}},
      {json::object(), "ui_response routed", {{"status", "ok"}, {"data", nullptr}}},
      {{{"error", "Annule"}, {"data", 1}}, "ui_response routed (error)", {{"status", "error"}, {"error", "Annule"}}},
      {{{"error", 5}, {"data", "x"}}, "ui_response routed", {{"status", "ok"}, {"data", "x"}}},
  };
  bool first = true;
  for (const auto& k : cases) {
    std::string id = relay_id;
    if (!first) {
      auto mm = relay(*requester, *ui, "r1", "ui.pick", nullptr);
      id = mm["id"];
    }
    first = false;
    json answer = k.answer;
    answer["type"] = "ui_response";
    answer["id"] = id;
    ui->send(answer.dump());
    EXPECT_EQ(json::parse(*ui->recv()), (json{{"id", id}, {"status", "ok"}, {"data", k.ui_reply}})) << k.answer;
    json expected = k.requester_reply;
    expected["id"] = "r1";
    EXPECT_EQ(json::parse(*requester->recv()), expected) << k.answer;
    // Then the requester gets its own ui_request, forwarded after its reply.
    EXPECT_EQ(json::parse(*requester->recv())["type"], "ui_request");
  }
  EXPECT_EQ(pending(), 0u);
}

TEST_F(Relay, SameIdFromTwoClientsAreTwoRequests) {
  start();
  auto a = plain_client();
  auto b = plain_client();
  auto ui = authed_client();
  auto ma = relay(*a, *ui, "same", "ui.ask", {{"who", "a"}});
  auto mb = relay(*b, *ui, "same", "ui.ask", {{"who", "b"}});
  ASSERT_TRUE(ma.is_object() && mb.is_object());
  EXPECT_NE(ma["id"], mb["id"]);
  EXPECT_EQ(pending(), 2u);
  // Answered in the other order: each requester gets its own answer.
  ui->send(json{{"type", "ui_response"}, {"id", mb["id"]}, {"data", "for b"}}.dump());
  ui->send(json{{"type", "ui_response"}, {"id", ma["id"]}, {"data", "for a"}}.dump());
  EXPECT_EQ(json::parse(*b->recv()), (json{{"id", "same"}, {"status", "ok"}, {"data", "for b"}}));
  EXPECT_EQ(json::parse(*a->recv()), (json{{"id", "same"}, {"status", "ok"}, {"data", "for a"}}));
  // The client's own id alone names nothing.
  ui->send(json{{"type", "ui_response"}, {"id", "same"}, {"data", 1}}.dump());
  ui->recv();
  ui->recv();
  auto r = ui->recv();
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(*r), (json{{"id", "same"}, {"status", "error"}, {"error", "No pending UI request with this ID"}}));
}

// The requester waits while the page holds the request; at the relay's time-out it gets the error and a
// late answer finds nothing.
TEST_F(Relay, UnansweredRequestTimesOutAndLateAnswerFindsNothing) {
  const auto relay_timeout = patience(1s);
  start({.relay_timeout = relay_timeout});
  auto requester = plain_client();
  auto ui = authed_client();
  auto m = relay(*requester, *ui, "t", "ui.", nullptr);
  EXPECT_EQ(m["cmd"], "");  // "ui." alone is relayed with an empty name
  EXPECT_EQ(pending(), 1u) << "the request was not kept until its time-out";
  auto reply = requester->recv(relay_timeout + 3s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(*reply), (json{{"id", "t"}, {"status", "error"}, {"error", "UI request timed out (10s)"}}));
  EXPECT_EQ(pending(), 0u);
  ui->send(json{{"type", "ui_response"}, {"id", m["id"]}, {"data", 1}}.dump());
  EXPECT_EQ(json::parse(*ui->recv())["error"], "No pending UI request with this ID");
}

TEST_F(Relay, UnauthenticatedClientCannotAnswer) {
  start();
  auto requester = plain_client();
  auto ui = authed_client();
  auto intruder = plain_client();
  auto m = relay(*requester, *ui, "x", "ui.pick", nullptr);
  EXPECT_TRUE(intruder->quiet_for(100ms));  // it did not see the request either
  intruder->send(json{{"type", "ui_response"}, {"id", m["id"]}, {"data", "forged"}}.dump());
  EXPECT_EQ(json::parse(*intruder->recv()),
            (json{{"id", m["id"]}, {"status", "error"}, {"error", "Authentication failed: invalid token"}}));
  ui->send(json{{"type", "ui_response"}, {"id", m["id"]}, {"data", "real"}}.dump());
  EXPECT_EQ(json::parse(*requester->recv())["data"], "real");
}

TEST_F(Relay, ClientBusyBeyondTheQueueLosesTheOldestTexts) {
  start({.relay_timeout = patience(500ms)});  // the 300 events come while it is busy
  auto slow = plain_client();
  slow->send(request("busy", "ui.wait", nullptr, handle->token));  // holds the connection
  eventually([&] { return pending() != 0; }, 3s, 5ms);
  ASSERT_EQ(pending(), 1u);
  // Its own ui_request is text 0; 300 events follow while it is busy: 301 texts, 256 kept.
  for (int i = 0; i < 300; ++i) dispatch::broadcast_event(app, "tick", {{"n", i}});
  auto reply = slow->recv(3s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::parse(*reply)["error"], "UI request timed out (10s)");
  for (int i = 44; i < 300; ++i) {
    auto t = slow->recv();
    ASSERT_TRUE(t) << i;
    EXPECT_EQ(*t, R"({"data":{"n":)" + std::to_string(i) + R"(},"event":"tick","type":"event"})");
  }
  EXPECT_TRUE(slow->quiet_for(200ms));
  EXPECT_TRUE(logs.has("WS: broadcast lagged by 45 messages"));
}

}  // namespace
}  // namespace vz::test
