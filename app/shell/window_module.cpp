#include "app/shell/window_module.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace vz::shell {

bool display_named() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

std::expected<const WindowEntry*, std::string> load_window_library(const std::filesystem::path& executable) {
  static std::mutex m;
  static const WindowEntry* entry = nullptr;
  std::lock_guard lock(m);
  if (entry) return entry;
  const auto dir = executable.parent_path();
  std::string failures;
  for (const auto& candidate : {dir / kWindowLibraryName, dir / ".." / "lib" / "vizaravu" / kWindowLibraryName}) {
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    // The library itself is linked to bind every symbol at load (-z now): one that does not match
    // the program fails here, not later; its toolkit libraries keep binding lazily.
    void* handle = ::dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      failures += std::string(why ? why : candidate.c_str()) + "; ";
      continue;
    }
    auto get = reinterpret_cast<const WindowEntry* (*)()>(::dlsym(handle, kWindowEntryName));
    if (!get) {
      failures += candidate.string() + ": no window entry; ";
      ::dlclose(handle);
      continue;
    }
    entry = get();  // the library stays loaded for the life of the program
    return entry;
  }
  if (failures.empty()) return std::unexpected(std::string(kWindowLibraryName) + " not found beside " + executable.string());
  failures.resize(failures.size() - 2);
  return std::unexpected(failures);
}

}  // namespace vz::shell
