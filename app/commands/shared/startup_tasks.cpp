#include "app/commands/shared/startup_tasks.hpp"

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "core/util/log.hpp"
#include "core/util/stale_temporaries.hpp"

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
    copy = tasks();
  }
  if (copy.empty()) return;
  spawn([copy = std::move(copy), root] {
    for (auto& t : copy) t(root);
  });
}

}  // namespace vz::shared

namespace vz::shared {

void sweep_root_once(const std::filesystem::path& root, const std::function<void(std::function<void()>)>& spawn) {
  static std::mutex m;
  static std::set<std::filesystem::path> swept;
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(root, ec);
  if (ec) key = root.lexically_normal();
  {
    std::lock_guard lock(m);
    if (!swept.insert(key).second) return;
  }
  spawn([root] {
    std::size_t n = util::remove_stale_temporaries(root, std::chrono::minutes(15));
    if (n) util::logger("va_vodaze")->info("Fichiers temporaires abandonnes supprimes : {}", n);
  });
}

}  // namespace vz::shared
