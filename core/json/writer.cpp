// JSON writers: our own serializer so that number texts never depend on the locale and follow one
// shortest round-trip layout.
#include "core/json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vz::json {

namespace {

// Digits (at most 17, no point) and decimal exponent of the shortest scientific text of a finite,
// non-negative value.
struct Digits {
  // Unterminated: only the first `n` characters are set, so readers must use `n` and not treat it
  // as a C string.
  char d[32];
  int n = 0;
  // Power of ten of the first digit, as the point stands right after it: 1234.5 gives digits
  // 12345, `n` 5 and `exp10` 3.
  int exp10 = 0;
};

// Prints in scientific form and takes the text apart. `F` stays float or double up to
// `std::to_chars`, because the shortest digits of a float differ from those of the same value
// widened to double.
template <class F>
Digits shortest_digits(F x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const char* e = std::find(buf, r.ptr, 'e');
  Digits out;
  for (const char* c = buf; c != e; ++c)
    if (*c != '.') out.d[out.n++] = *c;
  // `std::from_chars` accepts a minus sign but no plus sign, so the plus in "e+03" is stepped over
  // first.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), r.ptr, out.exp10);
  return out;
}

void append_int(std::string& out, long long v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Lays the shortest digits out as decimal or exponent text. `kk` counts the digits before the
// decimal point; decimal notation is used while `min_kk` < `kk` <= `max_kk`. With 16 and -5, 1e15
// (`kk` 16) and 1e-5 (`kk` -4) stay decimal, while 1e16 and 1e-6 take an exponent.
template <class F>
void append_float(std::string& out, F x, int max_kk, int min_kk, bool plus_exponent = false) {
  // Must come before the digits are split: the text of an infinity or NaN has no exponent part to
  // find.
  if (!std::isfinite(x)) {
    out += "null";
    return;
  }
  // The sign bit, unlike a comparison with zero, also catches negative zero, which is written
  // -0.0.
  if (std::signbit(x)) {
    out += '-';
    x = -x;
  }
  const Digits g = shortest_digits(x);
  const char* d = g.d;
  const int n = g.n;
  const int kk = g.exp10 + 1;  // position of the decimal point after the first digit group
  // Integral value: zeros fill up to the point. 100 has the digit 1 and `kk` 3, giving "1", "00",
  // ".0". Zero itself has `kk` 1 and gives 0.0.
  if (n <= kk && kk <= max_kk) {
    out.append(d, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  } else if (0 < kk && kk <= max_kk) {
    // The point falls inside the digits: 12345 with `kk` 4 gives 1234.5.
    out.append(d, static_cast<std::size_t>(kk));
    out += '.';
    out.append(d + kk, static_cast<std::size_t>(n - kk));
  } else if (min_kk < kk && kk <= 0) {
    // Here `-kk` is the number of zeros after the point: 0.0001 has `kk` -3, so "0." is followed
    // by "000" and "1".
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d, static_cast<std::size_t>(n));
  } else {
    // One digit stands before the point, so the printed exponent is `kk - 1`: digits 15 with `kk`
    // -6 give 1.5e-7. A single digit gets no point, as in 1e20.
    out += d[0];
    if (n > 1) {
      out += '.';
      out.append(d + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    if (plus_exponent && kk - 1 >= 0) out += '+';
    append_int(out, kk - 1);
  }
}

// Length of the valid UTF-8 sequence at s[i] (0 when invalid).
std::size_t utf8_seq(std::string_view s, std::size_t i) {
  auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // Includes the bounds check, so a sequence cut off by the end of the text counts as invalid
  // instead of being read past.
  auto cont = [&](std::size_t k) { return k < s.size() && (u(k) & 0xC0) == 0x80; };
  unsigned char c = u(i);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    // The second byte decides the cases its lead byte cannot: after E0 a low one is an overlong
    // form, after ED a high one is a surrogate. F0 and F4 below likewise exclude overlong forms
    // and values above U+10FFFF.
    if (c == 0xE0 && u(i + 1) < 0xA0) return 0;
    if (c == 0xED && u(i + 1) >= 0xA0) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && u(i + 1) < 0x90) return 0;
    if (c == 0xF4 && u(i + 1) >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// Alternates between copying plain runs and handling one special character or sequence, so `i`
// moves forward on each pass.
void append_quoted(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Printable ASCII other than the quotation mark and the backslash goes out as it is, a run at a time.
    std::size_t plain = i;
    while (plain < s.size()) {
      const unsigned char b = static_cast<unsigned char>(s[plain]);
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.append(s.data() + i, plain - i);
      i = plain;
      // The run may have reached the end of the text, so the loop condition is tested again before
      // `s[i]` is read.
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = utf8_seq(s, i);
      if (n == 0) {
        // One U+FFFD stands for the bad byte and the continuation bytes directly after it: E2 82
        // followed by "a" becomes a single U+FFFD and then "a".
        out += "\xEF\xBF\xBD";
        // Skip the maximal invalid subsequence: the lead byte and any continuation bytes after it.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && utf8_seq(s, i) == 0) ++i;
        continue;
      }
      out.append(s.data() + i, n);
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// Recursive writer for both JSON types; members come out in the order the object type iterates
// them. `indent` 0 leaves out line breaks and the space after the colon. `level` is the depth of
// the value itself: its children go one level deeper, and its closing bracket returns to `level`.
template <class J>
void write(std::string& out, const J& v, int indent, int level, bool plus_exponent = false) {
  auto newline = [&](int lvl) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * lvl), ' ');
  };
  switch (v.type()) {
    case J::value_t::null:
    case J::value_t::discarded: out += "null"; break;
    case J::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case J::value_t::number_integer: append_int(out, v.template get<std::int64_t>()); break;
    // Kept apart from signed integers because values above the signed 64-bit maximum would not
    // survive `append_int`.
    case J::value_t::number_unsigned: {
      char buf[32];
      auto r = std::to_chars(buf, buf + sizeof buf, v.template get<std::uint64_t>());
      out.append(buf, r.ptr);
      break;
    }
    case J::value_t::number_float: append_float(out, v.template get<double>(), 16, -5, plus_exponent); break;
    case J::value_t::string: append_quoted(out, v.template get_ref<const std::string&>()); break;
    case J::value_t::binary: out += "null"; break;
    case J::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        if (indent) newline(level + 1);
        write(out, e, indent, level + 1, plus_exponent);
      }
      if (indent) newline(level);
      out += ']';
      break;
    }
    case J::value_t::object: {
      const auto& obj = v.template get_ref<const typename J::object_t&>();
      if (obj.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      for (const auto& m : obj) {
        if (!first) out += ',';
        first = false;
        if (indent) newline(level + 1);
        append_quoted(out, m.first);
        out += indent ? ": " : ":";
        write(out, m.second, indent, level + 1, plus_exponent);
      }
      if (indent) newline(level);
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string to_file_text(const json& v) {
  std::string out;
  write(out, v, 2, 0);
  return out;
}
std::string to_file_text(const ordered_json& v) {
  std::string out;
  write(out, v, 2, 0);
  return out;
}
std::string to_compact_text(const json& v) {
  std::string out;
  write(out, v, 0, 0);
  return out;
}
std::string to_compact_text(const ordered_json& v) {
  std::string out;
  write(out, v, 0, 0);
  return out;
}

std::string to_text(const ordered_json& v, TextForm form) {
  std::string out;
  write(out, v, form.indent, 0, form.plus_exponent);
  return out;
}

// Goes through the float's own shortest text: 0.1f prints as 0.1 and is read back as the double
// 0.1, where a plain cast would later print 0.10000000149011612. Infinities and NaN pass through
// unchanged and become null when written.
double f32(float x) {
  if (!std::isfinite(x)) return static_cast<double>(x);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  return d;
}

std::string number_text(double x) {
  std::string out;
  append_float(out, x, 16, -5);
  return out;
}
// The limits differ from those for double: 1e-6f is written 0.000001 but the double 1e-6 as 1e-6,
// and 1e13f is written 1e13 but the double as 10000000000000.0.
std::string number_text(float x) {
  std::string out;
  append_float(out, x, 13, -6);
  return out;
}
std::string number_text(std::int64_t x) {
  std::string out;
  append_int(out, x);
  return out;
}
std::string number_text(std::uint64_t x) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}
// A float argument is widened to double and shows the extra digits; pass it through `f32` first to
// keep its short text.
void append_number(std::string& out, double x) { append_float(out, x, 16, -5); }
void append_number(std::string& out, double x, TextForm form) { append_float(out, x, 16, -5, form.plus_exponent); }
// A plain int argument is ambiguous between this overload and the double one, so callers must
// convert it explicitly.
void append_number(std::string& out, std::uint64_t x) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}
void append_string(std::string& out, std::string_view text) { append_quoted(out, text); }
std::string number_text(double x, TextForm form) {
  std::string out;
  append_float(out, x, 16, -5, form.plus_exponent);
  return out;
}

std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

}  // namespace vz::json
