#include "core/util/locale.hpp"

#include <locale.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace vz::util {

std::string installed_locale_or_default(std::string_view asked) {
  const std::string name(asked);
  if (name.empty() || name.find('/') != std::string::npos) return std::string(kFallbackLocale);
  // Loading a locale reads its files again each time (a millisecond or more, before every child):
  // the locales found installed are remembered; one still missing is looked for again.
  static std::mutex m;
  static std::set<std::string, std::less<>> installed;
  {
    std::lock_guard lock(m);
    if (installed.contains(name)) return name;
  }
  locale_t loaded = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (!loaded) return std::string(kFallbackLocale);
  ::freelocale(loaded);
  std::lock_guard lock(m);
  installed.insert(name);
  return name;
}

std::vector<std::pair<std::string, std::string>> child_locale_environment() {
  std::string asked(kFallbackLocale);
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const char* v = std::getenv(name); v && *v) {
      asked = v;
      break;
    }
  }
  const std::string chosen = installed_locale_or_default(asked);
  return {{"LC_ALL", chosen}, {"LANG", chosen}};
}

}  // namespace vz::util
