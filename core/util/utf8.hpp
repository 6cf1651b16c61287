#pragma once
// UTF-8 helpers.
//
//   std::string s = vz::util::utf8_lossy(bytes);       // invalid sequences become U+FFFD
//   std::string_view t = vz::util::trim_ws(s);          // Unicode White_Space trimmed at both ends
//   std::string head = vz::util::first_chars(s, 80);    // first 80 scalar values
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vz::util {

bool is_valid_utf8(std::string_view bytes);
// Replaces each maximal invalid subsequence by U+FFFD (the usual "lossy" decoding).
std::string utf8_lossy(std::string_view bytes);
// Decodes valid UTF-8 (invalid bytes give U+FFFD each sequence).
std::vector<char32_t> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(std::u32string_view cps);

// Unicode White_Space property (U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool is_unicode_whitespace(char32_t cp);
std::string_view trim_ws(std::string_view text);        // both ends
std::string_view trim_ws_start(std::string_view text);
std::string_view trim_ws_end(std::string_view text);
bool is_blank(std::string_view text);                   // empty once trimmed

std::size_t count_chars(std::string_view text);         // scalar values (valid UTF-8 assumed)
std::string first_chars(std::string_view text, std::size_t n);  // prefix of at most n scalar values

}  // namespace vz::util
