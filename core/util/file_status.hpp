#pragma once
// Whether something is at a path, the one way every reader asks it: never throws, and a path whose
// status cannot be read (a folder without search permission, a name too long) counts as absent.
//
//   if (vz::util::path_exists(folder / "database")) ...        // follows links
//   if (vz::util::entry_exists(target)) ...                     // a link, even a dangling one, is there
#include <filesystem>

namespace vz::util {

// Something is at `p`, links followed (a dangling link is absent).
bool path_exists(const std::filesystem::path& p);
// An entry named `p` is there, a link counting as itself (dangling or not).
bool entry_exists(const std::filesystem::path& p);
// `p` is a folder, links followed.
bool is_folder(const std::filesystem::path& p);
// `p` is a regular file, links followed.
bool is_regular(const std::filesystem::path& p);

}  // namespace vz::util
