// Strict JSON text reader: a recursive-descent parser building ordered_json trees that keep document
// order and repeated keys; the text position of a value is found again only when an error needs it.
#include "core/json/reader.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/json/string_text.hpp"
#include "core/json/writer.hpp"

namespace vz::json {

namespace {
using Members = std::vector<std::pair<const std::string, ordered_json>>;

// Appends through the vector that ordered_map is built on, because ordered_map's own emplace
// searches for the key first and drops a repeat. obj must already be an object, since get_ref
// throws for other types; callers create it with object().
void push_member(ordered_json& obj, std::string key, ordered_json value) {
  auto& m = obj.get_ref<ordered_json::object_t&>();
  static_cast<Members&>(m).emplace_back(std::move(key), std::move(value));
}
}  // namespace

std::string position_suffix(Position p) {
  std::string s = " at line ";
  s += number_text(static_cast<std::uint64_t>(p.line));
  s += " column ";
  s += number_text(static_cast<std::uint64_t>(p.column));
  return s;
}

// The text of a document and, once asked for, the position of each of its values.
struct Document::Positions {
  // Stays empty for a borrowed text; otherwise the view below points into it. Moving a Document
  // leaves that view valid, because the whole struct sits behind a unique_ptr and only the pointer
  // moves.
  std::string owned;
  std::string_view text;
  ReadOptions opts;
  std::once_flag found;
  // Both maps are keyed by node address, so an equal copy of a node is not found in them.
  std::unordered_map<const ordered_json*, Position> ends;
  std::unordered_map<const ordered_json*, Position> starts;
};

// Gives root() a null value to return. A move empties root_, so root() must not be called on a
// moved-from document.
Document::Document() : root_(std::make_unique<ordered_json>()) {}
// The move operations and the destructor are defaulted here, not in the header, because unique_ptr
// needs the complete Positions struct to destroy it.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::optional<Position> Document::position_of(const ordered_json& node) const {
  // A default-constructed document, or one straight from Parser::run, has no Positions, and
  // positions() would dereference null.
  if (!positions_) return std::nullopt;
  const auto& p = positions();
  auto it = p.ends.find(&node);
  if (it == p.ends.end()) return std::nullopt;
  return it->second;
}

std::optional<Position> Document::start_of(const ordered_json& node) const {
  if (!positions_) return std::nullopt;
  const auto& p = positions();
  auto it = p.starts.find(&node);
  if (it == p.starts.end()) return std::nullopt;
  return it->second;
}

// Works in one pass with a single cursor, i_. parse_value picks a reader by the first byte, and
// the array and object readers call it again for their children. A reader that fails writes err_
// and returns false, which its callers pass straight up, so the first failure is the one reported.
// The state is not reset, so a Parser serves a single run().
class Parser {
 public:
  // `positions`: record where every value lies (asked for only when an error is to be reported).
  Parser(std::string_view text, ReadOptions opts, bool positions = false)
      : s_(text), opts_(opts), want_positions_(positions) {}

  // Reads the text again with positions and gives them to the values of `doc`'s tree (the same
  // text gives the same tree, visited in the same order).
  static void find_positions(const Document& doc, Document::Positions& p) {
    Parser again(p.text, p.opts, true);
    auto twin = again.run();
    // A failed second reading leaves both maps empty; lookups then answer nullopt and the error
    // text simply carries no position.
    if (!twin) return;
    std::size_t k = 0;
    again.assign(*doc.root_, p, k);
  }

  // A document that can find its positions again from the text (copied or borrowed).
  static std::expected<Document, std::string> keeping_text(std::string_view text, ReadOptions opts, bool copy);

