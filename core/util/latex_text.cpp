// A question's LaTeX as readable text.
#include "core/util/latex_text.hpp"

#include <cctype>
#include <map>
#include <utility>

namespace vz::util {
namespace {

// Symbols and words written by a command without arguments.
const std::map<std::string, std::string, std::less<>>& symbols() {
  // An empty text drops the command alone: \left( gives "(". \sqrt{9} gives "√9", its argument
  // being read next as ordinary text.
  static const std::map<std::string, std::string, std::less<>> m = {
      {"times", "×"}, {"div", "÷"},     {"cdot", "·"},    {"leq", "≤"},     {"le", "≤"},       {"geq", "≥"},
      {"ge", "≥"},    {"neq", "≠"},     {"approx", "≈"},  {"pi", "π"},      {"infty", "∞"},    {"degree", "°"},
      {"circ", "°"},  {"percent", "%"}, {"euro", "€"},    {"ldots", "…"},   {"dots", "…"},     {"pm", "±"},
      {"quad", " "},  {"qquad", " "},   {"newline", " "}, {"par", " "},     {"sqrt", "√"},     {"alpha", "α"},
      {"beta", "β"},  {"widehat", ""},  {"overline", ""}, {"left", ""},     {"right", ""},     {"displaystyle", ""},
  };
  return m;
}

// siunitx unit macros: prefixes, units, powers.
const std::map<std::string, std::string, std::less<>>& units() {
  static const std::map<std::string, std::string, std::less<>> m = {
      {"kilo", "k"},   {"hecto", "h"},  {"deca", "da"},  {"deci", "d"},     {"centi", "c"},   {"milli", "m"},
      {"micro", "µ"},  {"metre", "m"},  {"meter", "m"},  {"gram", "g"},     {"litre", "L"},   {"liter", "L"},
      {"second", "s"}, {"minute", "min"}, {"hour", "h"}, {"day", "j"},      {"degree", "°"},  {"percent", "%"},
      {"euro", "€"},   {"tonne", "t"},  {"are", "a"},    {"hectare", "ha"}, {"kilogram", "kg"}, {"celsius", "°C"},
      {"degreeCelsius", "°C"}, {"per", "/"},
  };
  return m;
}

// A cursor over s that only moves forward. group() returns a view into s, so the text must outlive
// that view.
struct Reader {
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }

