#pragma once
// The requests to outside services the page may stop ("Arrêter" in the generator): a command call
// that names a `requestId` gets a stop switch under that id for as long as it runs; the shell's
// facility "plugin:request|cancel" sets it, which ends the HTTP request at once (its connection
// closed, so the service stops working on it). A stop that arrives before its call began is kept,
// so that the call begins stopped. Managed state of the application (set up at start-up).
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/net/http_client.hpp"

namespace vz::base {

class RequestStops {
 public:
  // The switch of a call beginning under `id`; `end(id)` when it is over.
  std::shared_ptr<const net::Cancel> begin(const std::string& id);
  void end(const std::string& id);
  // Sets the switch of `id`; true when a call was running under it.
  bool cancel(const std::string& id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<net::Cancel>> running_;
  std::set<std::string> early_;        // stopped before they began
  std::deque<std::string> early_order_; // the oldest forgotten first (a bounded memory)
};

// The running call's id, released when the call ends.
class RequestStopScope {
 public:
  RequestStopScope(std::shared_ptr<RequestStops> requests, std::string id)
      : requests_(std::move(requests)), id_(std::move(id)), cancel_(requests_->begin(id_)) {}
  ~RequestStopScope() { requests_->end(id_); }
  RequestStopScope(const RequestStopScope&) = delete;
  RequestStopScope& operator=(const RequestStopScope&) = delete;
  const std::shared_ptr<const net::Cancel>& cancel() const { return cancel_; }

 private:
  std::shared_ptr<RequestStops> requests_;
  std::string id_;
  std::shared_ptr<const net::Cancel> cancel_;
};

}  // namespace vz::base
