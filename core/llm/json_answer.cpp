/*
 * Turns a chat answer into JSON by listing candidate substrings, normalising each and parsing them
 * until a callback stops the search. candidate_values drives this path; parse_llm_json and
 * find_llm_json differ only in their callback and in what they return when nothing is found. LaTeX
 * backslashes are doubled before the first parse, because "\frac" is legal JSON for a form feed
 * followed by "rac" and would be accepted with damaged text. The repair step runs only on a
 * candidate that does not parse. The scanners work on bytes and each follows string state by
 * itself.
 */
#include "core/llm/json_answer.hpp"

#include <algorithm>
#include <vector>

#include "core/json/reader.hpp"
#include "core/util/utf8.hpp"

namespace vz::llm {

namespace {

constexpr std::string_view kFailure = "Impossible d'extraire un JSON valide de la réponse : ";

bool is_ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Skips Unicode white space from `pos`.
std::size_t skip_unicode_ws(std::string_view t, std::size_t pos) {
  // trim_ws_start drops bytes from the front only, so the difference in size is the length of the
  // white space passed. The loop ends once nothing more is trimmed.
  while (pos < t.size()) {
    std::string_view rest = t.substr(pos);
    std::string_view trimmed = util::trim_ws_start(rest);
    if (trimmed.size() == rest.size()) break;
    pos += rest.size() - trimmed.size();
  }
  return pos;
}

// Returns a view into `t`, so the text must outlive it. An opening fence without a closing one
// gives nullopt, and the caller goes on with the brackets of the whole text.
std::optional<std::string_view> fence_content(std::string_view t) {
  std::size_t open = t.find("```");
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t p = open + 3;
  // Only the lower-case label is skipped. With another label, such as "JSON", the label stays in
  // the content and the bracket search on that content finds the value behind it.
  if (t.substr(p).starts_with("json")) p += 4;
  p = skip_unicode_ws(t, p);
  std::size_t close = t.find("```", p);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view content = t.substr(p, close - p);
  if (!content.empty() && content.back() == '\n') content.remove_suffix(1);
  return content;
}

// End (one past) of the bracketed value opening at `first`, strings and escapes respected; npos when the
// brackets do not balance.
std::size_t balanced_end(std::string_view t, std::size_t first) {
  // Holds the closing brackets still expected, innermost last: after "{[" it is "}]", so the next
  // closer must be "]".
  std::string stack;
  bool in_string = false, escape = false;
  for (std::size_t i = first; i < t.size(); ++i) {
    char c = t[i];
    // Brackets inside strings do not count: in {"a":"}"} the first "}" is text and the value ends
    // at the second.
    if (in_string) {
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '{') stack.push_back('}');
    else if (c == '[') stack.push_back(']');
    else if (c == '}' || c == ']') {
      // A closer of the wrong kind ends the attempt at once, as in "[1}".
      if (stack.empty() || stack.back() != c) return std::string_view::npos;
      stack.pop_back();
      if (stack.empty()) return i + 1;
    }
  }
  return std::string_view::npos;
}

// A failed start may scan to the end of the text, so this limit keeps a long run of unmatched
// brackets from making the cost quadratic.
constexpr int kMaxBracketStarts = 16;

// The bracketed values of the text in order (from the first "{" or "[", then after the end of each value
// found; at most kMaxBracketStarts attempts), then the span from the first opening bracket to the last
// closing bracket of the same kind. Empty: no opening bracket at all.
std::vector<std::string_view> bracket_spans(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t first = t.find_first_of("{[");
  if (first == std::string_view::npos) return out;
  std::size_t pos = first;
  for (int n = 0; n < kMaxBracketStarts; ++n) {
    std::size_t open = t.find_first_of("{[", pos);
    if (open == std::string_view::npos) break;
    std::size_t end = balanced_end(t, open);
    if (end == std::string_view::npos) {
      // Retries just after the failed bracket, so a stray "{" in prose does not hide a complete
      // value further on.
      pos = open + 1;
      continue;
    }
    out.push_back(t.substr(open, end - open));
    // Resumes after the value found, so its nested objects are not listed as candidates of their
    // own.
    pos = end;
  }
  // Fallback for damaged text: in {"a":[1} no start balances, yet the span from "{" to the last
  // "}" is still offered. With a single complete value this span is often equal to it, hence the
  // duplicate test.
  char closer = t[first] == '{' ? '}' : ']';
  std::size_t last = t.rfind(closer);
  if (last != std::string_view::npos && last > first) {
    std::string_view span = t.substr(first, last + 1 - first);
    if (std::find(out.begin(), out.end(), span) == out.end()) out.push_back(span);
  }
  return out;
}

bool reads(std::string_view text) { return json::parse_document(text).has_value(); }

void append_escaped_control(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    default: {
      const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// LaTeX commands that begin with "n", whose backslash a model may leave single: "\neq" would otherwise
// read as a line break and "eq". The short ones are French words too ("ne", "ni", "nu"), so they count
// only between dollars.
constexpr std::string_view kNCommands[] = {
    "nabla", "natural", "nearrow", "neg", "neq", "newline", "newpage", "nexists", "ngeq", "ngeqslant", "ngtr",
    "nleq", "nleqslant", "nless", "nmid", "noindent", "nolimits", "not", "notin", "nparallel", "nRightarrow",
    "nLeftarrow", "nsubseteq", "nsupseteq", "nwarrow"};
constexpr std::string_view kShortNCommands[] = {"ne", "ni", "nu"};

// Whether the backslash at `i` (inside a string, not part of an escape pair) begins a LaTeX command
// rather than a JSON escape.
bool latex_backslash(std::string_view in, std::size_t i, bool in_math) {
  if (i + 1 >= in.size()) return false;
  char c = in[i + 1];
  switch (c) {
    case '"': case '\\': case '/': return false;
    case 'u':
      for (std::size_t k = i + 2; k < i + 6; ++k)
        if (k >= in.size() || !hex_digit(in[k])) return true;
      return false;
    case 'b': case 'f': case 'r': case 't':  // "\frac", "\times", "\right", "\begin"
      return i + 2 < in.size() && ascii_letter(in[i + 2]);
    case 'n': {
      std::size_t end = i + 1;
      while (end < in.size() && ascii_letter(in[end])) ++end;
      // The whole run of letters must match: "\neq" is a command, but "\nequation" gives the word
      // "nequation" and stays a line break.
      std::string_view word = in.substr(i + 1, end - i - 1);
      for (auto w : kNCommands)
        if (word == w) return true;
      if (in_math)
        for (auto w : kShortNCommands)
          if (word == w) return true;
      return false;
    }
    default: return true;  // not a JSON escape at all: "\dfrac", "\sqrt", "\{", "\,"
  }
}

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// Copies the text in one pass and changes only what strict JSON refuses. It does not check the
// result; clean_json does that by reading it.
std::string repair(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 16);
  bool in_string = false, escape = false;
  // Tells where a key may start: a word is looked at as a possible bare key only right after "{"
  // or ",".
  char last_significant = '\0';  // last non-space character written outside strings
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (in_string) {
      if (escape) {
        out += c;
        escape = false;
      } else if (c == '\\') {
        out += c;
        escape = true;
      } else if (c == '"') {
        out += c;
        in_string = false;
        last_significant = '"';
      } else if (static_cast<unsigned char>(c) < 0x20) {
        // The cast to unsigned in the test matters: where char is signed, the bytes of "é" are
        // negative and would pass as control characters.
        append_escaped_control(out, static_cast<unsigned char>(c));
      } else {
        out += c;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      continue;
    }
    if (c == ',') {
      std::size_t j = i + 1;
      while (j < in.size() && is_ascii_ws(in[j])) ++j;
      // Dropped without updating last_significant. The white space after the comma is copied by
      // the following turns.
      if (j < in.size() && (in[j] == '}' || in[j] == ']')) continue;  // trailing comma
    }
    if (ident_start(c) && (last_significant == '{' || last_significant == ',')) {
      std::size_t j = i;
      while (j < in.size() && ident_char(in[j])) ++j;
      std::size_t k = j;
      while (k < in.size() && is_ascii_ws(in[k])) ++k;
      std::string_view word = in.substr(i, j - i);
      // The colon separates keys from bare values: in {a: 1} the "a" is quoted, while in [1, true]
      // the word is copied unchanged.
      if (k < in.size() && in[k] == ':') {
        out += '"';
        out += word;
        out += '"';
        i = k - 1;  // the colon comes next; space between key and colon dropped
      } else {
        out += word;
        i = j - 1;
      }
      // Any value other than "{" and "," would do; it marks that a word was just written, so the
      // next one is not taken for a key.
      last_significant = 'a';
      continue;
    }
    out += c;
    if (!is_ascii_ws(c)) last_significant = c;
  }
  return out;
}

}  // namespace

std::string escape_latex_backslashes(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 16);
  bool in_string = false, in_math = false;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (!in_string) {
      // Math mode restarts with each string, so an unpaired "$" in one value does not affect the
      // next.
      if (c == '"') in_string = true, in_math = false;
      out += c;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '$') {
      in_math = !in_math;
    } else if (c == '\\') {
      if (latex_backslash(in, i, in_math)) {
        // Only the backslash is consumed; the character after it goes through the loop as ordinary
        // text.
        out += "\\\\";
        continue;
      }
      out += c;
      // Copies the escaped character along with its backslash, so an escaped quote does not end
      // the string and a doubled backslash is not doubled again.
      if (i + 1 < in.size()) out += in[++i];
      continue;
    }
    out += c;
  }
  return out;
}

