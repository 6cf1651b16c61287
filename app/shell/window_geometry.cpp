/*
 * Computes the window's opening rectangle and keeps it between runs in a small JSON file. What
 * write_window_geometry() saves, read_window_geometry() checks and place_window() fits to the
 * current screen. place_window() touches neither GTK nor the disk.
 */
#include "app/shell/window_geometry.hpp"

#include "core/json/reader.hpp"
#include "core/util/atomic_file.hpp"
#include "core/util/read_file.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace vz::shell {

WindowPlacement place_window(const Rect& area, const std::optional<KeptGeometry>& kept, Size wanted, Size minimum) {
  WindowPlacement p;
  p.minimum = {std::min(minimum.width, area.width), std::min(minimum.height, area.height)};
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // forbids.
  auto fit = [&](int want, int least, int room) { return std::clamp(want, least, std::max(least, room)); };
  if (kept && kept->rect.width > 0 && kept->rect.height > 0) {
    Rect r = kept->rect;
    r.width = fit(r.width, p.minimum.width, area.width);
    r.height = fit(r.height, p.minimum.height, area.height);
    // Inside the work area: a screen unplugged or made smaller since moves the window back onto it.
    r.x = std::clamp(r.x, area.x, area.x + area.width - r.width);
    // Sizes are fitted first, so the upper bound is never below the lower. A window 1200 wide kept
    // at x = 1900 on an area from 0 to 1920 moves to 720.
    r.y = std::clamp(r.y, area.y, area.y + area.height - r.height);
    p.rect = r;
    p.maximized = kept->maximized;
    return p;
  }
  p.rect.width = fit(wanted.width, p.minimum.width, area.width);
  p.rect.height = fit(wanted.height, p.minimum.height, area.height);
  // 1400 wide on a 1920 area at 0 gives x = 260.
  p.rect.x = area.x + (area.width - p.rect.width) / 2;
  p.rect.y = area.y + (area.height - p.rect.height) / 2;
  return p;
}

std::optional<KeptGeometry> read_window_geometry(const std::filesystem::path& file) {
  auto text = util::read_regular_file(file, 4096);
  if (!text) return std::nullopt;
  auto doc = vz::json::parse_value(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto whole = [&](const char* key) -> std::optional<int> {
    auto it = doc->find(key);
    if (it == doc->end() || !it->is_number_integer()) return std::nullopt;
    auto v = it->get<long long>();
    // Keeps the cast to int exact and later sums of position and size far from overflow.
    if (v < -100000 || v > 100000) return std::nullopt;
    return int(v);
  };
  auto x = whole("x"), y = whole("y"), w = whole("width"), h = whole("height");
  // One bad field discards the whole geometry; `maximized` alone may be missing and then reads as
  // false.
  if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  auto m = doc->find("maximized");
  return KeptGeometry{{*x, *y, *w, *h}, m != doc->end() && m->is_boolean() && m->get<bool>()};
}

std::expected<void, std::string> write_window_geometry(const std::filesystem::path& file, const KeptGeometry& g) {
  nlohmann::ordered_json j = {{"x", g.rect.x},         {"y", g.rect.y},
                              {"width", g.rect.width}, {"height", g.rect.height},
                              {"maximized", g.maximized}};
  std::error_code ec;
  // The error is not examined: if the folder is missing, the write below fails and reports it.
  std::filesystem::create_directories(file.parent_path(), ec);
  return util::write_file_atomic(file, j.dump(2));
}

}  // namespace vz::shell
