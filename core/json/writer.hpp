#pragma once
// JSON writers with locale-independent numbers.
//
//   nlohmann::json v = {{"b", 1}, {"a", vz::json::f32(33.333336f)}};   // generic: keys in byte order
//   vz::json::to_file_text(v);     // "{\n  \"a\": 33.333336,\n  \"b\": 1\n}"  (no final line end)
//   vz::json::to_compact_text(v);  // "{\"a\":33.333336,\"b\":1}"
//   nlohmann::ordered_json rec;    // records: keys in the order they are put in
//   rec["label"] = c.label; vz::json::put_optional(rec, "color", c.color);   // omitted when absent
//
// Text rules: 2-space indentation, "key": value with one space, empty object "{}" and array "[]";
// strings as UTF-8, escaping only the quotation mark, the backslash and control characters
// (\b \f \n \r \t, others \u00XX); invalid UTF-8 in a string is written as U+FFFD.
// Numbers: integers in plain decimal; floating point numbers in the shortest text that reads back to
// the same double (std::to_chars), decimal notation with ".0" when integral (2.0, 1234.5, 0.0001),
// exponent notation outside 1e-5..1e16 (1e20, 1.5e-7); NaN and infinities are written as null.
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace vz::json {

using nlohmann::json;
using nlohmann::ordered_json;

// Indented file text (2 spaces, no final line end).
std::string to_file_text(const json& v);
std::string to_file_text(const ordered_json& v);
// Compact text (frames, compact answers).
std::string to_compact_text(const json& v);
std::string to_compact_text(const ordered_json& v);

// The same texts with another layout: `indent` 0 is compact; `plus_exponent` writes positive
// exponents with their sign (1e+20), as some of our stored documents have them.
struct TextForm {
  int indent = 2;
  bool plus_exponent = false;
};
std::string to_text(const ordered_json& v, TextForm form);

// A 32-bit float as a JSON number: the double whose shortest text is the float's shortest text, so
// 33.333336f is written 33.333336 (and not 33.33333587646484).
double f32(float x);

// Number texts as the writers print them.
std::string number_text(double x);
std::string number_text(float x);  // shortest text of the float itself
std::string number_text(std::int64_t x);
std::string number_text(std::uint64_t x);
template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t> && !std::same_as<T, std::uint64_t>)
std::string number_text(T x) {
  if constexpr (std::is_signed_v<T>)
    return number_text(static_cast<std::int64_t>(x));
  else
    return number_text(static_cast<std::uint64_t>(x));
}
void append_number(std::string& out, double x);
void append_number(std::string& out, double x, TextForm form);
void append_number(std::string& out, std::uint64_t x);
std::string number_text(double x, TextForm form);

// A JSON string literal (with quotes) as the writers print it.
std::string quoted(std::string_view text);
void append_string(std::string& out, std::string_view text);  // the same, appended to `out`

// Puts `key` into a record object only when the value is present (absent optionals are omitted, never null).
template <class T>
void put_optional(ordered_json& obj, const std::string& key, const std::optional<T>& v) {
  if (v) obj[key] = *v;
}

}  // namespace vz::json
