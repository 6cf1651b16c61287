/*
 * The error_code overloads report a failed status call as false instead of throwing.
 */
#include "core/util/file_status.hpp"

namespace vz::util {

namespace fs = std::filesystem;

bool path_exists(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::status(p, ec);
  // An unreadable path has a type other than not_found, so the type test alone would count it
  // present.
  return !ec && st.type() != fs::file_type::not_found;
}

bool entry_exists(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace vz::util
