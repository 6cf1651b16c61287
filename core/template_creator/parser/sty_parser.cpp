// Question template files: reader and writer.
#include "core/template_creator/parser/sty_parser.hpp"

#include "core/template_creator/text.hpp"
#include "core/util/log_targets.hpp"

namespace vz::template_creator {

namespace {

constexpr std::string_view kIndent = "    ";

std::vector<std::string_view> split_sections(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto at = text.find("%%", start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 2;
  }
}

// Trimmed, the marker removed once when the text opens with it, trimmed again.
std::string_view without_marker(std::string_view section, std::string_view marker) {
  std::string_view t = trim(section);
  if (t.substr(0, marker.size()) == marker) t = trim(t.substr(marker.size()));
  return t;
}

// Every line after the first loses up to four leading spaces: the indentation the writer adds.
std::string unindent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  bool first = true;
  while (true) {
    auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!first) {
      std::size_t n = 0;
      while (n < kIndent.size() && n < line.size() && line[n] == ' ') ++n;
      line.remove_prefix(n);
    }
    out += line;
    if (nl == std::string_view::npos) return out;
    out += '\n';
    start = nl + 1;
    first = false;
  }
}

// "%%" broken as "%{}%", so that no text can cut a section.
std::string break_separators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%' && !out.empty() && out.back() == '%') out += "{}";
    out += c;
  }
  return out;
}

// The text as the reader gives it back, made safe to write.
std::string clean(std::string_view text) { return break_separators(trim(text)); }

// Every line feed followed by four spaces.
void append_indented(std::string& out, std::string_view text) {
  for (char c : text) {
    out += c;
    if (c == '\n') out += kIndent;
  }
}

std::uint32_t read_version_count(std::string_view section0) {
  std::string_view t = trim(section0);
  for (auto word : split_ws(t))
    if (auto n = read_unsigned(word, UINT32_MAX)) return static_cast<std::uint32_t>(*n);
  warn(log_target::kStyParser, "Nombre de versions non trouve dans '" + std::string(t) + "', utilisation de 30 par defaut");
  return kDefaultVersionCount;
}

// The lines of a section between its first and last lines that hold something.
std::vector<std::string_view> inner_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::size_t b = 0, e = lines.size();
  while (b < e && trim(lines[b]).empty()) ++b;
  while (e > b && trim(lines[e - 1]).empty()) --e;
  return {lines.begin() + static_cast<std::ptrdiff_t>(b), lines.begin() + static_cast<std::ptrdiff_t>(e)};
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// The variables section of a file as the teacher wrote it: the four spaces the writer puts before
// each line taken back.
std::string section_as_written(std::string_view section) {
  std::vector<std::string> lines;
  for (auto line : inner_lines(section)) {
    std::size_t n = 0;
    while (n < kIndent.size() && n < line.size() && line[n] == ' ') ++n;
    lines.emplace_back(line.substr(n));
  }
  return join_lines(lines);
}

// Every declaration and block written from the records, each declaration under its comment lines.
void write_declarations(std::string& vars, const StyTemplate& t) {
  for (const auto& v : t.variables) {
    // The variable's comment lines above it, each one a comment whatever it was given as.
    std::string_view rest = v.comment;
    while (!rest.empty()) {
      auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (line.empty()) continue;
      (vars += kIndent) += (line.front() == '%' ? "" : "% ");
      (vars += line) += '\n';
    }
    (vars += kIndent) += format_variable(v), vars += '\n';
  }
  for (const auto& a : t.arithmetic_numbers) vars += arithmetic_block_text(a);
}

}  // namespace

std::string variables_section(std::string_view typed) {
  std::vector<std::string> lines;
  for (auto line : inner_lines(typed)) lines.emplace_back(line);
  return join_lines(lines);
}

std::expected<StyTemplate, std::string> parse_sty_template(std::string_view text) {
  auto s = split_sections(text);
  if (s.size() < 6)
    return std::unexpected("Format invalide: " + decimal(static_cast<std::uint64_t>(s.size())) +
                           " sections trouvées, minimum 6 attendues. Le fichier doit contenir des sections "
                           "séparées par %%");
  StyTemplate t;
  t.version_count = read_version_count(s[0]);
  t.variables_text = section_as_written(s[1]);
  auto parsed = parse_variables(*t.variables_text);
  t.variables = std::move(parsed.variables);
  t.arithmetic_numbers = std::move(parsed.arithmetic_numbers);
  t.statement = unindent(without_marker(s[2], "%court"));
  t.details = unindent(without_marker(s[3], "%help"));
  std::string qcm = unindent(without_marker(s[4], "%qcm"));
  if (!qcm.empty()) t.qcm = std::move(qcm);
  t.answer = std::string(trim(s[5]));
  if (s.size() >= 7) t.theme = std::string(trim(s[6]));
  if (s.size() >= 8) t.html = std::string(trim(s[7]));
  if (s.size() >= 9) {
    std::string header(without_marker(s[8], "%header"));
    if (!header.empty()) t.header = std::move(header);
  }
  return t;
}

std::string write_sty_template(const StyTemplate& t) {
  std::string out = decimal(static_cast<std::uint64_t>(t.version_count));
  out += "\n    %%\n";
  std::string vars;
  if (t.variables_text) {
    // Four spaces before each line, as the reader takes them back; the lines of a block after its
    // first (its parameters, opening with a tab, and its closing ")") are written as they are, as
    // the block text has always been written.
    for (auto line : inner_lines(*t.variables_text)) {
      if (line != ")" && (line.empty() || line.front() != '\t')) vars += kIndent;
      (vars += line) += '\n';
    }
  } else {
    write_declarations(vars, t);
  }
  out += break_separators(vars);
  out += "    %%\n    %court\n    ";
  append_indented(out, clean(t.statement));
  out += "\n    %%\n    %help\n    ";
  append_indented(out, clean(t.details));
  out += "\n    %%\n    %qcm\n";
  std::string qcm = t.qcm ? clean(*t.qcm) : std::string();
  if (!qcm.empty()) {
    out += kIndent;
    append_indented(out, qcm);
  }
  out += "\n    %%\n    ";
  out += clean(t.answer);
  out += "\n    %%\n    ";
  out += clean(t.theme);
  std::string header = t.header ? clean(*t.header) : std::string();
  if (t.html || !header.empty()) {
    out += "\n    %%\n    ";
    if (t.html) out += clean(*t.html);
    if (!header.empty()) {
      out += "\n    %%\n    %header\n    ";
      out += header;
    }
  }
  return out;
}

StyTemplate example_template(std::string theme) {
  StyTemplate t;
  t.version_count = kDefaultVersionCount;
  // "1<=x<10", as the example has always been written: 10 is not drawn.
  t.variables = {int_variable("a", 1, 10), int_variable("b", 1, 10)};
  for (auto& v : t.variables) v.max_strict = true;
  t.statement = "Calculer $\\a + \\b$";
  t.details = "On additionne les deux nombres.";
  t.answer = "$\\a + \\b$";
  t.theme = std::string(trim(theme));
  return t;
}

}  // namespace vz::template_creator
