// One pass over a month file's text into its records (the plain form only; see the header).
#include "core/models/month_file_reader.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json/string_text.hpp"
#include "core/util/utf8.hpp"

namespace vz::models {

namespace {

// A text whose value is not kept: checked as `string` checks it, nothing written.
struct Skipped {};

// The counts of one series while its questions are read: each question's theme, as its position
// among the file's themes met so far (blank themes left out), and the questions' keys.
struct SeriesCounts {
  std::vector<std::uint32_t> themes;
  std::vector<std::string> keys;
};

// The length of the run of bytes at `p` (at most `n`) that a string holds as they are: ASCII, no
// control character, no backslash. Sixteen bytes at a time where the processor has SSE2.
std::size_t plain_run(const char* p, std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
  for (; k + 16 <= n; k += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    // Signed: the bytes from 0x80 up compare below the space too.
    const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmplt_epi8(v, space));
    if (const int m = _mm_movemask_epi8(stop)) return k + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  for (; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(p[k]);
    if (c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  return k;
}

// The position of a theme among those met so far, the next one when first met.
std::uint32_t intern(std::map<std::string, std::uint32_t, std::less<>>& met, const std::string& theme) {
  auto it = met.find(theme);
  if (it == met.end()) it = met.emplace(theme, static_cast<std::uint32_t>(met.size())).first;
  return it->second;
}

class PlainReader {
 public:
  explicit PlainReader(std::string_view s) : s_(s) {}

  bool database(MonthlyDatabase& db) {
    ws();
    if (!object([&](std::string&& id) {
          QuestionSetJson set;
          if (!series(set)) return false;
          return db.emplace(std::move(id), std::move(set)).second;  // an identifier given twice: not plain
        }))
      return false;
    ws();
    return i_ == s_.size();
  }

  // The same text read for its counts: the same texts are taken (every string checked as above),
  // but only the identifiers, the question keys and the themes are decoded.
  bool counts(MonthSummary& out) {
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> sets;
    std::map<std::string, std::uint32_t, std::less<>> met;  // theme -> the order it was met in
    std::string theme;
    SeriesCounts set;
    ws();
    if (!object([&](std::string&& id) {
          set.themes.clear();
          set.keys.clear();
          auto theme_of = [&](Skipped) {
            if (!text(theme)) return false;
            if (!util::is_blank(theme)) set.themes.push_back(intern(met, theme));
            return true;
          };
          if (!series(set, theme_of)) return false;
          // A question key given twice: not plain.
          std::sort(set.keys.begin(), set.keys.end());
          if (std::adjacent_find(set.keys.begin(), set.keys.end()) != set.keys.end()) return false;
          sets.emplace_back(std::move(id), set.themes);
          return true;
        }))
      return false;
    ws();
    if (i_ != s_.size()) return false;
    std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 1; k < sets.size(); ++k)
      if (sets[k - 1].first == sets[k].first) return false;  // an identifier given twice: not plain
    // The themes in byte order, as the summary's map holds them.
    std::vector<std::uint32_t> rank(met.size());
    std::vector<std::uint32_t> count(met.size(), 0);
    {
      std::uint32_t r = 0;
      for (const auto& [name, at] : met) rank[at] = r++;
    }
    out = MonthSummary{};
    out.series = static_cast<std::uint32_t>(sets.size());
    out.sets.reserve(sets.size());
    for (auto& [id, themes] : sets) {
      for (auto& t : themes) {
        ++count[t];
        t = rank[t];
      }
      std::sort(themes.begin(), themes.end());
      auto& entry = out.sets.emplace_back(MonthSummary::Series{std::move(id), {}});
      for (std::uint32_t p : themes)
        if (!entry.themes.empty() && entry.themes.back().first == p) ++entry.themes.back().second;
        else entry.themes.emplace_back(p, 1);
    }
    for (const auto& [name, at] : met) out.themes.emplace_hint(out.themes.end(), name, count[at]);
    return true;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;

  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool eat(char c) {
    ws();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }

  // {"key": <member>, ...}: `member` reads the value after the colon.
  template <class Member>
  bool object(Member&& member) {
    if (!eat('{')) return false;
    ws();
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    while (true) {
      std::string key;
      ws();
      if (!string(key) || !eat(':')) return false;
      if (!member(std::move(key))) return false;
      ws();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] != '}') return false;
      ++i_;
      return true;
    }
  }

  // A series: "classe", "date" and "questions" once, at most once "origin" and "drawn_from".
  // `theme` reads a question's theme in counts mode (SeriesCounts).
  template <class Set, class Theme = std::nullptr_t>
  bool series(Set& set, Theme&& theme = nullptr) {
    constexpr bool kRecords = std::is_same_v<Set, QuestionSetJson>;
    bool classe = false, date = false, questions = false, origin = false, drawn_from = false;
    if (!object([&](std::string&& key) {
          if (key == "classe") {
            if (std::exchange(classe, true)) return false;
            if constexpr (kRecords) return text(set.classe);
            else return text(Skipped{});
          }
          if (key == "date") {
            if (std::exchange(date, true)) return false;
            if constexpr (kRecords) return text(set.date);
            else return text(Skipped{});
          }
          if (key == "origin") {
            if (std::exchange(origin, true)) return false;
            if constexpr (kRecords) return text(set.origin.emplace());
            else return text(Skipped{});
          }
          if (key == "drawn_from") {
            if (std::exchange(drawn_from, true)) return false;
            if constexpr (kRecords) {
              return object([&, &drawn = set.drawn_from.emplace()](std::string&& id) {
                std::string hash;
                return text(hash) && drawn.emplace(std::move(id), std::move(hash)).second;
              });
            } else {
              std::vector<std::string> ids;
              if (!object([&](std::string&& id) {
                    ids.push_back(std::move(id));
                    return text(Skipped{});
                  }))
                return false;
              std::sort(ids.begin(), ids.end());
              return std::adjacent_find(ids.begin(), ids.end()) == ids.end();
            }
          }
          if (key == "questions") {
            if (std::exchange(questions, true)) return false;
            return object([&](std::string&& name) {
              if constexpr (kRecords) {
                SingleQuestionDto q;
                if (!question(q)) return false;
                return set.questions.emplace(std::move(name), std::move(q)).second;
              } else {
                set.keys.push_back(std::move(name));
                return question(theme);
              }
            });
          }
          return false;
        }))
      return false;
    return classe && date && questions;
  }

  // A question: its four texts, at most once "prompt" and "sty_source". In counts mode (`Q` a
  // callable) only the theme is decoded, by `q`.
  template <class Q>
  bool question(Q& q) {
    constexpr bool kRecords = std::is_same_v<Q, SingleQuestionDto>;
    unsigned seen = 0;
    if (!object([&](std::string&& key) {
          struct Field {
            const char* key;
            std::string SingleQuestionDto::*field;
          };
          static constexpr Field kFields[] = {{"theme", &SingleQuestionDto::theme},
                                              {"enonce", &SingleQuestionDto::enonce},
                                              {"reponse", &SingleQuestionDto::reponse},
                                              {"details", &SingleQuestionDto::details},
                                              {"prompt", &SingleQuestionDto::prompt}};
          for (unsigned k = 0; k < 5; ++k)
            if (key == kFields[k].key) {
              if (seen & (1u << k)) return false;
              seen |= 1u << k;
              if constexpr (kRecords) return text(q.*kFields[k].field);
              else return k == 0 ? q(Skipped{}) : text(Skipped{});
            }
          if (key == "sty_source") {
            if (seen & (1u << 5)) return false;
            seen |= 1u << 5;
            if constexpr (kRecords) return text(q.sty_source.emplace());
            else return text(Skipped{});
          }
          return false;
        }))
      return false;
    return (seen & 0x0F) == 0x0F;  // "prompt" may be left out
  }

  bool text(std::string& out) {
    ws();
    return string(out);
  }
  bool text(Skipped) {
    ws();
    return string(Skipped{});
  }

  // Where a string's decoded bytes go: into the text being made, or nowhere (Skipped).
  struct Into {
    char* p;
    void put(const char* from, std::size_t n) {
      std::memcpy(p, from, n);
      p += n;
    }
    void put(char c) { *p++ = c; }
  };
  struct Nowhere {
    void put(const char*, std::size_t) {}
    void put(char) {}
  };

  bool string(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    const std::size_t end = closing_quote(i_ + 1);
    if (end == std::string_view::npos) return false;
    out.resize(end - i_ - 1);
    Into into{out.data()};
    if (!decode(into, end)) return false;
    out.resize(static_cast<std::size_t>(into.p - out.data()));
    return true;
  }
  bool string(Skipped) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    const std::size_t end = closing_quote(i_ + 1);
    if (end == std::string_view::npos) return false;
    Nowhere nowhere;
    return decode(nowhere, end);
  }

