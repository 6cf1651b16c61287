#pragma once
// Text helpers of the template library: number texts without the locale, Unicode white space
// splitting, strict integer readers and the Unicode character classes of the declaration patterns.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::template_creator {

// Shortest decimal text that reads back as the same double, never in exponent notation:
// 0 -> "0", 2.5 -> "2.5", 1e20 -> "100000000000000000000", -0.0 -> "-0"; "NaN", "inf", "-inf".
std::string shortest_decimal(double x);
std::string decimal(std::int64_t x);
std::string decimal(std::uint64_t x);

// Pieces of text between runs of Unicode white space (no empty pieces).
std::vector<std::string_view> split_ws(std::string_view text);
// The length in bytes of the white-space character split_ws would split at, at byte `i` of `s`
// (a no-break space counts); 0 when there is none.
std::size_t space_length_at(std::string_view s, std::size_t i);
// Both ends trimmed of Unicode white space.
std::string_view trim(std::string_view text);

// Decimal readers: ASCII digits only, one optional leading "+"; nullopt when empty, another
// character is present or the value does not fit.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max);
// A float: optional sign, digits with optional fraction and exponent, or the words inf, infinity
// and nan in any case.
std::optional<double> read_float(std::string_view text);
// A plain decimal "-?digits(.digits)?" as a finite double.
std::optional<double> read_plain_decimal(std::string_view text);

// Character classes (RE2 syntax, without the brackets) with the Unicode meaning of \w, \d and \s.
inline constexpr const char* kWordClass = R"(\pL\p{Nl}\pM\p{Nd}\p{Pc}\x{200C}\x{200D})";
inline constexpr const char* kDigitClass = R"(\p{Nd})";
inline constexpr const char* kSpaceClass =
    R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
// Replaces the markers \w, \d and \s of a pattern by the Unicode classes above (outside and inside
// brackets).
std::string unicode_pattern(std::string_view pattern);

// A warning record of the template library under its target.
void warn(std::string_view target, std::string_view message);

}  // namespace vz::template_creator
