#pragma once
// The open connections of a server, and the queue of those that have not presented the token yet,
// oldest first (not part of the module's interface). Safe from any thread.
//
//   table.add_silent(serial, socket, close);  // accepted, its opening request not read yet
//   table.add_waiting(serial, conn);          // no token in the opening request: queued at once
//   if (auto close_oldest = table.make_room(full, max_connections)) close_oldest();
//   table.add_running(serial, conn);          // handshake answered
//   table.remove(serial);                     // the connection has ended
//
// Connections without the token hold at most a quarter of the places (four at least, never more
// than all): past that, or when every place is held, the oldest of them makes room for a newcomer,
// so that idle or re-opening peers never lock the token holder out. A socket that has not sent its
// opening request yet counts among them: silent sockets cannot hold every place either.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vz::ws::detail {

class Connection;

class ConnectionTable {
 public:
  // Queues an accepted socket whose opening request has not come: `close(target)` closes it (the
  // table keeps `target` weakly).
  void add_silent(std::uint64_t serial, const std::shared_ptr<void>& target,
                  std::function<void(const std::shared_ptr<void>&)> close);
  // Queues a connection without the token (from before its handshake is answered, so that the next
  // newcomer already sees it), in the place of its silent socket.
  void add_waiting(std::uint64_t serial, const std::shared_ptr<Connection>& c);
  // Takes it out of the queue: it has presented the token, or its handshake failed.
  void stop_waiting(std::uint64_t serial);
  // A connection whose handshake is answered.
  void add_running(std::uint64_t serial, const std::shared_ptr<Connection>& c);
  // A connection that has ended: out of the table and of the queue.
  void remove(std::uint64_t serial);

  // Room for a newcomer when every place is held (`full`) or the queue holds its share of
  // `max_connections`: what closes the oldest queued connection or silent socket still alive, taken
  // out of the queue, for the caller to call; empty when there is none or no room is needed.
  std::function<void()> make_room(bool full, std::size_t max_connections);

  // The running connections still alive.
  std::vector<std::shared_ptr<Connection>> running();

 private:
  template <class F>
  void locked(F&& f) {
    std::lock_guard lock(mutex_);
    f();
  }

  std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> running_;
  struct Queued {
    std::weak_ptr<void> target;
    std::function<void(const std::shared_ptr<void>&)> close;
  };
  std::map<std::uint64_t, Queued> waiting_;
};

}  // namespace vz::ws::detail
