/*
 * Opens a file in the desktop's default handler, a browser or a given program, tests whether
 * LuaLaTeX works, and finds the log a compile left on disk. Opening reaches the system through the
 * ViewerTools it is handed, for both the launch and the list of browser places, so a caller can
 * replace either one. Paths and names are checked before a program is started or a folder is read,
 * and refusals come back as French texts. The functions here share no state and need no call
 * order.
 */
#include "app/commands/compilation/viewer.hpp"

#include <algorithm>

#include "app/commands/shared/class_folders.hpp"
#include "core/latex/compiler.hpp"
#include "core/util/path_check.hpp"
#include "core/util/process.hpp"
#include "core/util/utf8.hpp"

namespace vz::compilation {
namespace fs = std::filesystem;

// The order is the preference, since find_browser takes the first place that exists: "chrome"
// falls back to Chromium only when no Chrome path is there. An unknown name gives an empty list,
// which ends as a browser not found.
std::vector<fs::path> linux_browser_places(std::string_view browser) {
  if (browser == "edge")
    return {"/usr/bin/microsoft-edge", "/usr/bin/microsoft-edge-stable", "/opt/microsoft/msedge/msedge"};
  if (browser == "chrome")
    return {"/usr/bin/google-chrome", "/usr/bin/google-chrome-stable", "/opt/google/chrome/chrome",
            "/usr/bin/chromium", "/usr/bin/chromium-browser"};
  if (browser == "firefox") return {"/usr/bin/firefox", "/usr/bin/firefox-esr", "/snap/bin/firefox"};
  return {};
}

ViewerTools default_viewer_tools() {
  return {[](const std::string& program, const std::vector<std::string>& args) {
            return util::launch_detached(program, args);
          },
          linux_browser_places};
}

// A place that cannot be examined counts as absent: the error code overload of exists gives false
// instead of throwing, and the search goes on.
std::optional<fs::path> find_browser(const std::vector<fs::path>& places) {
  for (const auto& p : places) {
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
  }
  return std::nullopt;
}

std::expected<void, std::string> open_with_custom_viewer(std::string_view file_path, std::string_view viewer_path,
                                                         const ViewerTools& tools) {
  auto checked = util::validate_path_string(file_path);
  if (!checked) return std::unexpected("Chemin fichier invalide: " + checked.error());
  std::error_code ec;
  if (!fs::exists(*checked, ec)) return std::unexpected("Fichier non trouvé: " + std::string(file_path));
  // An existing path comes back absolute, so the viewer never takes it for an option.
  const std::string shown = util::path_display(*checked);

  std::string program;
  // No viewer and "system" both leave the choice of program to the desktop.
  if (viewer_path.empty() || viewer_path == "system") {
    if (auto r = tools.launch("xdg-open", {shown}); !r)
      return std::unexpected("Impossible d'ouvrir le fichier: " + r.error());
    return {};
  }
  if (viewer_path == "edge" || viewer_path == "chrome" || viewer_path == "firefox") {
    auto found = find_browser(tools.browser_places(viewer_path));
    if (!found) return std::unexpected("Navigateur non trouvé: " + std::string(viewer_path));
    program = found->native();
  } else {
    // A relative viewer path is looked up from the working directory, the same place the "./"
    // prefix below makes the launch use.
    if (!fs::exists(fs::path(viewer_path), ec)) return std::unexpected("Viewer non trouvé: " + std::string(viewer_path));
    program = std::string(viewer_path);
    // The program at that path, never a name looked up in PATH.
    if (program.find('/') == std::string::npos) program = "./" + program;
  }
  if (auto r = tools.launch(program, {shown}); !r)
    return std::unexpected("Impossible de lancer " + std::string(program) + ": " + r.error());
  return {};
}

// Three outcomes: true when a test compile succeeds, false when no LuaLaTeX is found, and an error
// text when the program is refused or is found but fails to compile.
std::expected<bool, std::string> check_lualatex(std::string_view path) {
  // Only a program called lualatex is ever run; another one is named as refused, not as silent.
  if (auto named = latex::check_lualatex_program(path); !named) return std::unexpected(named.error());
  latex::LatexCompilerConfig config;
  // An empty path or the bare name keeps the configuration's default program.
  if (!path.empty() && path != "lualatex") config.program = fs::path(std::string(path));
  config.timeout = latex::kDefaultCompileTimeout;
  if (!latex::find_lualatex(config)) return false;
  if (auto compiled = latex::check_lualatex_compiles(config); !compiled)
    return std::unexpected("LuaLaTeX répond mais ne compile pas : " + compiled.error().text());
  return true;
}

std::expected<std::string, std::string> open_latex_log(std::string_view classe, std::string_view date,
                                                       std::string_view generated_base) {
  auto base = util::validate_path_string(generated_base);
  if (!base) return std::unexpected("Chemin generated_base invalide: " + base.error());
  std::vector<std::string_view> parts;
  // Splits on every underscore and keeps empty pieces: "12_05_2024" gives "12", "05", "2024",
  // while "12_05_2024_" gives a fourth, empty piece and is refused by the count below. That count
  // also guards the indexing of parts further down.
  for (std::size_t start = 0;;) {
    auto at = date.find('_', start);
    parts.push_back(date.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (parts.size() != 3) return std::unexpected(std::string("Format de date invalide"));
  // The class and the date parts become folder names: one plain name each.
  for (auto p : parts)
    if (!util::is_safe_name(p)) return std::unexpected(std::string("Format de date invalide"));
  if (auto ok = util::check_class_name(classe); !ok) return std::unexpected(ok.error());

  // For class "3A" and date "12_05_2024", a log matches if it ends with "_12_05_2024_3A.log",
  // whatever precedes it, or is exactly "ZR_3A_12_05_2024.log".
  const std::string current = "_" + std::string(date) + "_" + std::string(classe) + ".log";
  const std::string older = "ZR_" + std::string(classe) + "_" + std::string(date) + ".log";
  std::vector<std::pair<std::string, fs::path>> kept;
  // The class's folder first, then the folders its series were compiled in before it existed.
  for (const fs::path& class_folder : shared::class_read_folders(*base, classe)) {
    // The third date part is the outer folder and the second the inner one: "12_05_2024" is looked
    // for in tex/2024/05.
    const fs::path folder = class_folder / "tex" / std::string(parts[2]) / std::string(parts[1]);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = it->path().filename().string();
      if (!util::is_valid_utf8(name)) continue;  // counts as an empty name
      if (name.ends_with(current) || name == older) kept.emplace_back(name, it->path());
    }
    // The first folder holding a match settles the search, even if a later one holds a greater
    // name.
    if (!kept.empty()) break;
  }
  if (kept.empty()) return std::unexpected(std::string("Fichier de log non trouvé"));
  // The greatest name in byte order wins, not the most recently written file.
  auto best = std::max_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return util::path_display(best->second);
}

}  // namespace vz::compilation
