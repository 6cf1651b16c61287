/*
 * Thin helpers shared by the question commands, mostly forwarding to the util functions so that
 * names, paths and file text follow one set of rules. Failures come back as text inside
 * std::expected, which callers can pass on unchanged.
 */
#include "app/commands/questions/internal.hpp"

#include <vector>

#include "core/util/atomic_file.hpp"
#include "core/util/log.hpp"
#include "core/util/path_check.hpp"
#include "core/util/read_file.hpp"
#include "core/util/utf8.hpp"
#include "core/util/file_status.hpp"

namespace vz::questions::detail {

std::shared_ptr<spdlog::logger> log() { return util::logger(kLogTarget); }

std::expected<void, std::string> check_name_part(std::string_view text) {
  // The ".." test matches anywhere, so "a..b" is refused too, while an empty text or a single "."
  // passes.
  if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos ||
      text.find("..") != std::string_view::npos || text.find('\0') != std::string_view::npos)
    return std::unexpected(std::string(util::kTraversalError));
  return {};
}

std::expected<void, std::string> check_class_name(std::string_view classe) { return util::check_class_name(classe); }

std::expected<std::filesystem::path, std::string> checked_path(std::string_view text) {
  return util::validate_path_string(text);
}

std::string shown(const std::filesystem::path& p) { return util::path_display(p); }

std::string error_text(const std::error_code& ec) { return ec.message(); }

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& p) {
  auto text = util::read_regular_file(p);
  if (!text) return std::unexpected(text.error());
  if (!util::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::vector<std::string_view> split_underscore(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Running up to i == size pushes the last part without a separate step: "01_02_25" gives three
  // parts, "a__b" has an empty middle one, and an empty text gives one empty part. The parts are
  // views into the caller's text, which must outlive them.
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '_') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

}  // namespace vz::questions::detail
