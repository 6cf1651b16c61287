#pragma once
// Scoped file access for the page: only below the application's own folders.
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vz::shell {

// The canonical form of `path` (an absolute path; parts that do not exist yet are kept)
// when it lies strictly below one of `roots`, else the refusal text.
std::expected<std::filesystem::path, std::string> scoped_path(const std::string& path,
                                                              const std::vector<std::filesystem::path>& roots);

// The operations: "read_text_file", "write_text_file", "exists", "read_dir", "mkdir", "remove".
std::span<const std::string_view> fs_operations();

// One operation of fs_operations().
std::expected<nlohmann::json, std::string> fs_call(const std::string& op, const nlohmann::json& args,
                                                   const std::vector<std::filesystem::path>& roots);

}  // namespace vz::shell
