#pragma once
// Diagnostics drawn from a LuaLaTeX log: errors, warnings and bad boxes, at most 20, in log order.
//
//   auto list = vz::latex::parse_latex_log(log_text);
//   result["parsedErrors"] = vz::latex::to_ordered_json(list);   // front-end order
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vz::latex {

inline constexpr std::size_t kMaxDiagnostics = 20;

struct LatexDiagnostic {
  std::string error_type;  // "error", "warning" or "badbox"
  std::string message;
  std::optional<std::uint32_t> line;
  std::optional<std::string> file;  // always absent in entries made by the parser
  std::optional<std::string> context;
  bool operator==(const LatexDiagnostic&) const = default;
};

// Never fails; an empty text gives an empty list.
std::vector<LatexDiagnostic> parse_latex_log(std::string_view log);

// The files a sandboxed run was refused, from what it wrote (its log, standard error or output):
// the absolute path before ": Permission denied" on a line (kpathsea's "lualatex: <path>: Permission
// denied" for an \input or a picture, a Lua error of io.open "[\directlua]:1: <path>: Permission
// denied"), each once, in order of appearance.
std::vector<std::string> refused_reads(std::string_view text);
// The French text that names one of them:
// "Lecture refusée : <path> n'est pas lisible par la compilation (seuls les fichiers de la série, le
// dossier du modèle s'il n'est pas le dossier personnel ni ne le contient, les dossiers des templates des
// questions dans l'espace de travail ou un dossier des paramètres, les images nommées et les dossiers
// d'images des paramètres le sont)" (compile_read_roots says the same).
inline constexpr std::string_view kRefusedReadLead = "Lecture refusée : ";
std::string refused_read_message(std::string_view path);

// The files a run looked for and did not find, from its log, each once, in order: "! LaTeX Error:
// File `entete.tex' not found." (an \\input, a package, a picture), "! Package luatex.def Error: File
// `logo.png' not found: using draft setting." (a picture drawn as an empty box), "No file chapitre.tex."
// (an \\include left out). The auxiliary files a first pass lacks (.aux, .toc, ...) are no missing file.
std::vector<std::string> missing_files(std::string_view log);
// "Fichier introuvable : logo.png, cherché à côté du modèle (<folder>, <folder>)", or, without a
// model's folder, "Fichier introuvable : logo.png, cherché dans le dossier de la compilation et les
// dossiers de TeX (le document n'a pas de modèle à côté duquel chercher)".
inline constexpr std::string_view kMissingFileLead = "Fichier introuvable : ";
std::string missing_file_message(std::string_view name, const std::vector<std::string>& searched);

// {"errorType", "message", "line", "file", "context"}, absent values as null.
nlohmann::ordered_json to_ordered_json(const LatexDiagnostic& d);
// The same keys in ascending byte order (WebSocket replies).
nlohmann::json to_json_value(const LatexDiagnostic& d);

}  // namespace vz::latex