  std::expected<Document, std::string> run() {
    if (s_.size() >= 3 && std::memcmp(s_.data(), "\xEF\xBB\xBF", 3) == 0) {
      if (!opts_.allow_bom) return std::unexpected(peek_error("expected value"));
      i_ = 3;
      // Columns are counted from after the mark, so the byte that follows it is column 1.
      line_start_ = 3;
    }
    Document doc;
    skip_ws();
    ordered_json root;
    if (!parse_value(root, 0)) return std::unexpected(std::move(err_));
    skip_ws();
    if (i_ < s_.size()) return std::unexpected(peek_error("trailing characters"));
    doc.end_ = pos_at(i_);
    *doc.root_ = std::move(root);
    return doc;
  }

 private:
  struct Span {
    Position start, end;
  };

  // Matches spans to nodes purely by order: parent first, then children in document order, as
  // parse_value recorded them. For [1,[2]] that is the outer array, 1, the inner array, 2.
  // Repeated keys are visited as well, otherwise k would slip and later nodes would get the wrong
  // spans.
  void assign(const ordered_json& v, Document::Positions& p, std::size_t& k) {
    if (k >= spans_.size()) return;
    const Span& sp = spans_[k++];
    p.starts.emplace(&v, sp.start);
    p.ends.emplace(&v, sp.end);
    if (v.is_object()) {
      for (const auto& m : static_cast<const Members&>(v.get_ref<const ordered_json::object_t&>()))
        assign(m.second, p, k);
    } else if (v.is_array()) {
      for (const auto& e : v) assign(e, p, k);
    }
  }

  // Position of the byte before index k (1-based column of the last byte read).
  Position pos_at(std::size_t k) const { return Position{line_, k - line_start_}; }

  bool fail_at(std::size_t k, std::string_view msg) {
    err_ = std::string(msg) + position_suffix(pos_at(k));
    return false;
  }
  // Names the unread byte at i_, hence i_ + 1; min keeps the position within the text at its end.
  // For "{", a line feed and "  x", i_ is 4 and line_start_ is 2, so the x is reported at column 5
  // - 2 = 3.
  std::string peek_error(std::string_view msg) const {
    return std::string(msg) + position_suffix(pos_at(std::min(i_ + 1, s_.size())));
  }
  bool peek_fail(std::string_view msg) {
    err_ = peek_error(msg);
    return false;
  }
  bool eof_fail(std::string_view msg) { return fail_at(s_.size(), msg); }

