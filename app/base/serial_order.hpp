#pragma once
// The order of the synchronous commands: each runs after every call made before it, as on one
// serial worker, except that calls which only read run side by side with the reads next to them.
//
//   SerialOrder order(writer_pool, reader_pool);
//   order.post(save, Access::Writes);   // runs alone
//   order.post(view, Access::Reads);    // after `save` has ended ...
//   order.post(queue, Access::Reads);   // ... beside `view`: a quick read never waits behind a slow one
//   order.post(save2, Access::Writes);  // after both reads have ended
//
// A read never passes a write made before it (it sees what the write stored) and a write never
// passes a read made before it (the read sees the state it was called on), so the page's start-up,
// which relies on call order, keeps it. Writes run on the writer pool (one thread), reads on the
// reader pool. Safe from any thread.
#include <boost/asio/thread_pool.hpp>

#include <deque>
#include <functional>
#include <mutex>

namespace vz::base {

enum class Access { Reads, Writes };

class SerialOrder {
 public:
  SerialOrder(boost::asio::thread_pool& writer, boost::asio::thread_pool& readers)
      : writer_(writer), readers_(readers) {}
  SerialOrder(const SerialOrder&) = delete;
  SerialOrder& operator=(const SerialOrder&) = delete;

  void post(std::function<void()> task, Access access);

 private:
  struct Item {
    std::function<void()> task;
    Access access;
  };
  void start_ready();  // with mutex_ held
  void finished(Access access);

  boost::asio::thread_pool& writer_;
  boost::asio::thread_pool& readers_;
  std::mutex mutex_;
  std::deque<Item> queue_;
  unsigned reads_running_ = 0;
  bool write_running_ = false;
};

}  // namespace vz::base
