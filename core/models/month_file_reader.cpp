// One pass over a month file's text into its records (the plain form only; see the header).
#include "core/models/month_file_reader.hpp"

#include <cstdint>
#include <cstring>

#include "core/json/string_text.hpp"

namespace vz::models {

namespace {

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

  bool series(QuestionSetJson& set) {
    bool classe = false, date = false, questions = false;
    if (!object([&](std::string&& key) {
          if (key == "classe") return !std::exchange(classe, true) && text(set.classe);
          if (key == "date") return !std::exchange(date, true) && text(set.date);
          if (key == "origin") return !set.origin && text(set.origin.emplace());
          if (key == "drawn_from")
            return !set.drawn_from && object([&, &drawn = set.drawn_from.emplace()](std::string&& id) {
                     std::string hash;
                     return text(hash) && drawn.emplace(std::move(id), std::move(hash)).second;
                   });
          if (key == "questions")
            return !std::exchange(questions, true) && object([&](std::string&& name) {
                     SingleQuestionDto q;
                     if (!question(q)) return false;
                     return set.questions.emplace(std::move(name), std::move(q)).second;
                   });
          return false;
        }))
      return false;
    return classe && date && questions;
  }

  bool question(SingleQuestionDto& q) {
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
              return text(q.*kFields[k].field);
            }
          if (key == "sty_source") {
            if (seen & (1u << 5)) return false;
            seen |= 1u << 5;
            return text(q.sty_source.emplace());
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

  // A JSON string at i_, decoded as the strict reader decodes it. The raw text up to the closing
  // quote bounds the decoded text (no escape grows), so it is written in place, in one allocation.
  bool string(std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    const std::size_t end = closing_quote(++i_);
    if (end == std::string_view::npos) return false;
    out.resize(end - i_);
    char* p = out.data();
    while (i_ < end) {
      std::size_t run = i_;
      while (run < end) {
        const unsigned char c = static_cast<unsigned char>(s_[run]);
        if (c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      std::memcpy(p, s_.data() + i_, run - i_);
      p += run - i_;
      i_ = run;
      if (i_ == end) break;
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20) return false;
      if (c >= 0x80) {
        const std::size_t n = json::utf8_sequence_length(s_, i_);
        if (n == 0) return false;
        std::memcpy(p, s_.data() + i_, n);
        p += n;
        i_ += n;
        continue;
      }
      ++i_;  // the backslash; never the last byte before the quote
      switch (s_[i_++]) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '/': *p++ = '/'; break;
        case 'b': *p++ = '\b'; break;
        case 'f': *p++ = '\f'; break;
        case 'n': *p++ = '\n'; break;
        case 'r': *p++ = '\r'; break;
        case 't': *p++ = '\t'; break;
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
          std::memcpy(p, bytes.data(), bytes.size());
          p += bytes.size();
          break;
        }
        default: return false;
      }
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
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

std::optional<MonthlyDatabase> read_plain_month_file(std::string_view text) {
  MonthlyDatabase db;
  if (!PlainReader(text).database(db)) return std::nullopt;
  return db;
}

}  // namespace vz::models
