#pragma once
// The locale a child program is given: the one the user asked for when it is installed, else
// C.UTF-8. A child started under a locale that does not exist may refuse to run at all (LuaLaTeX
// prints "Unable to read environment locale: exit now." and stops before writing a log).
//
//   spec.env_allow = ...;                       // the inherited LANG / LC_* are dropped or kept
//   for (auto& kv : vz::util::child_locale_environment()) spec.env.push_back(kv);
//
// child_locale_environment() reads LC_ALL, then LC_CTYPE, then LANG of this process (the first one
// set and not empty is the asked locale, "C.UTF-8" when none is) and answers LC_ALL and LANG both set
// to installed_locale_or_default(asked), so that no other LC_* variable of the parent can name a
// missing locale to the child.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::util {

inline constexpr std::string_view kFallbackLocale = "C.UTF-8";

// `asked` when the C library can load it (newlocale), else kFallbackLocale. A locale found once is
// remembered for the rest of the process; a missing one is tried again at the next call.
std::string installed_locale_or_default(std::string_view asked);

std::vector<std::pair<std::string, std::string>> child_locale_environment();

}  // namespace vz::util
