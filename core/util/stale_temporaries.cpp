// The start-up sweep of abandoned temporaries.
#include "core/util/stale_temporaries.hpp"

#include "core/util/atomic_file.hpp"

namespace vz::util {

namespace fs = std::filesystem;

std::size_t remove_stale_temporaries(const fs::path& root, std::chrono::seconds min_age, int max_depth) {
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it.depth() + 1 >= max_depth) it.disable_recursion_pending();
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (sec || st.type() != fs::file_type::regular) continue;
    if (!is_temporary_name(it->path().filename().native())) continue;
    auto changed = fs::last_write_time(it->path(), sec);
    if (sec || now - changed < min_age) continue;
    if (fs::remove(it->path(), sec) && !sec) ++removed;
  }
  return removed;
}

}  // namespace vz::util
