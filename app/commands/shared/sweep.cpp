#include "app/commands/shared/sweep.hpp"

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>

#include "core/util/log.hpp"
#include "core/util/stale_temporaries.hpp"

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
