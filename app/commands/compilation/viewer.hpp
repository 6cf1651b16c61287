#pragma once
// Opening results and checking LuaLaTeX: a file opened in the viewer the user chose (the
// desktop's default application through xdg-open, a browser at its usual Linux places, or a
// program given by its path), the LuaLaTeX check, and the log of a class's series.
//
// Programs are started from an argument vector, never through a shell, detached and reaped.
// Tests give their own ViewerTools (a launcher that records, browser places of their own).
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::compilation {

struct ViewerTools {
  // Starts `program` with `args`, not waited for. The error is the system's text.
  std::function<std::expected<void, std::string>(const std::string& program, const std::vector<std::string>& args)>
      launch;
  // The places of a browser ("edge", "chrome", "firefox"), in the order they are tried.
  std::function<std::vector<std::filesystem::path>(std::string_view browser)> browser_places;
};

// util::launch_detached, and the usual Linux places of the three browsers.
ViewerTools default_viewer_tools();
std::vector<std::filesystem::path> linux_browser_places(std::string_view browser);
// The first of the places that exists.
std::optional<std::filesystem::path> find_browser(const std::vector<std::filesystem::path>& places);

// `viewer_path`: "" or "system", "edge", "chrome", "firefox", or the path of a program.
std::expected<void, std::string> open_with_custom_viewer(std::string_view file_path, std::string_view viewer_path,
                                                         const ViewerTools& tools);

// The settings' "Tester": false when no LuaLaTeX answers at that path (empty or "lualatex": the
// PATH's); true when it answers and compiles a one-line document; a program not called lualatex is
// the refusal of latex::check_lualatex_program (it is not run); one that answers but does not
// compile is the error "LuaLaTeX repond mais ne compile pas : " followed by the compile's reason
// (LuaLaTeX's words). The remote method answers true or false alone (an error counts as false).
std::expected<bool, std::string> check_lualatex(std::string_view path);

// The log file of the series of `classe` at `date` under `generated_base`: its display text.
std::expected<std::string, std::string> open_latex_log(std::string_view classe, std::string_view date,
                                                       std::string_view generated_base);

}  // namespace vz::compilation