  // The JSON string at i_ (its opening quote) up to its closing quote at `end`, decoded as the strict
  // reader decodes it. The raw text bounds the decoded text (no escape grows), so a string is written
  // in place, in one allocation.
  template <class Out>
  bool decode(Out& out, std::size_t end) {
    ++i_;  // the opening quote
    while (i_ < end) {
      const std::size_t run = i_ + plain_run(s_.data() + i_, end - i_);
      out.put(s_.data() + i_, run - i_);
      i_ = run;
      if (i_ == end) break;
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = json::utf8_sequence_length(s_, i_);
        if (n == 0) return false;
        out.put(s_.data() + i_, n);
        i_ += n;
        continue;
      }
      ++i_;  // the backslash; never the last byte before the quote
      switch (s_[i_++]) {
        case '"': out.put('"'); break;
        case '\\': out.put('\\'); break;
        case '/': out.put('/'); break;
        case 'b': out.put('\b'); break;
        case 'f': out.put('\f'); break;
        case 'n': out.put('\n'); break;
        case 'r': out.put('\r'); break;
        case 't': out.put('\t'); break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!hex4(cp, end) || cp == 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t lo = 0;
            if (i_ + 1 >= end || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
            i_ += 2;
            if (!hex4(lo, end) || lo < 0xDC00 || lo > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          std::string bytes;
          json::append_code_point(bytes, cp);
          out.put(bytes.data(), bytes.size());
          break;
        }
        default: return false;
      }
    }
    ++i_;  // the closing quote
    return true;
  }