  void skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        // Lines are counted nowhere else. That is enough because parse_string refuses a raw line
        // feed and no other token can contain one.
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  bool parse_value(ordered_json& out, std::size_t depth) {
    if (i_ >= s_.size()) return eof_fail("EOF while parsing a value");
    // The slot is taken before the children add theirs, which gives the parent-first order
    // assign() relies on. It is kept as an index because spans_ may reallocate while the children
    // are read.
    std::size_t slot = spans_.size();
    if (want_positions_) spans_.push_back(Span{pos_at(i_ + 1), {}});
    char c = s_[i_];
    bool ok;
    switch (c) {
      case '{': ok = parse_object(out, depth + 1); break;
      case '[': ok = parse_array(out, depth + 1); break;
      case '"': {
        std::string str;
        ok = parse_string(str);
        if (ok) out = std::move(str);
        break;
      }
      // The comma expression assigns and then yields true, so out is set once the whole word has
      // matched.
      case 't': ok = parse_literal("true") && (out = true, true); break;
      case 'f': ok = parse_literal("false") && (out = false, true); break;
      case 'n': ok = parse_literal("null") && (out = nullptr, true); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ok = parse_number(out);
        } else {
          ok = peek_fail("expected value");
        }
    }
    if (!ok) return false;
    if (want_positions_) spans_[slot].end = pos_at(i_);
    return true;
  }

  // Does not look at the byte after the word: "truex" passes here and is refused by the caller, as
  // trailing characters at the top level or as a missing comma in an array.
  bool parse_literal(std::string_view word) {
    for (char w : word) {
      if (i_ >= s_.size()) return eof_fail("EOF while parsing a value");
      if (s_[i_] != w) return peek_fail("expected ident");
      ++i_;
    }
    return true;
  }

  // Checks the JSON grammar by hand before converting, because from_chars also takes forms that
  // JSON refuses, such as "inf" or "1.". Only the bytes from start to i_ are then converted.
  bool parse_number(ordered_json& out) {
    std::size_t start = i_;
    bool neg = false;
    if (s_[i_] == '-') {
      neg = true;
      ++i_;
    }
    if (i_ >= s_.size()) return eof_fail("EOF while parsing a value");
    if (s_[i_] == '0') {
      ++i_;
      // A zero must stand alone before the fraction or exponent: 0.5 is read, 01 is refused at the
      // 1.
      if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return peek_fail("invalid number");
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return peek_fail("invalid number");
    }
    bool is_float = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      is_float = true;
      ++i_;
      if (i_ >= s_.size()) return eof_fail("EOF while parsing a value");
      if (!(s_[i_] >= '0' && s_[i_] <= '9')) return peek_fail("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size()) return eof_fail("EOF while parsing a value");
      if (!(s_[i_] >= '0' && s_[i_] <= '9')) return peek_fail("invalid number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    if (!is_float) {
      // Non-negative integers are read as unsigned, so 9223372036854775808 stays exact although it
      // exceeds the signed range. 18446744073709551616 is one above the unsigned maximum and falls
      // through to the double conversion.
      if (neg) {
        std::int64_t v = 0;
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) {
          out = v;
          return true;
        }
      }
      // Too large for 64 bits: read as a floating point number.
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    // from_chars uses one error code for too large and too small and leaves d as it was, so the
    // exponent's sign decides: 1e-400 becomes 0.0, 1e400 is refused.
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow gives zero; overflow is refused.
      bool tiny = false;
      for (const char* p = b; p < e; ++p)
        if (*p == 'e' || *p == 'E') tiny = (p + 1 < e && p[1] == '-');
      if (!tiny) return fail_at(i_, "number out of range");
      d = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != e) {
      return fail_at(i_, "invalid number");
    }
    out = d;
    return true;
  }

  static int hexval(char c) { return hex_value(c); }

  // Builds the value from the highest digit down: for 00e9 v goes 0, 0, 14, then 14 * 16 + 9 =
  // 233. On success i_ is past the fourth digit; on a bad digit it stays there so the error names
  // it.
  bool read_hex4(std::uint32_t& v) {
    v = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) return eof_fail("EOF while parsing a string");
      int h = hexval(s_[i_]);
      if (h < 0) return peek_fail("invalid escape");
      v = v * 16 + static_cast<std::uint32_t>(h);
      ++i_;
    }
    return true;
  }

  static void append_cp(std::string& out, std::uint32_t cp) { append_code_point(out, cp); }

  // Length of the valid UTF-8 sequence at i_ (0 when invalid).
  std::size_t utf8_len() const { return utf8_sequence_length(s_, i_); }

  // Expects i_ on the opening quote and leaves it just past the closing one. Text is appended to
  // out, so callers pass an empty string. Object keys go through here too and get the same checks
  // as values.
  bool parse_string(std::string& out) {
    ++i_;  // opening quote
    while (true) {
      // Fast path over plain bytes.
      std::size_t run = i_;
      while (run < s_.size()) {
        unsigned char c = static_cast<unsigned char>(s_[run]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s_.data() + i_, run - i_);
      i_ = run;
      if (i_ >= s_.size()) return eof_fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return peek_fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        std::size_t n = utf8_len();
        if (n == 0) return peek_fail("invalid unicode code point");
        out.append(s_.data() + i_, n);
        i_ += n;
        continue;
      }
      // Escape.
      ++i_;
      if (i_ >= s_.size()) return eof_fail("EOF while parsing a string");
      // Steps past the escape letter first, so that fail_at(i_) in the default case names the
      // letter itself.
      char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = 0;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_at(i_, "lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
              if (i_ >= s_.size()) return eof_fail("EOF while parsing a string");
              return fail_at(i_, "unexpected end of hex escape");
            }
            i_ += 2;
            std::uint32_t lo = 0;
            if (!read_hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail_at(i_, "lone leading surrogate in hex escape");
            // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_cp(out, cp);
          break;
        }
        default:
          return fail_at(i_, "invalid escape");
      }
    }
  }

  bool check_depth(std::size_t depth) {
    // depth includes the container about to be opened. With max_depth 2, [1] is at depth 1 and
    // passes, while the inner array of [[1]] is at depth 2 and is refused at its bracket. Scalars
    // are not counted. This check is what bounds the recursion.
    if (depth >= opts_.max_depth) return fail_at(i_ + 1, "recursion limit exceeded");
    return true;
  }

  bool parse_array(ordered_json& out, std::size_t depth) {
    if (!check_depth(depth)) return false;
    ++i_;
    out = ordered_json::array();
    skip_ws();
    if (i_ >= s_.size()) return eof_fail("EOF while parsing a list");
    if (s_[i_] == ']') {
      ++i_;
      return true;
    }
    while (true) {
      ordered_json v;
      if (!parse_value(v, depth)) return false;
      // Growing the array can move earlier elements to new addresses, which is why positions are
      // tied to nodes after the tree is complete and not here.
      out.push_back(std::move(v));
      skip_ws();
      if (i_ >= s_.size()) return eof_fail("EOF while parsing a list");
      char c = s_[i_];
      if (c == ']') {
        ++i_;
        return true;
      }
      if (c != ',') return peek_fail("expected `,` or `]`");
      ++i_;
      skip_ws();
      if (i_ >= s_.size()) return eof_fail("EOF while parsing a value");
      // Checked before looping, since parse_value would otherwise call the bracket "expected
      // value".
      if (s_[i_] == ']') return peek_fail("trailing comma");
    }
  }

  bool parse_object(ordered_json& out, std::size_t depth) {
    if (!check_depth(depth)) return false;
    ++i_;
    out = ordered_json::object();
    skip_ws();
    if (i_ >= s_.size()) return eof_fail("EOF while parsing an object");
    if (s_[i_] == '}') {
      ++i_;
      return true;
    }
    while (true) {
      // Reading s_[i_] needs no bounds check: the test before the loop and the one after each
      // comma have both ruled out the end of the text.
      if (s_[i_] != '"') return peek_fail("key must be a string");
      std::string key;
      if (!parse_string(key)) return false;
      skip_ws();
      if (i_ >= s_.size()) return eof_fail("EOF while parsing an object");
      if (s_[i_] != ':') return peek_fail("expected `:`");
      ++i_;
      skip_ws();
      ordered_json v;
      if (!parse_value(v, depth)) return false;
      push_member(out, std::move(key), std::move(v));
      skip_ws();
      if (i_ >= s_.size()) return eof_fail("EOF while parsing an object");
      char c = s_[i_];
      if (c == '}') {
        ++i_;
        return true;
      }
      if (c != ',') return peek_fail("expected `,` or `}`");
      ++i_;
      skip_ws();
      if (i_ >= s_.size()) return eof_fail("EOF while parsing a value");
      if (s_[i_] == '}') return peek_fail("trailing comma");
    }
  }

  std::string_view s_;
  ReadOptions opts_;
  bool want_positions_ = true;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::string err_;
  // Filled when want_positions_ is set, one entry per value in the order the values begin.
  std::vector<Span> spans_;
};

