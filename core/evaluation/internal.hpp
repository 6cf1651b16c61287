#pragma once
// Small pieces shared by the analysis files (not part of the library's interface).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::evaluation::detail {

// "Theme \"<theme>\"" as the advice texts name a theme.
inline std::string quoted_theme(const std::string& theme) { return "Thème \"" + theme + "\""; }

}  // namespace vz::evaluation::detail