  // The position of the quote that closes a string begun at `from`: the first one not escaped
  // (preceded by an even number of backslashes); npos when there is none.
  std::size_t closing_quote(std::size_t from) const {
    for (std::size_t at = from;;) {
      const void* q = std::memchr(s_.data() + at, '"', s_.size() - at);
      if (!q) return std::string_view::npos;
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(q) - s_.data());
      std::size_t b = end;
      while (b > from && s_[b - 1] == '\\') --b;
      if ((end - b) % 2 == 0) return end;
      at = end + 1;
    }
  }

  bool hex4(std::uint32_t& cp, std::size_t end) {
    if (end - i_ < 4) return false;
    for (int k = 0; k < 4; ++k) {
      const int h = json::hex_value(s_[i_++]);
      if (h < 0) return false;
      cp = cp * 16 + static_cast<std::uint32_t>(h);
    }
    return true;
  }
};

}  // namespace

std::optional<MonthSummary> summarize_plain_month_file(std::string_view text) {
  MonthSummary s;
  if (!PlainReader(text).counts(s)) return std::nullopt;
  return s;
}

std::optional<MonthlyDatabase> read_plain_month_file(std::string_view text) {
  MonthlyDatabase db;
  if (!PlainReader(text).database(db)) return std::nullopt;
  return db;
}

}  // namespace vz::models
