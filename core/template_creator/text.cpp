// Text helpers of the template library.
#include "core/template_creator/text.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <locale.h>
#include <stdlib.h>

#include "core/util/utf8.hpp"

namespace vz::template_creator {

// Takes the digits and the exponent apart, then places the point itself. 0.00025 is "2.5e-04":
// digits "25", point -3, so "0." + "000" + "25". 1500 is "1.5e+03": digits "15", point 4, so "15"
// + "00". 2.5 has point 1, which falls inside the digits. Zero is "0e+00" and comes out as "0".
std::string shortest_decimal(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Shortest digits first (scientific form), then written out without the exponent.
  char buf[64];
  // Without a precision argument, to_chars gives the fewest digits that read back as the same
  // double.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp = 0;
  // from_chars accepts a leading "-" but not "+", so the plus sign of "e+03" is stepped over while
  // the minus of "e-04" is left in.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  // The value is 0.d1d2d3... times 10^(exp + 1).
  int point = exp + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// to_chars ignores the locale, and 32 bytes hold any 64-bit integer with its sign.
std::string decimal(std::int64_t x) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::string decimal(std::uint64_t x) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

namespace {
// Decodes one scalar value at `i`; invalid bytes count as one non-space character.
char32_t next_cp(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one, such as
  // a stray continuation byte.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b >> 6) != 2) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read again as its
      // own character: E2 followed by a space still splits a word there.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}
}  // namespace

std::size_t space_length_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  // next_cp moves the index it is given, so a copy is passed and the difference is the length: 1
  // for a plain space, 2 for a no-break space (C2 A0).
  std::size_t j = i;
  return util::is_unicode_whitespace(next_cp(s, j)) ? j - i : 0;
}

// The pieces are views into the text, which must outlive them. Since next_cp moves i past the
// character, its start is kept in `at`: a word ends where the space begins, not after it.
std::vector<std::string_view> split_ws(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < text.size()) {
    std::size_t at = i;
    bool space = util::is_unicode_whitespace(next_cp(text, i));
    if (space && in_word) {
      out.push_back(text.substr(start, at - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = at;
      in_word = true;
    }
  }
  // A word that runs to the end of the text has no space after it to close it.
  if (in_word) out.push_back(text.substr(start));
  return out;
}

std::string_view trim(std::string_view text) { return util::trim_ws(text); }

std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // Stopping before the end rejects "12a"; from_chars reports overflow of 64 bits, and the last
  // test applies the caller's limit, so "300" with max 255 gives nullopt. A "-" or a second "+" is
  // refused because from_chars takes no sign for an unsigned type.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > max) return std::nullopt;
  return v;
}

namespace {
// Only the first argument is lowered, so the second must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}
}  // namespace

// The sign is taken off first and applied to the result, since from_chars does not accept "+". The
// form is then checked by hand before the conversion, so "+-5" is refused for lack of a digit
// after the first sign.
std::optional<double> read_float(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    neg = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  if (iequals(text, "inf") || iequals(text, "infinity"))
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (iequals(text, "nan")) return neg ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  // Digits, an optional fraction (either side of the point may be empty, not both) and an exponent.
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++int_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++frac_digits;
  }
  // "5." and ".5" pass, a lone "." does not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the double range: the C reader's rounding (infinity or zero), in the "C" locale.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // strtod_l needs a terminated string, which a view does not promise.
    std::string copy(text);
    v = strtod_l(copy.c_str(), nullptr, c_locale);
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

std::optional<double> read_plain_decimal(std::string_view text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  auto dot = t.find('.');
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // A second point is caught here too: "1.2.3" is cut into "1" and "2.3", and the latter is not
  // all digits. No exponent, "+" or word such as "inf" passes either.
  if (dot == std::string_view::npos ? !digits(t) : !(digits(t.substr(0, dot)) && digits(t.substr(dot + 1))))
    return std::nullopt;
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) {
    // Below the smallest double: zero of the sign; beyond the largest: not a usable bound.
    if (t.substr(0, dot).find_first_not_of('0') == std::string_view::npos) return text.front() == '-' ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Walks the pattern while tracking whether it stands inside brackets, as the class constants come
// without any: \d+ gets brackets of its own, while the \d in [\d,] is replaced by the bare class.
std::string unicode_pattern(std::string_view pattern) {
  std::string out;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      char n = pattern[i + 1];
      const char* cls = n == 'w' ? kWordClass : n == 'd' ? kDigitClass : n == 's' ? kSpaceClass : nullptr;
      if (cls) {
        if (in_class) out += cls;
        else (out += '[') += cls, out += ']';
      } else {
        // Other escapes are copied as a pair, so that \] does not close a class and the second
        // backslash of an escaped backslash does not start a marker.
        out += c;
        out += n;
      }
      ++i;
      continue;
    }
    if (c == '[' && !in_class) in_class = true;
    else if (c == ']' && in_class) in_class = false;
    out += c;
  }
  return out;
}

}  // namespace vz::template_creator
