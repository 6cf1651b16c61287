#include "core/util/program_end.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace vz::util {
namespace {

struct Ends {
  std::mutex m;
  std::vector<std::function<void()>> ends;
};
Ends& ends() {
  static Ends* e = new Ends;  // never destroyed: it may be called from an exit handler
  return *e;
}

}  // namespace

void on_program_end(std::function<void()> end) {
  auto& e = ends();
  std::lock_guard lk(e.m);
  e.ends.push_back(std::move(end));
}

void end_program_work() {
  auto& e = ends();
  std::vector<std::function<void()>> now;
  {
    std::lock_guard lk(e.m);
    now.swap(e.ends);
  }
  for (auto it = now.rbegin(); it != now.rend(); ++it) (*it)();
}

}  // namespace vz::util
