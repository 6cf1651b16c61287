// The window's French locale for what GTK and WebKit draw (window_host.hpp, use_french_locale).
#include "app/shell/window_host.hpp"

#include "core/util/log.hpp"
#include "core/util/log_targets.hpp"

#include <clocale>
#include <langinfo.h>
#include <locale.h>
#include <string>

namespace vz::shell {

namespace {

// The character set of the locale `name` ("UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"); "" when the
// machine lacks it.
std::string codeset_of(const char* name) {
  locale_t l = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (l == static_cast<locale_t>(nullptr)) return "";
  std::string set = ::nl_langinfo_l(CODESET, l);
  ::freelocale(l);
  return set;
}

bool utf8(const std::string& set) { return set == "UTF-8" || set == "utf8"; }

}  // namespace

void use_french_locale() {
  for (int category : {LC_TIME, LC_MESSAGES}) {
    const char* now = std::setlocale(category, nullptr);
    // The user's own French locale is kept when it is a UTF-8 one; one in another character set
    // (fr_FR in ISO-8859-1) gives way to a UTF-8 French locale where the machine has one.
    if (now && std::string_view(now).starts_with("fr") && utf8(codeset_of(now))) continue;
    bool found = false;
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr_BE.UTF-8", "fr_CH.UTF-8", "fr_LU.UTF-8", "fr_CA.UTF-8"})
      if ((found = std::setlocale(category, name) != nullptr)) break;
    if (!found && now && std::string_view(now).starts_with("fr")) continue;
    if (!found) {
      util::logger(log_target::kShell)
          ->warn("no French locale on this machine: the window's calendar, folder chooser and menus follow the system's language");
      return;
    }
  }
  // GTK's calendar turns the month names it gets from LC_TIME into UTF-8 from the character set of
  // LC_CTYPE: under LANG=C that is ASCII, and every accented name ("décembre") failed to convert
  // and was drawn "(null)". The characters are read as the names are written: in UTF-8 (C.UTF-8,
  // which has the system's own character classes, else the French locale itself).
  const char* time_name = std::setlocale(LC_TIME, nullptr);
  const char* ctype_name = std::setlocale(LC_CTYPE, nullptr);
  const std::string time_set = time_name ? codeset_of(time_name) : "";
  if (utf8(time_set) && !utf8(ctype_name ? codeset_of(ctype_name) : "")) {
    const std::string french = time_name;
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr && std::setlocale(LC_CTYPE, "C.utf8") == nullptr)
      std::setlocale(LC_CTYPE, french.c_str());
  }
}

}  // namespace vz::shell
