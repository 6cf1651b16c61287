/*
 * Keeps one process-wide folder behind a mutex: the first set wins until the reset empties it, and
 * readers get a copy, so nothing they hold depends on the lock.
 */
#include "app/commands/shared/resource_dir.hpp"

#include <mutex>

namespace vz::shared {
namespace {
std::mutex g_mutex;
std::optional<std::filesystem::path> g_dir;
}  // namespace

bool set_app_resource_dir(std::filesystem::path dir) {
  std::lock_guard lock(g_mutex);
  if (g_dir) return false;
  g_dir = std::move(dir);
  return true;
}

std::optional<std::filesystem::path> app_resource_dir() {
  std::lock_guard lock(g_mutex);
  return g_dir;
}

void reset_app_resource_dir_for_tests() {
  std::lock_guard lock(g_mutex);
  g_dir.reset();
}

}  // namespace vz::shared
