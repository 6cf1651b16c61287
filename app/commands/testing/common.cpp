// Helpers shared by the developer tools: names, paths, JSON texts, Base64.
#include <array>

#include "app/commands/shared/platform.hpp"
#include "core/util/path_check.hpp"
#include "app/commands/testing/testing.hpp"
#include "core/json/writer.hpp"
#include "core/util/utf8.hpp"

namespace vz::testing_tools {

// Without a local data folder the scenarios go below the current directory, so the result then
// depends on where the program was started.
std::filesystem::path default_scenarios_root() {
  auto base = shared::local_data_root().value_or(std::filesystem::path("."));
  return base / "vi-zaravu" / "test-scenarios";
}

// The result is the reason for refusal, and nullopt means the path is accepted. An empty text is
// accepted. Two dots are refused anywhere, so "a..b" fails as well as "../a".
std::optional<std::string> check_relative_path(std::string_view text) {
  if (auto nul = util::check_no_nul(text); !nul) return nul.error();
  if (text.find("..") != std::string_view::npos) return "Chemin invalide : traversée de répertoire interdite";
  // A drive prefix counts even without a slash after it: on Windows "C:x" names another place and
  // would replace the root when joined to it.
  bool drive = text.size() >= 2 && text[1] == ':' &&
               ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
  if ((!text.empty() && (text[0] == '/' || text[0] == '\\')) || drive) return "Chemin invalide : doit être relatif";
  return std::nullopt;
}

namespace {

// Letters and digits of every script; punctuation, symbols and spaces are not.
bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Of the range 0x80 to 0xBF, only the two ordinal signs, the micro sign and the superscripts 1,
  // 2 and 3 count as alphanumeric.
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA || c == 0xB2 || c == 0xB3 || c == 0xB9;
  // The multiplication and division signs sit in the middle of the accented Latin letters.
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  if (c >= 0xFE30 && c <= 0xFE4F) return false;
  // The range stops at 0xFF0F because the full-width digits begin at 0xFF10.
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  if (c >= 0x1F000) return false;  // emoji and pictographs
  if (util::is_unicode_whitespace(c)) return false;
  // What no rule above excludes counts as a letter, so scripts need no table of their own here.
  return true;
}

}  // namespace

// Each code point gives one code point of output: itself when it is a hyphen or alphanumeric,
// otherwise '_'. Dots and slashes are replaced too, so the result holds no folder part. Distinct
// texts can meet: "a b" and "a/b" both become "a_b".
std::string sanitize_name_component(std::string_view text) {
  std::string out;
  for (char32_t c : util::decode_utf8(text)) {
    if (c == '-' || is_alnum(c))
      util::append_utf8(out, c);
    else
      out += '_';
  }
  return out;
}

// Strict decoder: padding is required, and line breaks or spaces are refused as symbols. An empty
// text decodes to an empty string.
Result<std::string> decode_base64(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::unexpected("Invalid input length");
  std::array<int, 256> value{};
  // -1 marks bytes outside the alphabet; 0 could not, since it is the value of 'A'.
  value.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char ch = static_cast<unsigned char>(text[i + k]);
      // Padding counts only in the last two places of the last group; anywhere else '=' falls
      // through to the error below.
      if (ch == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // Once a '=' was seen, another symbol is an error, so "QQ=A" fails at offset 3.
      if (pad > 0 || value[ch] < 0) return std::unexpected("Invalid symbol at offset " + json::number_text(static_cast<std::uint64_t>(i + k)));
      v[k] = value[ch];
    }
    // Four 6-bit values make 24 bits, which are three bytes. "TWFu" gives 19, 22, 5, 46, so n is
    // 0x4D616E, the bytes of "Man".
    std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
    // Bits that padding leaves unused must be zero, so that one byte string has one encoding.
    // "QQ==" gives 0x410000 and decodes to "A"; "QR==" gives 0x411000 and is refused.
    if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF))) return std::unexpected("Invalid last symbol");
    out += static_cast<char>((n >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

}  // namespace vz::testing_tools
