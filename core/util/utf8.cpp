// UTF-8 decoding, White_Space trimming and scalar-value prefixes.
#include "core/util/utf8.hpp"

#include "core/json/string_text.hpp"

namespace vz::util {

namespace {
// Decodes one scalar value at s[i]; returns its length, or 0 for an invalid sequence (then
// `bad_len` is the length of the maximal invalid subsequence to replace by one U+FFFD).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp, std::size_t& bad_len) {
  auto u = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = u(i);
  bad_len = 1;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t need;
  char32_t v;
  // Allowed range of the second byte. The first byte narrows it: after E0 and F0 to refuse
  // overlong forms, after ED to refuse surrogates, after F4 to refuse values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    v = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    v = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // The text ends inside the sequence: the k bytes present form one invalid unit, so a final E2
    // 82 gives bad_len 2.
    if (i + k >= s.size()) {
      bad_len = k;
      return 0;
    }
    unsigned char b = u(i + k);
    // The offending byte is left out of bad_len because it may start a valid sequence. In E2 41,
    // bad_len is 1 and the 41 is then decoded as "A".
    if (b < lo || b > hi) {
      bad_len = k;
      return 0;
    }
    // The narrowed range holds for the second byte only; later ones may be anything from 80 to BF.
    lo = 0x80;
    hi = 0xBF;
    v = (v << 6) | (b & 0x3F);
  }
  cp = v;
  return need + 1;
}
}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    std::size_t bad;
    std::size_t n = decode_one(bytes, i, cp, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // Surrogates and values beyond Unicode have no UTF-8 form, so they are written as U+FFFD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  json::append_code_point(out, cp);
}

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // Each step consumes at least one byte and adds one value, so this capacity always suffices.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t bad;
    std::size_t n = decode_one(text, i, cp, bad);
    if (n == 0) {
      out.push_back(0xFFFD);
      i += bad;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t cp;
    std::size_t bad;
    std::size_t n = decode_one(bytes, i, cp, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      // Valid sequences are copied as they stand, without being encoded again.
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
  return out;
}

std::string encode_utf8(std::u32string_view cps) {
  std::string out;
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_ws_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t bad;
    std::size_t n = decode_one(text, i, cp, bad);
    // An invalid sequence is not white space: it ends the trimming and stays in the result.
    if (n == 0 || !is_unicode_whitespace(cp)) break;
    i += n;
  }
  return text.substr(i);
}

// Walks backwards: from the last byte it steps over at most three continuation bytes to a possible
// first byte, then decodes forwards from there.
std::string_view trim_ws_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Find the start of the last sequence.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t bad;
    std::size_t n = decode_one(text, start, cp, bad);
    // The decoded sequence must end exactly at end; otherwise stray continuation bytes follow it,
    // and these are kept.
    if (n == 0 || start + n != end || !is_unicode_whitespace(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_ws(std::string_view text) { return trim_ws_end(trim_ws_start(text)); }

bool is_blank(std::string_view text) { return trim_ws(text).empty(); }

// Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte "é" counts once.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    char32_t cp;
    std::size_t bad;
    std::size_t len = decode_one(text, i, cp, bad);
    // An invalid sequence counts as one character and its bytes are kept, so the cut never falls
    // inside a sequence.
    i += len ? len : bad;
    ++count;
  }
  return std::string(text.substr(0, i));
}

}  // namespace vz::util