const Document::Positions& Document::positions() const {
  // Threads reading the same const Document share one second reading and wait for it to finish.
  // Callers must have checked that positions_ is not null.
  std::call_once(positions_->found, [this] { Parser::find_positions(*this, *positions_); });
  return *positions_;
}

std::expected<Document, std::string> Parser::keeping_text(std::string_view text, ReadOptions opts, bool copy) {
  // This reading records no spans, so a document that never reports an error pays just for the
  // kept text.
  auto doc = Parser(text, opts).run();
  if (!doc) return doc;
  auto p = std::make_unique<Document::Positions>();
  if (copy) {
    // The view must point at the copy, as the caller's text may be gone when positions are first
    // asked for.
    p->owned.assign(text);
    p->text = p->owned;
  } else {
    p->text = text;
  }
  // The second reading needs the same options; otherwise it could refuse a byte-order mark or a
  // depth that the first one accepted.
  p->opts = opts;
  doc->positions_ = std::move(p);
  return doc;
}

std::expected<Document, std::string> parse_document(std::string_view text, ReadOptions opts) {
  return Parser::keeping_text(text, opts, true);
}

std::expected<Document, std::string> parse_document_borrowed(std::string_view text, ReadOptions opts) {
  return Parser::keeping_text(text, opts, false);
}

