#include "core/latex/reading_text.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/util/utf8.hpp"

namespace vz::latex {

namespace {

// The maths glyphs of the Computer Modern and AMS fonts (cmmi, cmsy, msam, msbm and their bold
// forms) whose names Poppler does not know: their character code in LuaLaTeX's PDF (0 when that code
// is a control character, which reads as nothing), their character in Ghostscript's.
struct GlyphPair {
  char32_t code, unicode;
};
constexpr GlyphPair kGlyphPairs[] = {
    // cmmi
    {0, 0x1EB}, {'$', 0x31F}, {'%', 0x33A}, {'(', 0x21BC}, {')', 0x21BD}, {'*', 0x21C0}, {'+', 0x21C1},
    {',', 0x592}, {'-', 0x593}, {'.', 0x22B2}, {'/', 0x22B3}, {'?', 0x22C6}, {'[', 0x266D}, {'\\', 0x266E},
    {']', 0x266F}, {'^', 0x2323}, {'_', 0x2322}, {'`', 0x2113}, {0, 0x2040},
    // cmsy
    {0, 0x22C4}, {0, 0x2296}, {0, 0x2298}, {0, 0x2299}, {0, 0x224D}, {0, 0x226A}, {0, 0x226B}, {0, 0x227B},
    {'%', 0x580}, {'&', 0x581}, {'\'', 0x2243}, {'-', 0x57F}, {'.', 0x582}, {'0', 0x2032}, {'3', 0x220B},
    {'4', 0x25B3}, {'5', 0x25BD}, {'<', 0x211C}, {'=', 0x2111}, {'>', 0x22A4}, {']', 0x228E}, {'`', 0x22A2},
    {'a', 0x22A3}, {'b', 0x230A}, {'c', 0x230B}, {'d', 0x2308}, {'e', 0x2309}, {'o', 0x2240}, {'q', 0x2210},
    {'t', 0x2294}, {'u', 0x2293}, {'v', 0x2291}, {'w', 0x2292},
    // msam
    {0, 0x22A1}, {0, 0x229E}, {0, 0x22A0}, {0, 0x21CB}, {0, 0x21CC}, {0, 0x229F}, {0, 0x589}, {0, 0x587},
    {0, 0x21C8}, {0, 0x21BE}, {0, 0x21C2}, {0, 0x21BF}, {0, 0x21C3}, {0, 0x58C}, {0, 0x58B}, {0, 0x21C6},
    {0, 0x21C4}, {'$', 0x229C}, {'(', 0x22B8}, {'5', 0x2266}, {'=', 0x2267}, {'@', 0x228F}, {'A', 0x2290},
    {'B', 0x22B2}, {'C', 0x22B3}, {'F', 0x22C6}, {'G', 0x226C}, {'I', 0x25EE}, {'J', 0x25ED}, {'M', 0x25B3},
    {'O', 0x25BD}, {'P', 0x2256}, {'Q', 0x22DA}, {'V', 0x21DB}, {'W', 0x21DA}, {'Y', 0x22BB}, {'Z', 0x22BC},
    {']', 0x2221}, {'^', 0x2222}, {'b', 0x22D0}, {'c', 0x22D1}, {'d', 0x22D2}, {'e', 0x22D3}, {'h', 0x22CB},
    {'i', 0x22CC}, {'l', 0x224F}, {'m', 0x224E}, {'t', 0x22D4}, {'u', 0x2214}, {'v', 0x223D}, {'w', 0x22CD},
    {'{', 0x2201}, {'|', 0x22BA}, {'}', 0x229A}, {'~', 0x229B}, {0, 0x2296},
    // msbm
    {0, 0x2281}, {0, 0x2268}, {0, 0x2269}, {0, 0x2241}, {0, 0x2247}, {'-', 0x2224}, {'6', 0x22EA},
    {'7', 0x22EB}, {'@', 0x2204}, {'f', 0x2127}, {'l', 0x22D6}, {'m', 0x22D7}, {'n', 0x22C9}, {'o', 0x22CA},
    {'u', 0x2245}, {'z', 0x325}, {'}', 0x210F},
};

// The characters of each page as a reader compares them: no white space or control character, the
// ligatures spelt out, sorted.
std::vector<std::vector<char32_t>> reading_pages(std::string_view layer) {
  std::vector<std::vector<char32_t>> pages(1);
  for (char32_t c : util::decode_utf8(layer)) {
    if (c == U'\f') {
      pages.emplace_back();
      continue;
    }
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || util::is_unicode_whitespace(c) || c == 0x200B ||
        c == 0xFEFF)
      continue;
    static constexpr std::u32string_view kLigatures[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"st", U"st"};
    if (c >= 0xFB00 && c <= 0xFB06) {
      for (char32_t l : kLigatures[c - 0xFB00]) pages.back().push_back(l);
      continue;
    }
    pages.back().push_back(c);
  }
  // A layer ends with its last page's form feed: no page after it.
  if (!layer.empty() && layer.back() == '\f') pages.pop_back();
  for (auto& p : pages) std::sort(p.begin(), p.end());
  return pages;
}

// Whether the characters only one side has are known glyph pairs: each of Ghostscript's characters
// of a pair takes its code from what only the source has (or stands for nothing), and nothing is
// left on either side.
bool only_glyph_pairs(std::vector<char32_t> source_only, const std::vector<char32_t>& output_only) {
  for (char32_t u : output_only) {
    bool matched = false;
    bool stands_alone = false;
    for (const auto& pair : kGlyphPairs) {
      if (pair.unicode != u) continue;
      if (pair.code == 0) {
        stands_alone = true;
        continue;
      }
      if (auto it = std::find(source_only.begin(), source_only.end(), pair.code); it != source_only.end()) {
        source_only.erase(it);
        matched = true;
        break;
      }
    }
    if (!matched && !stands_alone) return false;
  }
  return source_only.empty();
}

}  // namespace

bool same_reading_text(std::string_view before, std::string_view after) {
  if (before == after) return true;
  const auto a = reading_pages(before), b = reading_pages(after);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // A glyph the source spells "`" may also be an "`" of the text: only what does not match is paired.
    std::vector<char32_t> source_only, output_only;
    std::set_difference(a[i].begin(), a[i].end(), b[i].begin(), b[i].end(), std::back_inserter(source_only));
    std::set_difference(b[i].begin(), b[i].end(), a[i].begin(), a[i].end(), std::back_inserter(output_only));
    if (!only_glyph_pairs(std::move(source_only), output_only)) return false;
  }
  return true;
}

}  // namespace vz::latex
