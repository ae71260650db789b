#include "platform/locale_codeset.hpp"

#include <langinfo.h>
#include <locale.h>

namespace quendari::platform {

std::string launcher_locale_codeset() {
  // Read from the environment's locale without changing the process-wide one.
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (!locale) locale = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  if (!locale) return "ANSI_X3.4-1968";
  std::string codeset = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return codeset;
}

}  // namespace quendari::platform
