#pragma once
// Small text helpers shared by the LaTeX driver, the log reader and the model fillers.
#include <string>
#include <string_view>
#include <vector>

namespace vz::latex {

// The lines of `text` split at "\n", each without its "\r"; a final line end adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// Replaces every `marker` that no further digit follows, so "%question2" leaves "%question21" alone.
std::string replace_slot(std::string_view text, std::string_view marker, std::string_view value);

}  // namespace vz::latex
