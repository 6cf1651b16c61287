#include "core/util/locale.hpp"

#include <locale.h>

#include <cstdlib>

namespace vz::util {

std::string installed_locale_or_default(std::string_view asked) {
  const std::string name(asked);
  if (name.empty() || name.find('/') != std::string::npos) return std::string(kFallbackLocale);
  locale_t loaded = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (!loaded) return std::string(kFallbackLocale);
  ::freelocale(loaded);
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
