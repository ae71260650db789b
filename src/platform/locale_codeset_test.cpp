/*
 * Checks that the codeset follows the locale variables of the environment, giving each case its
 * own scope so that nothing carries over to the next.
 */
#include "platform/locale_codeset.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quendari::platform {
namespace {

// LC_ALL outranks LC_CTYPE, which outranks LANG, so all three are cleared before a value is set.
// The environment belongs to the whole process, so objects must not overlap across threads.
class ScopedLocaleEnv {
 public:
  explicit ScopedLocaleEnv(const char* value) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* old = std::getenv(name);
      saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    if (value) ::setenv("LC_ALL", value, 1);
  }
  ~ScopedLocaleEnv() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (std::size_t i = 0; i < 3; ++i) {
      // saved_ was filled in the order of the constructor's list, so both lists must stay alike.
      if (saved_[i]) ::setenv(names[i], saved_[i]->c_str(), 1);
      else ::unsetenv(names[i]);
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(LocaleCodeset, FollowsTheEnvironmentLocale) {
  {
    ScopedLocaleEnv c("C");
    EXPECT_EQ(launcher_locale_codeset(), "ANSI_X3.4-1968");
  }
  {
    ScopedLocaleEnv utf8("C.UTF-8");
    EXPECT_EQ(launcher_locale_codeset(), "UTF-8");
  }
  {
    ScopedLocaleEnv unknown("xx_XX.NOPE");
    EXPECT_EQ(launcher_locale_codeset(), "ANSI_X3.4-1968") << "an unknown locale reads as C";
  }
}

}  // namespace
}  // namespace quendari::platform
