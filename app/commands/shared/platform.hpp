#pragma once
// The user's folders and the running executable, in their Linux forms:
//   profile folder           $HOME
//   roaming application data $XDG_CONFIG_HOME, else $HOME/.config
//   executable               /proc/self/exe
// Each answers nothing when it cannot be obtained. The executable's path can be replaced
// for the whole process (tests put a program "beside" a folder of their own).
#include <filesystem>
#include <optional>

namespace vz::shared {

std::optional<std::filesystem::path> profile_folder();
std::optional<std::filesystem::path> roaming_data_folder();
std::optional<std::filesystem::path> executable_path();

// Replaces what executable_path() answers: a path, or "cannot be obtained" (nullopt).
void override_executable_path(std::optional<std::filesystem::path> path);
// Back to /proc/self/exe.
void clear_executable_path_override();

}  // namespace vz::shared
