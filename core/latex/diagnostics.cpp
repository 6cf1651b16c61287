/*
 * Turns the text of a LuaLaTeX run into structured findings and French messages, by matching fixed
 * English phrases line by line. Three independent scanners work on that text: one classifies lines
 * into diagnostics, one extracts paths refused with a permission error, one extracts names of
 * files not found. The results own their strings, so they outlive the log the scanners view. The
 * two JSON writers share one field list, and the message builders take one extracted name at a
 * time. Nothing is kept between calls.
 */
#include <algorithm>
#include "core/latex/diagnostics.hpp"
#include "core/latex/text.hpp"

#include <charconv>

#include "core/json/fields.hpp"
#include "core/util/utf8.hpp"

namespace vz::latex {
namespace {


// The longest run of ASCII digits at the start of `s` as a 32-bit number; none when empty or too big.
std::optional<std::uint32_t> leading_number(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  std::uint32_t value = 0;
  // from_chars reports a value above 4294967295 as an error, so an oversized number gives none
  // instead of a wrapped one.
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + n, value);
  if (ec != std::errc() || ptr != s.data() + n) return std::nullopt;
  return value;
}

bool contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

}  // namespace

std::vector<LatexDiagnostic> parse_latex_log(std::string_view log) {
  std::vector<LatexDiagnostic> out;
  const auto lines = split_lines(log);
  // The cap counts kept diagnostics, not lines read: once 20 are stored, the rest of the log is
  // not examined.
  for (std::size_t i = 0; i < lines.size() && out.size() < kMaxDiagnostics; ++i) {
    std::string_view line = lines[i];
    // The order of the branches decides the type. An "!" line that also says "Package ... Error"
    // is taken here, once, and can get its source line; a line holding both "Warning:" and "Error"
    // counts as a warning.
    if (!line.empty() && line.front() == '!') {
      std::string_view msg = line;
      while (!msg.empty() && msg.front() == '!') msg.remove_prefix(1);
      LatexDiagnostic d{"error", std::string(util::trim_ws(msg)), std::nullopt, std::nullopt, std::nullopt};
      for (std::size_t j = i + 1; j <= i + 4 && j < lines.size(); ++j) {
        if (lines[j].starts_with("l.")) {
          d.context = std::string(lines[j]);
          d.line = leading_number(lines[j].substr(2));
          break;
        }
      }
      out.push_back(std::move(d));
    } else if (contains(line, "Warning:")) {
      out.push_back({"warning", std::string(line), std::nullopt, std::nullopt, std::nullopt});
    } else if (line.starts_with("Overfull") || line.starts_with("Underfull")) {
      LatexDiagnostic d{"badbox", std::string(line), std::nullopt, std::nullopt, std::nullopt};
      constexpr std::string_view kAtLines = "at lines";
      if (auto p = line.find(kAtLines); p != std::string_view::npos) {
        std::size_t after = p + kAtLines.size();
        if (after < line.size()) d.line = leading_number(line.substr(after + 1));
      }
      out.push_back(std::move(d));
    } else if ((contains(line, "File") && contains(line, "not found")) ||
               (contains(line, "Package") && contains(line, "Error"))) {
      out.push_back({"error", std::string(line), std::nullopt, std::nullopt, std::nullopt});
    }
  }
  return out;
}

namespace {
// Every key is the member's name in camelCase; an absent member is written null.
constexpr auto diagnostic_fields = [](auto& r, auto&& f) {
  constexpr auto null = json::Write::NullWhenNone;
  f("error_type", r.error_type);
  f("message", r.message);
  f("line", r.line, null);
  f("file", r.file, null);
  f("context", r.context, null);
};
}  // namespace

nlohmann::ordered_json to_ordered_json(const LatexDiagnostic& d) {
  return json::write_fields(d, diagnostic_fields, json::Naming::Camel);
}
// Built from the ordered form, so a field added to diagnostic_fields reaches both outputs.
nlohmann::json to_json_value(const LatexDiagnostic& d) { return json::to_generic(to_ordered_json(d)); }

std::vector<std::string> refused_reads(std::string_view text) {
  static constexpr std::string_view kDenied = ": Permission denied";
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    // One line may hold several refusals, so the search resumes just past each match.
    for (std::size_t at = line.find(kDenied); at != std::string_view::npos; at = line.find(kDenied, at + 1)) {
      const std::string_view before = line.substr(0, at);
      // The path begins after the last ": " that a '/' follows ("lualatex: /...", "]:1: /..."), or
      // at the line's start.
      std::size_t start = before.rfind(": /");
      // In "lualatex: /a/b.tex: Permission denied", rfind gives 8 and adding 2 starts the path at
      // its slash, index 10.
      if (start != std::string_view::npos) start += 2;
      else if (before.starts_with("/")) start = 0;
      if (start == std::string_view::npos) continue;
      std::string path(before.substr(start));
      while (!path.empty() && (path.back() == ' ' || path.back() == '\r')) path.pop_back();
      // A lone "/" is dropped, and a path already listed is not repeated.
      if (path.size() > 1 && std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
    }
  }
  return out;
}

std::string refused_read_message(std::string_view path) {
  return std::string(kRefusedReadLead) + std::string(path) +
         " n'est pas lisible par la compilation (seuls les fichiers de la série, le dossier du modèle s'il n'est "
         "pas le dossier personnel ni ne le contient, les dossiers des templates des questions dans l'espace de "
         "travail ou un dossier des paramètres, les images nommées et les dossiers d'images des paramètres le sont)";
}

std::vector<std::string> missing_files(std::string_view log) {
  std::vector<std::string> out;
  auto add = [&](std::string_view name) {
    std::string n(util::trim_ws(name));
    if (!n.empty() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
  };
  for (auto line : split_lines(log)) {
    if (line.starts_with("!")) {
      // "File `name' not found" in a LaTeX or a package error.
      if (!contains(line, "Error")) continue;
      constexpr std::string_view kFile = "File `";
      const auto at = line.find(kFile);
      if (at == std::string_view::npos) continue;
      const auto from = at + kFile.size();
      // Searching for the quote together with "not found" lets a name contain an apostrophe.
      const auto end = line.find("' not found", from);
      if (end != std::string_view::npos) add(line.substr(from, end - from));
    } else if (line.starts_with("No file ") && line.ends_with(".")) {
      // Removes the 8 characters of "No file " and the final period: "No file chapitre.tex." has
      // 21 characters, leaving 12. The shortest line that matches has 9, so the subtraction cannot
      // wrap.
      std::string_view name = line.substr(8, line.size() - 9);
      // What an \include names; the auxiliary files of a first pass are looked for as "No file" too.
      if (name.ends_with(".tex")) add(name);
    }
  }
  return out;
}

std::string missing_file_message(std::string_view name, const std::vector<std::string>& searched) {
  std::string out = std::string(kMissingFileLead) + std::string(name);
  // An empty list means there was no model folder to search, which calls for different wording.
  if (searched.empty())
    return out + ", cherché dans le dossier de la compilation et les dossiers de TeX (le document n'a pas de modèle à "
                 "côté duquel chercher)";
  out += ", cherché à côté du modèle (";
  for (std::size_t i = 0; i < searched.size(); ++i) out += (i ? ", " : "") + searched[i];
  return out + ")";
}

}  // namespace vz::latex
