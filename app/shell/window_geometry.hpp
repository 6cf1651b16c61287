#pragma once
// Where the window opens and at what size, from the screen it opens on and what was kept of its
// last run.
//
//   Rect area = {0, 0, 1024, 700};                    // the monitor's work area (panels left out)
//   auto kept = read_window_geometry(file);           // std::nullopt: never kept, or unreadable
//   WindowPlacement p = place_window(area, kept, {1400, 850}, {1000, 600});
//   // p.size {1024, 700}, centred: a window never opens larger than the work area, nor
//   // its minimum larger than it; a kept size and position are used as long as the window
//   // then lies on the work area (brought inside it otherwise), and a kept maximized state too.
//   write_window_geometry(file, {p.rect, false});     // atomically, {"x","y","width","height","maximized"}
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace vz::shell {

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct KeptGeometry {
  Rect rect;
  bool maximized = false;
  bool operator==(const KeptGeometry&) const = default;
};

struct WindowPlacement {
  Rect rect;                 // size and position to open at
  Size minimum;              // the minimum size, never above the work area
  bool maximized = false;
};

WindowPlacement place_window(const Rect& work_area, const std::optional<KeptGeometry>& kept, Size wanted, Size minimum);

// The kept geometry of `file`; std::nullopt when there is none or it is not one.
std::optional<KeptGeometry> read_window_geometry(const std::filesystem::path& file);
std::expected<void, std::string> write_window_geometry(const std::filesystem::path& file, const KeptGeometry& g);

}  // namespace vz::shell