std::string strip_control_chars(std::string_view text) {
  std::string valid = util::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  // Works on code points, not bytes: U+0080-U+009F take two bytes in UTF-8, and those byte values
  // also occur inside ordinary characters.
  for (char32_t cp : util::decode_utf8(valid)) {
    bool control = (cp < 0x20 && cp != U'\t' && cp != U'\n' && cp != U'\r') || (cp >= 0x7F && cp <= 0x9F);
    if (!control) util::append_utf8(out, cp);
  }
  return out;
}

std::string extract_json(std::string_view answer) {
  std::string_view t = util::trim_ws(answer);
  if (auto f = fence_content(t)) return strip_control_chars(*f);
  auto spans = bracket_spans(t);
  if (!spans.empty()) return strip_control_chars(spans.front());
  return strip_control_chars(t);
}

std::optional<std::string> clean_json(std::string_view candidate) {
  std::string repaired = repair(candidate);
  if (!reads(repaired)) return std::nullopt;
  return repaired;
}

namespace {

// Every value the candidates of `answer` read as, in candidate order, until `stop` returns true.
template <class Stop>
void candidate_values(std::string_view answer, Stop stop) {
  // The views made below point into this copy, so it must live until the candidates are built.
  std::string valid = util::utf8_lossy(answer);
  std::string_view t = util::trim_ws(valid);

  std::vector<std::string> candidates;
  auto add = [&](std::string_view c) {
    std::string s = strip_control_chars(c);
    // Compared after control characters are removed, so a fence holding just one object is parsed
    // once, not again for each span that finds it.
    for (const auto& e : candidates)
      if (e == s) return;
    candidates.push_back(std::move(s));
  };
  if (auto f = fence_content(t)) {
    add(*f);
    for (auto s : bracket_spans(*f)) add(s);
  }
  auto spans = bracket_spans(t);
  for (auto s : spans) add(s);
  if (spans.empty()) add(t);

  for (const auto& raw : candidates) {
    std::string c = escape_latex_backslashes(raw);
    // A value that parses but is turned down by `stop` is not repaired; the search moves to the
    // next candidate.
    if (auto v = json::parse_value(c)) {
      if (stop(std::move(*v))) return;
    } else if (auto fixed = clean_json(c)) {
      if (auto v = json::parse_value(*fixed))
        if (stop(std::move(*v))) return;
    }
  }
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_llm_json(std::string_view answer) {
  // An optional keeps a found JSON null apart from no value found.
  std::optional<nlohmann::json> found;
  candidate_values(answer, [&](nlohmann::json v) {
    found = std::move(v);
    return true;
  });
  if (found) return std::move(*found);
  std::string valid = util::utf8_lossy(answer);
  return std::unexpected(std::string(kFailure) + util::first_chars(util::trim_ws(valid), 120));
}

std::optional<nlohmann::json> find_llm_json(std::string_view answer,
                                            const std::function<bool(const nlohmann::json&)>& accept) {
  std::optional<nlohmann::json> found;
  candidate_values(answer, [&](nlohmann::json v) {
    // `accept` sees the value before it is moved into the result; a refusal lets the search go on.
    if (!accept(v)) return false;
    found = std::move(v);
    return true;
  });
  return found;
}

}  // namespace vz::llm
