#pragma once
// Small pieces shared by the analysis files (not part of the library's interface).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::evaluation::detail {

// An array of records, each written by its to_json (found by argument-dependent lookup).
template <class T>
nlohmann::ordered_json list_json(const std::vector<T>& v) {
  auto a = nlohmann::ordered_json::array();
  for (const auto& e : v) a.push_back(to_json(e));
  return a;
}

// "Theme \"<theme>\"" as the advice texts name a theme.
inline std::string quoted_theme(const std::string& theme) { return "Theme \"" + theme + "\""; }

}  // namespace vz::evaluation::detail
