#pragma once
// Holds the page's calls until the program's set-up has ended.
//
// The set-up (workspace root, default folders, caches, the remote control) runs on a thread of its
// own while the window and its web process start, so that the window's main loop, which launches
// the web process and serves the page's files, is never held by it. A call that arrives before it
// ends waits, in its order among the others; once `open()` ran, calls go straight to the table.
//
//   SetupGate gate([&table](dispatch::Call c, AppHandle& a) { return dispatch::invoke_handler(std::move(c), a, table); });
//   Bridge bridge(app, gate.handler());
//   std::jthread setup([&] { setup_app(app); gate.open(app); });
//
// A held call whose name nobody declared is answered "Command X not found" when the gate opens,
// as it would have been at once.
#include "app/shell/bridge.hpp"

#include <mutex>
#include <vector>

namespace vz::shell {

class SetupGate {
 public:
  explicit SetupGate(CommandHandler next);

  // The handler to give the bridge: holds the call while the set-up runs, else hands it on.
  CommandHandler handler();

  // The set-up has ended: the held calls go to the table in their order, on the calling thread,
  // and every later call goes straight through.
  void open(base::AppHandle& app);

 private:
  bool take(dispatch::Call call, base::AppHandle& app);

  CommandHandler next_;
  std::mutex mutex_;
  bool open_ = false;
  std::vector<dispatch::Call> held_;
};

}  // namespace vz::shell
