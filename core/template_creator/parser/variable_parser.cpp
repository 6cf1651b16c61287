// Variable declarations: parser and writers.
#include "core/template_creator/parser/variable_parser.hpp"

#include <algorithm>

#include <re2/re2.h>

#include "core/template_creator/text.hpp"

namespace vz::template_creator {

namespace {

// Reads variable declarations and number blocks from a section's text into records, and writes
// records back as text that the same patterns match. The content of braces is normalised by
// read_as_typed, split at white space, and passed token by token to apply_token, which fills one
// record. declaration_problems repeats these steps with token_problem beside them, to report what
// the parser would drop silently. Captures are views into the caller's text, which must outlive
// the scan. A change to a pattern or to apply_token has to be carried into token_problem and the
// writers.
struct Patterns {
  // Callers rely on the order of the capture groups: name then content for def and list, sign then
  // variable for bound, and low end, low sign, high sign, high end for range.
  RE2 def, list, arith, bound, range, allowed, prime, inf, sup, name;
  explicit Patterns(const RE2::Options& o)
      : def(unicode_pattern(R"(\\def\\(\w+)\{([^}]+)\})"), o),
        list(unicode_pattern(R"(\\def\\(\w+)\[([^\]]+)\])"), o),
        arith(unicode_pattern(R"(ArithmeticNumber\s*\(\s*([^)]+)\s*\))"), o),
        bound(unicode_pattern(R"(x(<=|>=|<|>)\\(\w+))"), o),
        range(unicode_pattern(R"((-?\d+(?:\.\d+)?)\s*(<?=?)\s*x\s*(<?=?)\s*(-?\d+(?:\.\d+)?))"), o),
        allowed(unicode_pattern(R"(allowed_generators\s*=\s*\[([^\]]+)\])"), o),
        prime(unicode_pattern(R"(prime_length\s*=\s*\[(\d+)\s*,\s*(\d+)\])"), o),
        inf(unicode_pattern(R"(inf\s*=\s*(\d+))"), o),
        sup(unicode_pattern(R"(sup\s*=\s*(\d+))"), o),
        name(unicode_pattern(R"re(name\s*=\s*"([^"]+)")re"), o) {}
};

RE2::Options options() {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_dot_nl(true);
  return o;
}

// Compiled at the first call and then shared; the initialisation of a local static is thread-safe,
// and matching doesn't modify an RE2 object.
const Patterns& patterns() {
  static const Patterns p(options());
  return p;
}

// These two convert between view types without copying, so a result stays valid only as long as
// the characters it was made from.
std::string_view view(re2::StringPiece s) { return {s.data(), s.size()}; }
re2::StringPiece piece(std::string_view s) { return {s.data(), s.size()}; }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool is_sign_char(char c) { return c == '<' || c == '>' || c == '=' || c == '!'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Brings typed content to the form the token patterns expect: "1 <= x < 10 int" becomes "1<=x<10
// int", which then splits into a range and a type. White space away from comparison signs is kept,
// since it separates the tokens.
std::string read_as_typed(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    // The white space the tokens are split at (split_ws: a no-break space too), so that what is
    // joined here is never split there, nor the other way round.
    if (space_length_at(content, i) > 0) {
      // j moves to the first character after the whole run of white space, which may mix spaces of
      // different byte lengths.
      std::size_t j = i;
      while (const std::size_t n = space_length_at(content, j)) j += n;
      // White space beside a comparison sign joins the pieces of one range or bound.
      const bool before_sign = j < content.size() && is_sign_char(content[j]);
      // Looks at the output, not the input, so a sign already copied still counts after its white
      // space has been dropped.
      const bool after_sign = !out.empty() && is_sign_char(out.back());
      if (!before_sign && !after_sign) out.append(content.substr(i, j - i));
      // The loop's own increment then lands on j, the first character after the run.
      i = j - 1;
      continue;
    }
    // A decimal comma between two digits is the decimal point a French teacher types.
    if (c == ',' && !out.empty() && is_digit(out.back()) && i + 1 < content.size() && is_digit(content[i + 1])) {
      // "1,5" becomes "1.5"; a comma with no digit on one side is copied as it is.
      out += '.';
      continue;
    }
    out += c;
  }
  return out;
}

namespace {

// Applies one token to the record. The order of the tests matters, as a bound also holds "<" or
// ">" and an exclusion also holds "=". Lists of exclusions and bounds grow with each token, while
// for the range, the type and the digit counts the last token wins. A token that fits nothing
// leaves the record unchanged.
void apply_token(TemplateVariable& v, std::string_view tok) {
  const Patterns& p = patterns();
  re2::StringPiece g1, g2;
  if (RE2::FullMatch(piece(tok), p.bound, &g1, &g2)) {
    // The record holds the variable first and the sign second, the reverse of the text: "x<\a" is
    // stored as {"a", "<"}.
    v.bound_constraints.push_back({std::string(view(g2)), std::string(view(g1))});
    return;
  }
  if (tok.find_first_of("<>") != std::string_view::npos) {
    re2::StringPiece lo_sign, hi_sign;
    // A partial match is enough here, so characters around a range are ignored; token_problem asks
    // for a full match and reports them.
    if (RE2::PartialMatch(piece(tok), p.range, &g1, &lo_sign, &hi_sign, &g2)) {
      auto lo = read_plain_decimal(view(g1));
      auto hi = read_plain_decimal(view(g2));
      // The ends are replaced together or not at all, so one unreadable number can't pair a new
      // end with a default one.
      if (lo && hi) {
        v.min = *lo;
        v.max = *hi;
        // "<" alone excludes its end; "<=" (or no sign at all, "1=x=10") draws it.
        v.min_strict = view(lo_sign) == "<";
        v.max_strict = view(hi_sign) == "<";
      }
    }
    // A token with "<" or ">" stops here even when no range was read, and the record keeps its
    // earlier range.
    return;
  }
  if (starts_with(tok, "x!=")) {
    if (tok.size() > 3 && tok[3] == '\\') {
      // Skips the four characters of "x!=\": "x!=\b" excludes the variable "b", while "x!=5" goes
      // to the excluded values.
      if (tok.size() > 4) v.excluded_variables.emplace_back(tok.substr(4));
    } else if (auto x = read_float(tok.substr(3))) {
      v.excluded_values.push_back(*x);
    }
    return;
  }
  // Other exclusions, such as "y!=3", are dropped before the type and digit tests.
  if (tok.find("!=") != std::string_view::npos) return;
  if (auto t = parse_variable_type(tok)) {
    v.variable_type = *t;
    return;
  }
  for (auto [prefix, field] : {std::pair{std::string_view("decimalesG"), &v.decimales_g},
                               std::pair{std::string_view("decimalesD"), &v.decimales_d}}) {
    if (starts_with(tok, prefix)) {
      // Without a number from 0 to 255 after the prefix, the field keeps its value; the limit
      // makes the narrowing cast lossless.
      if (auto n = read_unsigned(tok.substr(prefix.size()), 255)) *field = static_cast<std::uint8_t>(*n);
      return;
    }
  }
}

// Empty parts are dropped: "a, ,b" gives "a" and "b", and a lone space gives an empty list.
std::vector<std::string> split_commas_trimmed(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto comma = text.find(',', start);
    auto part = trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Starts from the default block and searches for each parameter separately, so their order is free
// and an absent one keeps its default.
ArithmeticNumber parse_block(std::string_view params) {
  const Patterns& p = patterns();
  ArithmeticNumber a = default_arithmetic_number();
  re2::StringPiece g1, g2;
  if (RE2::PartialMatch(piece(params), p.allowed, &g1)) {
    // Cleared only once a list has been found, so that the factors read replace the defaults
    // instead of adding to them.
    a.allowed_generators.clear();
    std::string_view list = view(g1);
    std::size_t start = 0;
    while (true) {
      auto comma = list.find(',', start);
      auto part = trim(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      // Parts that aren't unsigned numbers are skipped, so brackets holding one space give an
      // empty factor list.
      if (auto n = read_unsigned(part, UINT64_MAX)) a.allowed_generators.push_back(*n);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  if (RE2::PartialMatch(piece(params), p.prime, &g1, &g2)) {
    // The pattern accepts digits of any length; a length above 255 falls back to 2 here and to 4
    // for the maximum.
    a.prime_length_min = static_cast<std::uint8_t>(read_unsigned(view(g1), 255).value_or(2));
    a.prime_length_max = static_cast<std::uint8_t>(read_unsigned(view(g2), 255).value_or(4));
  }
  // A number too large for 64 bits falls back to 1 here and to 1000 for sup.
  if (RE2::PartialMatch(piece(params), p.inf, &g1)) a.inf = read_unsigned(view(g1), UINT64_MAX).value_or(1);
  if (RE2::PartialMatch(piece(params), p.sup, &g1)) a.sup = read_unsigned(view(g1), UINT64_MAX).value_or(1000);
  if (RE2::PartialMatch(piece(params), p.name, &g1)) a.name = std::string(view(g1));
  return a;
}

// A piece that could start a declaration or a block of its own once written.
bool reads_as_declaration(std::string_view s) {
  static const RE2 arith_open(unicode_pattern(R"(ArithmeticNumber\s*\()"), options());
  return s.find("\\def\\") != std::string_view::npos || RE2::PartialMatch(piece(s), arith_open);
}

bool is_word(std::string_view s) {
  static const RE2 word(unicode_pattern(R"(\w+)"), options());
  return RE2::FullMatch(piece(s), word);
}

// Accepts only a value that reads back the same: the reader trims values, splits them at commas
// and ends the list at the first "]".
bool writable_list_value(std::string_view s) {
  return !s.empty() && trim(s).size() == s.size() && s.find_first_of(",]") == std::string_view::npos &&
         !reads_as_declaration(s);
}

// The name must stay one token when written: white space would split it, "}" would end the
// declaration, and "<" or ">" would send the token to the range test. The backslash is put back
// before the last check because the writer adds it: the name "def\a" would be written as "\def\a".
bool writable_excluded_variable(std::string_view s) {
  return !s.empty() && split_ws(s).size() == 1 && split_ws(s)[0].size() == s.size() &&
         s.find_first_of("}<>") == std::string_view::npos && !reads_as_declaration("\\" + std::string(s));
}

}  // namespace

std::string_view type_word(VariableType t) {
  switch (t) {
    case VariableType::Int: return "int";
    case VariableType::Float: return "float";
    case VariableType::Frac: return "frac";
    case VariableType::List: return "list";
  }
  return "int";
}

std::optional<VariableType> parse_variable_type(std::string_view word) {
  // Only ASCII capitals lower-case into the letters of these words (the Kelvin sign gives "k", which
  // none holds), so the ASCII mapping decides as the full Unicode one does.
  std::string w(word);
  // Bytes outside A to Z are left alone, so multi-byte characters pass through unchanged and
  // simply match no word.
  for (char& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (w == "int" || w == "entier" || w == "integer") return VariableType::Int;
  if (w == "reel" || w == "float" || w == "decimal") return VariableType::Float;
  if (w == "frac" || w == "fraction") return VariableType::Frac;
  if (w == "list" || w == "liste") return VariableType::List;
  return std::nullopt;
}

namespace {

// The comment lines right above the line of `at` (see comment_above), and where the first of them starts.
struct CommentRun {
  std::string text;
  std::size_t from = 0;
};

// Climbs from the line holding `at` and stops at the first line that isn't a plain comment. With
// "%a\n%b\n\def\x{1<x<5}" and `at` on the x (11), the line feed before it is at 5; the walk takes
// "%b", then "%a", and returns "%a\n%b".
CommentRun comment_run_above(std::string_view text, std::size_t at, std::size_t floor) {
  // The test for 0 keeps the unsigned subtraction from wrapping round. A declaration on the first
  // line has nothing above it and gets an empty run.
  std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
  if (line_start == std::string_view::npos) return {};
  std::vector<std::string_view> lines;
  std::size_t first = line_start;
  // Walks the lines above, while each one is a comment ("%..." but not a section mark "%%").
  std::size_t end = line_start;
  // `end` is the position of the line feed closing the line under test, so that line is the text
  // between the previous line feed and `end`.
  while (end != std::string_view::npos && end > 0) {
    std::size_t start = text.rfind('\n', end - 1);
    std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    // Lines inside an earlier declaration (a list may run over several lines) are its text.
    if (from < floor) break;
    std::string_view line = trim(text.substr(from, end - from));
    // A commented-out declaration is read as a declaration of its own: it is no comment to repeat;
    // nor is a line with a brace, bracket or backslash, which could join a declaration once written.
    if (line.size() < 2 || line[0] != '%' || line[1] == '%' || reads_as_declaration(line) ||
        line.find_first_of("\\{}[]()") != std::string_view::npos)
      break;
    lines.push_back(line);
    first = from;
    if (start == std::string_view::npos) break;
    end = start;
  }
  CommentRun out;
  out.from = first;
  // Lines were gathered from the bottom up; reading them backwards restores the order of the text.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!out.text.empty()) out.text += '\n';
    out.text += *it;
  }
  return out;
}

// Where a declaration or block starts and ends in the section text.
struct Span {
  // Byte offsets into the section text; `end` is one past the last character.
  std::size_t begin, end;
  std::size_t name;  // where a declaration's name starts; npos for a block
};

// Scans the text once per pattern, so the spans come grouped by kind and not by position;
// parse_variables sorts the ends before searching them.
std::vector<Span> declaration_spans(std::string_view text) {
  const Patterns& p = patterns();
  std::vector<Span> out;
  re2::StringPiece in;
  auto offset = [&](const char* at) { return static_cast<std::size_t>(at - text.data()); };
  for (const RE2* re : {&p.def, &p.list, &p.arith}) {
    in = piece(text);
    re2::StringPiece whole;
    while (re->Match(in, 0, in.size(), RE2::UNANCHORED, &whole, 1)) {
      std::size_t b = offset(whole.data()), e = b + whole.size();
      // The name follows "\def\" in a declaration.
      out.push_back({b, e, re == &p.arith ? std::string_view::npos : b + 5});
      in = re2::StringPiece(text.data() + e, text.size() - e);
      // An empty match would leave the position unchanged and loop forever.
      if (whole.empty()) break;
    }
  }
  return out;
}

// The end of the last declaration or block ending before `at`: a comment is looked for only after it.
std::size_t floor_before(const std::vector<std::size_t>& ends, std::size_t at) {
  // `ends` must be sorted. With ends 20 and 45 and `at` 30, the search stops at 45 and the one
  // before it, 20, is returned; with no earlier end the floor is 0.
  auto it = std::lower_bound(ends.begin(), ends.end(), at);
  return it == ends.begin() ? 0 : *std::prev(it);
}

}  // namespace

std::string comment_above(std::string_view text, std::size_t at, std::size_t floor) {
  return comment_run_above(text, at, floor).text;
}

// Runs one pass over the whole text per kind, so brace declarations come before lists in the
// result, whatever their order in the text.
ParsedVariables parse_variables(std::string_view text) {
  const Patterns& p = patterns();
  ParsedVariables out;
  re2::StringPiece in = piece(text), g1, g2;
  auto offset = [&](const char* at) { return static_cast<std::size_t>(at - text.data()); };
  std::vector<std::size_t> ends;
  // Ends of all three kinds are needed, because any earlier declaration or block may run over
  // several lines that must not be taken for comments.
  for (const auto& s : declaration_spans(text)) ends.push_back(s.end);
  std::sort(ends.begin(), ends.end());
  auto comment_of = [&](re2::StringPiece name) {
    const std::size_t at = offset(name.data());
    // When two declarations share a line, the floor of the second lies on that same line, so the
    // comment above goes to the first alone.
    return comment_above(text, at, floor_before(ends, at));
  };
  in = piece(text);
  while (RE2::FindAndConsume(&in, p.def, &g1, &g2)) {
    TemplateVariable v;
    v.name = std::string(view(g1));
    const std::string content = read_as_typed(view(g2));
    for (auto tok : split_ws(content)) apply_token(v, tok);
    v.comment = comment_of(g1);
    out.variables.push_back(std::move(v));
  }
  in = piece(text);
  while (RE2::FindAndConsume(&in, p.list, &g1, &g2)) {
    // Brackets hold just values, with no range or option, so commas and white space inside them
    // don't go through read_as_typed.
    out.variables.push_back(list_variable(std::string(view(g1)), split_commas_trimmed(view(g2))));
    out.variables.back().comment = comment_of(g1);
  }
  in = piece(text);
  while (RE2::FindAndConsume(&in, p.arith, &g1)) out.arithmetic_numbers.push_back(parse_block(view(g1)));
  return out;
}

namespace {

// Why the parser would not read a token of a declaration in braces as it is written; none when it does.
std::optional<std::string> token_problem(std::string_view tok) {
  const Patterns& p = patterns();
  const std::string t(tok);
  auto quoted = [&] { return "« " + t + " »"; };
  if (RE2::FullMatch(piece(tok), p.bound)) return std::nullopt;
  if (tok.find_first_of("<>") != std::string_view::npos) {
    re2::StringPiece g1, s1, s2, g2;
    // The full match is stricter than the parser: "a1<=x<=5" is read as 1 to 5 but is still
    // reported, since its "a" is ignored.
    if (RE2::FullMatch(piece(tok), p.range, &g1, &s1, &s2, &g2) && read_plain_decimal(view(g1)) &&
        read_plain_decimal(view(g2))) {
      // The pattern lets a sign be missing, so "1x<5" matches as a range and has to be caught
      // here.
      if (view(s1).empty() || view(s2).empty())
        return quoted() + " : un intervalle s'écrit avec ses deux signes, par exemple 1<=x<=10";
      return std::nullopt;
    }
    return quoted() + " n'est ni un intervalle (1<=x<=10, 1<=x<10) ni une borne prise d'une autre variable (x<\\a)";
  }
  if (starts_with(tok, "x!=")) {
    if (tok.size() > 3 && tok[3] == '\\') {
      if (tok.size() == 4) return quoted() + " : le nom de la variable exclue manque (x!=\\a)";
      return std::nullopt;
    }
    if (read_float(tok.substr(3))) return std::nullopt;
    return quoted() + " : la valeur exclue n'est pas un nombre (x!=5)";
  }
  if (tok.find("!=") != std::string_view::npos) return quoted() + " : une valeur exclue s'écrit x!=5";
  if (parse_variable_type(tok)) return std::nullopt;
  for (std::string_view prefix : {std::string_view("decimalesG"), std::string_view("decimalesD")})
    if (starts_with(tok, prefix)) {
      // "decimalesD 2" splits into two tokens, which leaves the prefix without its number and
      // gives the reason below.
      if (read_unsigned(tok.substr(prefix.size()), 255)) return std::nullopt;
      return quoted() + " : le nombre de chiffres doit suivre sans espace (" + std::string(prefix) + "2)";
    }
  return quoted() + " n'est pas lu (types : int, float, frac, list ; options : decimalesG2, decimalesD2, x!=5, x<\\a)";
}

// The cast drops the decimals: 2.5 becomes 2 and differs, while 3.0 stays equal.
bool is_whole(double x) { return x == static_cast<double>(static_cast<long long>(x)); }

// Counts the line feeds before `at`, so the first line is 1.
std::size_t line_of(std::string_view text, std::size_t at) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

}  // namespace

// Checks declarations in braces; lists in brackets and number blocks are not examined. One
// declaration may give several problems, which share its line and text.
std::vector<DeclarationProblem> declaration_problems(std::string_view text) {
  const Patterns& p = patterns();
  std::vector<DeclarationProblem> out;
  re2::StringPiece in = piece(text), whole, g1, g2;
  while (p.def.Match(in, 0, in.size(), RE2::UNANCHORED, &whole, 1)) {
    const std::size_t at = static_cast<std::size_t>(whole.data() - text.data());
    in = re2::StringPiece(whole.data() + whole.size(), text.size() - at - whole.size());
    // The search asked for the whole match alone; matching that piece again fills the name and the
    // content.
    RE2::FullMatch(whole, p.def, &g1, &g2);
    const std::string shown(trim(view(whole)));
    auto add = [&](std::string reason) { out.push_back({line_of(text, at), shown, std::move(reason)}); };
    // Tokens are checked after joining, so a reason quotes "1<y<5" even when it was typed with
    // spaces.
    const std::string content = read_as_typed(view(g2));
    std::vector<std::string> reasons;
    bool has_range = false;
    for (auto tok : split_ws(content)) {
      if (auto why = token_problem(tok)) reasons.push_back(std::move(*why));
      // Noted separately because the record starts with a default range, and its ends can't tell
      // whether one was typed. A bound such as "x<\a" doesn't count as a range.
      has_range = has_range || (!RE2::FullMatch(piece(tok), p.bound) && tok.find_first_of("<>") != std::string_view::npos);
    }
    TemplateVariable v;
    // Filled by the parser's own function, so the checks below judge the values a draw would use.
    for (auto tok : split_ws(content)) apply_token(v, tok);
    // Ends are compared only when every token was understood; otherwise a mistyped range would
    // also be reported for ends it never set.
    if (reasons.empty() && v.variable_type != VariableType::List) {
      if (!has_range)
        reasons.push_back("aucun intervalle : la variable irait de 0 à 100 ; écrivez celui que vous voulez, par exemple 1<=x<=10");
      else if (v.min > v.max)
        reasons.push_back("la borne basse " + shortest_decimal(v.min) + " dépasse la borne haute " + shortest_decimal(v.max));
      else if (v.variable_type != VariableType::Float && (!is_whole(v.min) || !is_whole(v.max)))
        reasons.push_back(std::string("bornes décimales pour une variable ") +
                          (v.variable_type == VariableType::Frac ? "fraction" : "entière") +
                          " : ajoutez float pour tirer des décimaux");
    }
    for (auto& r : reasons) add(std::move(r));
    if (whole.empty()) break;
  }
  return out;
}

// Writes a declaration that parse_variables reads back, leaving out list values, variable names
// and bounds that would not survive the trip. The comment is not part of the result.
std::string format_variable(const TemplateVariable& v) {
  std::string out = "\\def\\" + v.name;
  // Both tests are needed: a declaration typed in braces with the type "list" has no values, and
  // goes back into braces with its range.
  if (v.variable_type == VariableType::List && v.list_values) {
    out += '[';
    bool first = true;
    for (const auto& value : *v.list_values) {
      if (!writable_list_value(value)) continue;
      if (!first) out += ", ";
      out += value;
      first = false;
    }
    // An empty list keeps one space: empty brackets would not read as a declaration.
    if (first) out += ' ';
    out += ']';
    return out;
  }
  out += '{';
  // The range as it was read: opening and saving a template never changes what it draws.
  out += shortest_decimal(v.min);
  // Together with the next line, a range from 1 to 10 with a strict maximum gives "1<=x<10".
  out += v.min_strict ? "<x" : "<=x";
  out += v.max_strict ? "<" : "<=";
  out += shortest_decimal(v.max);
  out += ' ';
  out += type_word(v.variable_type);
  // Zero stands for an option not set, so it isn't written.
  if (v.decimales_g != 0) out += " decimalesG" + decimal(static_cast<std::uint64_t>(v.decimales_g));
  if (v.decimales_d != 0) out += " decimalesD" + decimal(static_cast<std::uint64_t>(v.decimales_d));
  for (double x : v.excluded_values) out += " x!=" + shortest_decimal(x);
  for (const auto& name : v.excluded_variables)
    if (writable_excluded_variable(name)) out += " x!=\\" + name;
  for (const auto& b : v.bound_constraints)
    if ((b.op == "<" || b.op == "<=" || b.op == ">" || b.op == ">=") && is_word(b.variable))
      out += " x" + b.op + "\\" + b.variable;
  out += '}';
  return out;
}

// The layout matters to write_sty_template, which leaves lines opening with a tab and a lone ")"
// without indentation; other lines get four spaces.
std::string arithmetic_block_text(const ArithmeticNumber& a) {
  std::string out = "    ArithmeticNumber(\n\tallowed_generators=[";
  for (std::size_t i = 0; i < a.allowed_generators.size(); ++i) {
    if (i) out += ", ";
    out += decimal(a.allowed_generators[i]);
  }
  // An empty factor list keeps one space, which reads back as an empty list.
  if (a.allowed_generators.empty()) out += ' ';
  out += "],\n\tprime_length=[" + decimal(static_cast<std::uint64_t>(a.prime_length_min)) + ", " +
         decimal(static_cast<std::uint64_t>(a.prime_length_max)) + "],\n";
  out += "\tinf=" + decimal(a.inf) + ",\n";
  out += "\tsup=" + decimal(a.sup) + ",\n";
  // A quote would end the name early and ")" would end the block, so such a name, or an empty one,
  // is replaced by "arith".
  bool name_ok = !a.name.empty() && a.name.find_first_of("\")") == std::string::npos && !reads_as_declaration(a.name);
  out += "\tname=\"" + (name_ok ? a.name : std::string("arith")) + "\"\n)\n";
  return out;
}

ArithmeticNumber default_arithmetic_number() { return ArithmeticNumber{}; }

// Sets the name and the range alone; the strict ends keep their defaults, so a caller that wants
// the maximum left out sets max_strict itself.
TemplateVariable int_variable(std::string name, double min, double max) {
  TemplateVariable v;
  v.name = std::move(name);
  v.min = min;
  v.max = max;
  return v;
}

// Setting the values, even to an empty list, is what makes format_variable write brackets.
TemplateVariable list_variable(std::string name, std::vector<std::string> values) {
  TemplateVariable v;
  v.name = std::move(name);
  v.variable_type = VariableType::List;
  v.list_values = std::move(values);
  return v;
}

}  // namespace vz::template_creator
