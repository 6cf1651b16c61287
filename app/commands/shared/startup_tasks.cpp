/*
 * Keeps a process-wide, mutex-guarded list of tasks that run_root_tasks copies and hands to spawn
 * as a single job. The list is not emptied, so a second call runs the same tasks again.
 */
#include "app/commands/shared/startup_tasks.hpp"

#include <mutex>
#include <vector>

namespace vz::shared {
namespace {

std::mutex& tasks_mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::function<void(const std::filesystem::path&)>>& tasks() {
  static std::vector<std::function<void(const std::filesystem::path&)>> t;
  return t;
}

}  // namespace

void add_root_task(std::function<void(const std::filesystem::path& root)> task) {
  std::lock_guard lock(tasks_mutex());
  tasks().push_back(std::move(task));
}

void run_root_tasks(const std::filesystem::path& root, const std::function<void(std::function<void()>)>& spawn) {
  std::vector<std::function<void(const std::filesystem::path&)>> copy;
  {
    std::lock_guard lock(tasks_mutex());
    // Copied so that the tasks run without the lock.
    copy = tasks();
  }
  if (copy.empty()) return;
  spawn([copy = std::move(copy), root] {
    for (auto& t : copy) t(root);
  });
}

}  // namespace vz::shared