  // The group at i ({...}, else one character), without its braces.
  std::string_view group() {
    while (!done() && s[i] == ' ') ++i;
    if (done()) return {};
    // Without braces a single byte is the whole argument, so \frac12 is read as 1, then 2.
    if (s[i] != '{') return s.substr(i++, 1);
    std::size_t depth = 0, start = ++i;
    for (; !done(); ++i) {
      // An escaped brace such as \} is stepped over with its backslash, so it neither opens nor
      // closes a group.
      if (s[i] == '\\' && i + 1 < s.size()) {
        ++i;
        continue;
      }
      // For {a{b}c} depth goes 0, 1, 0 and the last brace returns a{b}c; the unsigned depth wraps
      // only on that return.
      if (s[i] == '{') ++depth;
      else if (s[i] == '}' && depth-- == 0) return s.substr(start, i++ - start);
    }
    // The group was never closed: the rest of the text is taken.
    return s.substr(start);
  }
  std::string name() {
    std::size_t start = i;
    while (!done() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    // A command that does not start with a letter is that one character. Consuming it here also
    // keeps the % of \% from starting a comment in convert().
    if (i == start && !done()) ++i;  // \%, \,, \\ ...
    return std::string(s.substr(start, i - start));
  }
};

// \kilo\metre\per\hour gives "km/h". Plain letters pass through, and a macro absent from the table
// adds nothing.
std::string unit_text(std::string_view latex) {
  std::string out, power;
  Reader r{latex};
  while (!r.done()) {
    if (latex[r.i] != '\\') {
      char c = latex[r.i++];
      if (c != '{' && c != '}' && c != ' ') out += c;
      continue;
    }
    ++r.i;
    const std::string n = r.name();
    if (n == "square" || n == "squared") power = "²";
    else if (n == "cubic" || n == "cubed") power = "³";
    else if (auto it = units().find(n); it != units().end()) {
      out += it->second;
      // A prefix waits for its unit; a unit takes the power asked before it.
      const bool prefix = n == "kilo" || n == "hecto" || n == "deca" || n == "deci" || n == "centi" || n == "milli" ||
                          n == "micro";
      // In \square\centi\metre the power is held past "c" and written after "m", giving "cm²"; the
      // exchange empties it so that the next unit starts without one.
      if (!prefix && !power.empty()) out += std::exchange(power, {});
    }
  }
  return out;
}

// The macros a statement defines for its drawn values (\def\a{7}), by name.
using Macros = std::map<std::string, std::string, std::less<>>;

// Appends to out and calls itself on arguments. Nested calls share macros, so a definition made
// inside braces still holds after them.
void convert(std::string_view latex, std::string& out, Macros& macros) {
  Reader r{latex};
  while (!r.done()) {
    const char c = latex[r.i];
    if (c == '$' || c == '{' || c == '}') {
      ++r.i;
      continue;
    }
    if (c == '%') {
      // A comment (a drawn statement's version line) to the end of its line.
      const std::size_t end = latex.find('\n', r.i);
      r.i = end == std::string_view::npos ? latex.size() : end + 1;
      out += ' ';
      continue;
    }
    if (c == '~') {
      out += ' ';
      ++r.i;
      continue;
    }
    if (c == '^' || c == '_') {
      ++r.i;
      std::string inner;
      convert(r.group(), inner, macros);
      // The comparison is made on the converted text, so ^{2} and ^{\circ} become ² and °, while
      // x^{10} gives x^10 and x_1 gives x1.
      if (c == '^' && (inner == "2")) out += "²";
      else if (c == '^' && inner == "3") out += "³";
      else if (c == '^' && inner == "°") out += "°";
      else out += (c == '^' ? "^" : "") + inner;
      continue;
    }
    if (c != '\\') {
      out += c;
      ++r.i;
      continue;
    }
    ++r.i;
    const std::string n = r.name();
    if ((n == "def" || n == "newcommand" || n == "renewcommand") && !r.done()) {
      // \def\a{7}, \newcommand{\a}{7}: the value stands for the name from here on.
      std::string name;
      if (latex[r.i] == '\\') {
        ++r.i;
        name = r.name();
      } else {
        std::string_view braced = r.group();
        if (braced.starts_with("\\")) name = std::string(braced.substr(1));
      }
      std::string value;
      // The value is converted now, not at each use: after \def\a{7}\def\b{\a0}\def\a{8}, \b still
      // gives 70. A macro that names itself therefore cannot loop.
      convert(r.group(), value, macros);
      if (!name.empty()) macros[name] = value;
    } else if (auto m = macros.find(n); m != macros.end()) {
      // Macros are looked up before the commands below, so a statement that defines its own \pi
      // gets its value, not the symbol.
      out += m->second;
    } else if (n == "qty" || n == "SI") {
      // The number must be read before the unit, since both group() calls advance the same reader.
      std::string value;
      convert(r.group(), value, macros);
      out += value + " " + unit_text(r.group());
    } else if (n == "unit" || n == "si") {
      out += unit_text(r.group());
    } else if (n == "num" || n == "text" || n == "textbf" || n == "textit" || n == "emph" || n == "mathrm" ||
               n == "mathbf" || n == "mbox" || n == "underline" || n == "textrm" || n == "ensuremath") {
      convert(r.group(), out, macros);
    } else if (n == "frac" || n == "dfrac" || n == "tfrac") {
      std::string a, b;
      convert(r.group(), a, macros);
      convert(r.group(), b, macros);
      out += a + "/" + b;
    } else if (n == "%" || n == "&" || n == "#" || n == "_" || n == "$" || n == "{" || n == "}") {
      out += n;
    } else if (n == "," || n == ";" || n == ":" || n == "!" || n == " " || n == "\\") {
      out += ' ';
    } else if (auto it = symbols().find(n); it != symbols().end()) {
      out += it->second;
    }
    // Any other command is left out; its arguments are read as text.
  }
}

}  // namespace

std::string readable_latex(std::string_view latex) {
  std::string raw;
  Macros macros;
  convert(latex, raw, macros);
  std::string out;
  bool blank = false;
  for (char c : raw) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\r';
    if (space) {
      // A blank is only noted here and written before the next visible character, so leading and
      // trailing ones vanish: " a \n b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace vz::util
