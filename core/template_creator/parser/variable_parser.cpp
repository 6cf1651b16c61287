// Variable declarations: parser and writers.
#include "core/template_creator/parser/variable_parser.hpp"

#include <algorithm>

#include <re2/re2.h>

#include "core/template_creator/text.hpp"

namespace vz::template_creator {

namespace {

struct Patterns {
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

const Patterns& patterns() {
  static const Patterns p(options());
  return p;
}

std::string_view view(re2::StringPiece s) { return {s.data(), s.size()}; }
re2::StringPiece piece(std::string_view s) { return {s.data(), s.size()}; }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

void apply_token(TemplateVariable& v, std::string_view tok) {
  const Patterns& p = patterns();
  re2::StringPiece g1, g2;
  if (RE2::FullMatch(piece(tok), p.bound, &g1, &g2)) {
    v.bound_constraints.push_back({std::string(view(g2)), std::string(view(g1))});
    return;
  }
  if (tok.find_first_of("<>") != std::string_view::npos) {
    re2::StringPiece lo_sign, hi_sign;
    if (RE2::PartialMatch(piece(tok), p.range, &g1, &lo_sign, &hi_sign, &g2)) {
      auto lo = read_plain_decimal(view(g1));
      auto hi = read_plain_decimal(view(g2));
      if (lo && hi) {
        v.min = *lo;
        v.max = *hi;
        // "<" alone excludes its end; "<=" (or no sign at all, "1=x=10") draws it.
        v.min_strict = view(lo_sign) == "<";
        v.max_strict = view(hi_sign) == "<";
      }
    }
    return;
  }
  if (starts_with(tok, "x!=")) {
    if (tok.size() > 3 && tok[3] == '\\') {
      if (tok.size() > 4) v.excluded_variables.emplace_back(tok.substr(4));
    } else if (auto x = read_float(tok.substr(3))) {
      v.excluded_values.push_back(*x);
    }
    return;
  }
  if (tok.find("!=") != std::string_view::npos) return;
  if (auto t = parse_variable_type(tok)) {
    v.variable_type = *t;
    return;
  }
  for (auto [prefix, field] : {std::pair{std::string_view("decimalesG"), &v.decimales_g},
                               std::pair{std::string_view("decimalesD"), &v.decimales_d}}) {
    if (starts_with(tok, prefix)) {
      if (auto n = read_unsigned(tok.substr(prefix.size()), 255)) *field = static_cast<std::uint8_t>(*n);
      return;
    }
  }
}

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

ArithmeticNumber parse_block(std::string_view params) {
  const Patterns& p = patterns();
  ArithmeticNumber a = default_arithmetic_number();
  re2::StringPiece g1, g2;
  if (RE2::PartialMatch(piece(params), p.allowed, &g1)) {
    a.allowed_generators.clear();
    std::string_view list = view(g1);
    std::size_t start = 0;
    while (true) {
      auto comma = list.find(',', start);
      auto part = trim(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
      if (auto n = read_unsigned(part, UINT64_MAX)) a.allowed_generators.push_back(*n);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  if (RE2::PartialMatch(piece(params), p.prime, &g1, &g2)) {
    a.prime_length_min = static_cast<std::uint8_t>(read_unsigned(view(g1), 255).value_or(2));
    a.prime_length_max = static_cast<std::uint8_t>(read_unsigned(view(g2), 255).value_or(4));
  }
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

bool writable_list_value(std::string_view s) {
  return !s.empty() && trim(s).size() == s.size() && s.find_first_of(",]") == std::string_view::npos &&
         !reads_as_declaration(s);
}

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

CommentRun comment_run_above(std::string_view text, std::size_t at, std::size_t floor) {
  std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
  if (line_start == std::string_view::npos) return {};
  std::vector<std::string_view> lines;
  std::size_t first = line_start;
  // Walks the lines above, while each one is a comment ("%..." but not a section mark "%%").
  std::size_t end = line_start;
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
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!out.text.empty()) out.text += '\n';
    out.text += *it;
  }
  return out;
}

// Where a declaration or block starts and ends in the section text.
struct Span {
  std::size_t begin, end;
  std::size_t name;  // where a declaration's name starts; npos for a block
};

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
      if (whole.empty()) break;
    }
  }
  return out;
}

// The end of the last declaration or block ending before `at`: a comment is looked for only after it.
std::size_t floor_before(const std::vector<std::size_t>& ends, std::size_t at) {
  auto it = std::lower_bound(ends.begin(), ends.end(), at);
  return it == ends.begin() ? 0 : *std::prev(it);
}

}  // namespace

std::string comment_above(std::string_view text, std::size_t at, std::size_t floor) {
  return comment_run_above(text, at, floor).text;
}

std::vector<UnkeptLine> unkept_lines(std::string_view text) {
  auto spans = declaration_spans(text);
  std::vector<std::size_t> ends;
  for (const auto& s : spans) ends.push_back(s.end);
  std::sort(ends.begin(), ends.end());
  std::vector<bool> kept(text.size(), false);
  for (const auto& s : spans) {
    std::fill(kept.begin() + static_cast<std::ptrdiff_t>(s.begin), kept.begin() + static_cast<std::ptrdiff_t>(s.end), true);
    if (s.name == std::string_view::npos) continue;
    auto run = comment_run_above(text, s.name, floor_before(ends, s.name));
    if (run.text.empty()) continue;
    std::size_t line_start = text.rfind('\n', s.name - 1);
    std::fill(kept.begin() + static_cast<std::ptrdiff_t>(run.from), kept.begin() + static_cast<std::ptrdiff_t>(line_start), true);
  }
  std::vector<UnkeptLine> out;
  std::size_t start = 0, number = 1;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    // Text outside every declaration and kept comment: each run of it, trimmed, must be empty.
    bool lost = false;
    std::size_t i = start;
    while (i < end && !lost) {
      std::size_t j = i;
      while (j < end && !kept[j]) ++j;
      lost = !trim(text.substr(i, j - i)).empty();
      while (j < end && kept[j]) ++j;
      i = j;
    }
    if (lost) out.push_back({number, std::string(trim(text.substr(start, end - start)))});
    if (nl == std::string_view::npos) break;
    start = nl + 1;
    ++number;
  }
  return out;
}

