#pragma once
// Small helpers of this library's own files (not part of its interface).
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vz::shared::detail {

// The path as UTF-8 text, bytes that are not valid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);
// The system's text of an error.
std::string error_text(const std::error_code& ec);
// Creates or truncates the file and writes the text in place (the probe file, the scaffolded
// documents that are only ever created when missing).
std::expected<void, std::error_code> write_file_in_place(const std::filesystem::path& p, std::string_view text);
// Reads the whole file.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& p);

}  // namespace vz::shared::detail
