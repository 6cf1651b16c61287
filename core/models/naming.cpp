/*
 * Turns numbered names and underscore-separated dates into comparable numbers, and derives the
 * next free name from the files in a folder. The two number parsers differ in strictness:
 * parse_session_number stops at the first non-digit, while parse_u32_number refuses the whole
 * text.
 */
#include "core/models/naming.hpp"

#include <charconv>
#include <system_error>

#include "core/json/writer.hpp"
#include "core/util/utf8.hpp"

namespace vz::models {

std::uint32_t parse_session_number(std::string_view id) {
  if (id.size() < 2 || !id.starts_with("ZR")) return 0;
  std::string_view rest = id.substr(2);
  std::size_t n = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
  if (n == 0) return 0;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // v is at most UINT32_MAX before each step, so ten times it plus 9 still fits in 64 bits and
    // the test below catches an overlong run before it can wrap.
    v = v * 10 + static_cast<std::uint64_t>(rest[i] - '0');
    if (v > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> parse_u32_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::string next_numbered_file_name(std::string_view date, std::string_view classe,
                                    const std::filesystem::path& folder, std::string_view extension) {
  std::string tail = "_" + std::string(date) + "_" + std::string(classe);
  std::string ending = tail + "." + std::string(extension);
  std::uint64_t highest = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = util::utf8_lossy(it->path().filename().string());
    if (name.size() < ending.size() || !name.ends_with(ending)) continue;
    std::string_view prefix(name.data(), name.size() - ending.size());
    if (!prefix.starts_with("ZR")) continue;
    std::string_view num = prefix.substr(2);
    std::uint64_t n = 0;
    if (num.empty()) {
      n = 1;
    } else if (auto v = parse_u32_number(num)) {
      n = *v;
    } else {
      continue;
    }
    if (n > highest) highest = n;
  }
  // An unnumbered file alone leads to ZR2. Unlike next_series_id, a lone ZR3 leads to ZR4 and not
  // to the unnumbered name.
  if (highest == 0) return "ZR" + tail;
  return "ZR" + json::number_text(static_cast<std::uint64_t>(highest + 1)) + tail;
}

DateSortKey date_sort_key(std::string_view date) {
  std::string_view parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= date.size(); ++i) {
    // The position past the end closes the last part, so "15_09_2025" gives three parts and the
    // key (2025, 9, 15). A trailing "_" adds a fourth, empty part and gives zeros.
    if (i == date.size() || date[i] == '_') {
      if (count == 3) return {};
      parts[count++] = date.substr(start, i - start);
      start = i + 1;
    }
  }
  if (count != 3) return {};
  auto num = [](std::string_view p) { return parse_u32_number(p).value_or(0); };
  return DateSortKey{num(parts[2]), num(parts[1]), num(parts[0])};
}

}  // namespace vz::models