ParsedVariables parse_variables(std::string_view text) {
  const Patterns& p = patterns();
  ParsedVariables out;
  re2::StringPiece in = piece(text), g1, g2;
  auto offset = [&](const char* at) { return static_cast<std::size_t>(at - text.data()); };
  std::vector<std::size_t> ends;
  for (const auto& s : declaration_spans(text)) ends.push_back(s.end);
  std::sort(ends.begin(), ends.end());
  auto comment_of = [&](re2::StringPiece name) {
    const std::size_t at = offset(name.data());
    return comment_above(text, at, floor_before(ends, at));
  };
  in = piece(text);
  while (RE2::FindAndConsume(&in, p.def, &g1, &g2)) {
    TemplateVariable v;
    v.name = std::string(view(g1));
    for (auto tok : split_ws(view(g2))) apply_token(v, tok);
    v.comment = comment_of(g1);
    out.variables.push_back(std::move(v));
  }
  in = piece(text);
  while (RE2::FindAndConsume(&in, p.list, &g1, &g2)) {
    out.variables.push_back(list_variable(std::string(view(g1)), split_commas_trimmed(view(g2))));
    out.variables.back().comment = comment_of(g1);
  }
  in = piece(text);
  while (RE2::FindAndConsume(&in, p.arith, &g1)) out.arithmetic_numbers.push_back(parse_block(view(g1)));
  return out;
}

std::string format_variable(const TemplateVariable& v) {
  std::string out = "\\def\\" + v.name;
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
  out += v.min_strict ? "<x" : "<=x";
  out += v.max_strict ? "<" : "<=";
  out += shortest_decimal(v.max);
  out += ' ';
  out += type_word(v.variable_type);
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
  bool name_ok = !a.name.empty() && a.name.find_first_of("\")") == std::string::npos && !reads_as_declaration(a.name);
  out += "\tname=\"" + (name_ok ? a.name : std::string("arith")) + "\"\n)\n";
  return out;
}

ArithmeticNumber default_arithmetic_number() { return ArithmeticNumber{}; }

TemplateVariable int_variable(std::string name, double min, double max) {
  TemplateVariable v;
  v.name = std::move(name);
  v.min = min;
  v.max = max;
  return v;
}

TemplateVariable list_variable(std::string name, std::vector<std::string> values) {
  TemplateVariable v;
  v.name = std::move(name);
  v.variable_type = VariableType::List;
  v.list_values = std::move(values);
  return v;
}

}  // namespace vz::template_creator
