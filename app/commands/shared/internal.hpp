#pragma once
// Small helpers of this library's own files (not part of its interface).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vz::shared::detail {

// The system's text of an error.
std::string error_text(const std::error_code& ec);

}  // namespace vz::shared::detail
