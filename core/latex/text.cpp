/*
 * Splits text into lines and fills numbered markers, each in one pass from left to right.
 */
#include "core/latex/text.hpp"

namespace vz::latex {

// The lines are views, so the text must outlive them. Empty lines inside it are kept: "a\n\nb"
// gives three lines, an empty text none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The marker must not be empty, or the position would never move on. The inserted value is not
// searched again, so a marker inside it stays.
std::string replace_slot(std::string_view text, std::string_view marker, std::string_view value) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t at = text.find(marker, pos);
    if (at == std::string_view::npos) break;
    std::size_t after = at + marker.size();
    out.append(text.substr(pos, at - pos));
    const bool digit_follows = after < text.size() && text[after] >= '0' && text[after] <= '9';
    out.append(digit_follows ? marker : value);
    pos = after;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace vz::latex