namespace {
// Copy with repeated keys collapsed: the later value wins, at the place of the first.
ordered_json collapse(const ordered_json& v) {
  if (v.is_object()) {
    ordered_json out = ordered_json::object();
    // operator[] finds an existing key and its value is overwritten in place: {"a":1,"b":2,"a":3}
    // becomes {"a":3,"b":2}. Nested values are collapsed first.
    for (const auto& m : static_cast<const Members&>(v.get_ref<const ordered_json::object_t&>()))
      out[m.first] = collapse(m.second);
    return out;
  }
  if (v.is_array()) {
    ordered_json out = ordered_json::array();
    for (const auto& e : v) out.push_back(collapse(e));
    return out;
  }
  return v;
}
}  // namespace

std::expected<json, std::string> parse_value(std::string_view text, ReadOptions opts) {
  // Uses the parser directly and keeps no text, because the document is dropped before anyone
  // could ask for a position.
  auto doc = Parser(text, opts).run();
  if (!doc) return std::unexpected(std::move(doc.error()));
  return to_generic(doc->root());
}

std::expected<ordered_json, std::string> parse_ordered(std::string_view text, ReadOptions opts) {
  auto doc = Parser(text, opts).run();
  if (!doc) return std::unexpected(std::move(doc.error()));
  return collapse(doc->root());
}

ordered_json to_ordered(const json& v) {
  if (v.is_object()) {
    ordered_json out = ordered_json::object();
    // Keys of a json object are already unique, so members can be appended without a search.
    for (const auto& [k, e] : v.items()) push_member(out, k, to_ordered(e));
    return out;
  }
  if (v.is_array()) {
    ordered_json out = ordered_json::array();
    for (const auto& e : v) out.push_back(to_ordered(e));
    return out;
  }
  // Signed, unsigned and floating point numbers keep their kind, so large unsigned values are not
  // squeezed through a signed type. Null ends in the default case.
  switch (v.type()) {
    case json::value_t::boolean: return v.get<bool>();
    case json::value_t::number_integer: return v.get<std::int64_t>();
    case json::value_t::number_unsigned: return v.get<std::uint64_t>();
    case json::value_t::number_float: return v.get<double>();
    case json::value_t::string: return v.get_ref<const std::string&>();
    default: return nullptr;
  }
}

json to_generic(const ordered_json& v) {
  if (v.is_object()) {
    // json objects are sorted maps, so document order is lost here, and assigning to a key already
    // present replaces its earlier value.
    json out = json::object();
    for (const auto& m : static_cast<const Members&>(v.get_ref<const ordered_json::object_t&>()))
      out[m.first] = to_generic(m.second);
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    for (const auto& e : v) out.push_back(to_generic(e));
    return out;
  }
  switch (v.type()) {
    case ordered_json::value_t::boolean: return v.get<bool>();
    case ordered_json::value_t::number_integer: return v.get<std::int64_t>();
    case ordered_json::value_t::number_unsigned: return v.get<std::uint64_t>();
    case ordered_json::value_t::number_float: return v.get<double>();
    case ordered_json::value_t::string: return v.get_ref<const std::string&>();
    default: return nullptr;
  }
}

}  // namespace vz::json
