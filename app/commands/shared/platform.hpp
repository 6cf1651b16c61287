#pragma once
// The user's folders and the running executable, in their Linux forms:
//   profile folder           $HOME
//   roaming application data $XDG_CONFIG_HOME, else $HOME/.config
//   local application data   $XDG_DATA_HOME, else $HOME/.local/share
//   executable               /proc/self/exe
//   application folder       <local application data>/vi-zaravu
// Each answers nothing when it cannot be obtained. The application folder is where the
// workspace lives "beside the program": on Linux the executable sits in a build tree or in
// /usr/bin, neither a place for a teacher's data, so the per-user data folder takes that role.
// It can be replaced for the whole process (tests put it in a folder of their own).
#include <filesystem>
#include <optional>

namespace vz::shared {

std::optional<std::filesystem::path> profile_folder();
std::optional<std::filesystem::path> roaming_data_folder();
std::optional<std::filesystem::path> local_data_root();
std::optional<std::filesystem::path> executable_path();
std::optional<std::filesystem::path> application_folder();

// Replaces what application_folder() answers: a path, or "cannot be obtained" (nullopt).
void override_application_folder(std::optional<std::filesystem::path> path);
// Back to the per-user data folder.
void clear_application_folder_override();

}  // namespace vz::shared
