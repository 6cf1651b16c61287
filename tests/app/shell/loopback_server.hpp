#pragma once
// A small HTTP server on 127.0.0.1 for the tests: fixed answers by path.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vz::test {

class LoopbackServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;  // set: a redirect
  };
  LoopbackServer();
  ~LoopbackServer();
  void set(const std::string& path, Answer a);
  std::string url(const std::string& path) const;  // http://127.0.0.1:<port><path>
  int hits(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vz::test
