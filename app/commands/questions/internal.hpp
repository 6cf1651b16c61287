#pragma once
// Helpers of the question-set commands (not part of the module's interface).
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <spdlog/spdlog.h>
#include "core/util/log_targets.hpp"

namespace vz::questions::detail {

inline constexpr std::string_view kLogTarget = log_target::kQuestions;
std::shared_ptr<spdlog::logger> log();

// A class, date or identifier that becomes part of a file or folder name: refused (with the path
// check's traversal text) when it holds "/", "\", ".." or a NUL character.
std::expected<void, std::string> check_name_part(std::string_view text);
// The class of a series being stored: check_name_part, and neither empty nor "." (the base folder).
std::expected<void, std::string> check_class_name(std::string_view classe);

// The path check of the shared helpers, its error unchanged.
std::expected<std::filesystem::path, std::string> checked_path(std::string_view text);

// Display form of a path.
std::string shown(const std::filesystem::path& p);

// The system's text of an error.
std::string error_text(const std::error_code& ec);

// Whether something exists at the path (links followed); errors count as "no".

// The file's whole text when it is readable UTF-8 text; the error is the system's (or the UTF-8) text.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& p);

// Splits at every "_".
std::vector<std::string_view> split_underscore(std::string_view text);

}  // namespace vz::questions::detail
