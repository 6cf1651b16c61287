// Relayed "ui." requests: published to the user-interface clients, waited for on the requesting
// connection, answered from another connection's thread.
#include "app/ws/relay.hpp"

#include "app/ws/connection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vz::ws {

namespace asio = boost::asio;
using json = nlohmann::json;
using asio::awaitable;
using asio::use_awaitable;

bool RelaySlot::settle(State s, RelayAnswer a) {
  {
    std::lock_guard lock(m);
    if (st != State::Waiting) return false;
    st = s;
    answer = std::move(a);
  }
  // Wake the waiter on its own strand.
  asio::post(timer.get_executor(), [this, keep = self.lock()] {
    if (keep) timer.cancel();
  });
  return true;
}

namespace detail {

awaitable<bool> Connection::relay(WsRequest& req) {
  // The published identifier is scoped to this connection: another client's request with the
  // same id is a different request, and cannot replace or receive this one's answer.
  std::string relay_id = scope_ + req.id;
  auto slot = std::make_shared<RelaySlot>(strand_);
  slot->self = slot;
  {
    std::lock_guard lock(h_->pending_mutex);
    auto& entry = h_->pending_ui_requests[relay_id];
    if (entry) entry->cancel();
    entry = slot;
  }
  relay_ = slot;
  h_->broadcast_tx->publish(ui_request_text(relay_id, std::string_view(req.cmd).substr(3), req.args));
  auto deadline = std::chrono::steady_clock::now() + h_->options.relay_timeout;
  slot->timer.expires_at(deadline);
  for (;;) {
    if (slot->state() != RelaySlot::State::Waiting) break;
    boost::system::error_code ec;
    co_await slot->timer.async_wait(asio::redirect_error(use_awaitable, ec));
    if (slot->state() != RelaySlot::State::Waiting) break;
    if (closing_) {
      slot->cancel();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      slot->time_out();
      break;
    }
    slot->timer.expires_at(deadline);
  }
  relay_.reset();
  auto state = slot->state();
  if (state != RelaySlot::State::Answered) {
    std::lock_guard lock(h_->pending_mutex);
    auto it = h_->pending_ui_requests.find(relay_id);
    if (it != h_->pending_ui_requests.end() && it->second == slot) h_->pending_ui_requests.erase(it);
  }
  switch (state) {
    case RelaySlot::State::Answered: {
      auto a = slot->take_answer();
      // An answer that reports an error is an error for the requesting client too.
      if (a.error) co_return co_await send(error_reply(req.id, *a.error));
      co_return co_await send(ok_reply(req.id, a.data));
    }
    case RelaySlot::State::TimedOut:
      co_return co_await send(error_reply(req.id, "UI request timed out (10s)"));
    default:
      co_return co_await send(error_reply(req.id, "UI request cancelled"));
  }
}

std::string Connection::route_ui_response(const UiResponse& r) {
  std::shared_ptr<RelaySlot> slot;
  {
    std::lock_guard lock(h_->pending_mutex);
    auto it = h_->pending_ui_requests.find(r.id);
    if (it != h_->pending_ui_requests.end()) {
      slot = std::move(it->second);
      h_->pending_ui_requests.erase(it);
    }
  }
  if (!slot) return error_reply(r.id, "No pending UI request with this ID");
  if (r.error) {
    slot->deliver({json(), r.error});
    return ok_reply(r.id, "ui_response routed (error)");
  }
  slot->deliver({r.data, std::nullopt});
  return ok_reply(r.id, "ui_response routed");
}

}  // namespace detail
}  // namespace vz::ws
