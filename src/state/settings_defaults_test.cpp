/*
 * Drives the default player name through USER and USERNAME, then checks the complete set of
 * default settings. The environment is shared by the whole process, so each test assigns the
 * variables its result depends on before calling in.
 */
#include "state/settings_defaults.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "core/build_config.hpp"
#include "state/settings_record.hpp"

namespace quendari::state {
namespace {

// An empty optional removes the variable, which is not the same as setting it to an empty string.
// The final 1 makes setenv overwrite an existing value.
void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

TEST(SettingsDefaults, PlayerNameComesFromUserThenUsername) {
  struct Case {
    std::optional<std::string> user, username;
    std::string expected;
  };
  // "Username_16chars" and "abc" sit exactly on the limits of 16 and 3. "ünï" is five bytes long,
  // so it passes the length test and is turned down by the character test.
  const std::vector<Case> cases = {
      {"alex_01", "other", "alex_01"},
      {std::nullopt, "Username_16chars", "Username_16chars"},
      {std::nullopt, std::nullopt, "Player"},
      {"ab", "valid_name", "Player"},                 // too short: USERNAME is not consulted
      {"abcdefghijklmnopq", "valid_name", "Player"},  // 17 bytes
      {"with-hyphen", "valid_name", "Player"},
      {"ünï", "valid_name", "Player"},                // not ASCII
      {"abc", std::nullopt, "abc"},
      {"\xff\xfe\xfd", "from_username", "from_username"},  // USER not Unicode: fall through
      {std::nullopt, "x", "Player"},
  };
  for (const auto& c : cases) {
    set_env("USER", c.user);
    set_env("USERNAME", c.username);
    EXPECT_EQ(default_player_name(), c.expected) << c.user.value_or("<unset>") << " / " << c.username.value_or("<unset>");
  }
}

TEST(SettingsDefaults, EverySettingHasItsDefault) {
  ::setenv("USER", "default_user", 1);
  // USER was just set to a name that passes the test, so player_name does not depend on who runs
  // the suite.
  Settings s = default_settings();
  EXPECT_EQ(s.provider_url, build::builtin_ai_base_url);
  EXPECT_EQ(s.model, "gpt-5.6-sol");
  EXPECT_EQ(s.java_path, "");
  EXPECT_EQ(s.memory_mb, 0u);
  EXPECT_EQ(s.player_name, "default_user");
  EXPECT_EQ(s.microsoft_client_id, "");
  EXPECT_TRUE(s.minimize_on_launch);
  EXPECT_EQ(s.launcher_behavior, "minimize");
  EXPECT_EQ(s.automation_dir, "");
  EXPECT_EQ(s.api_interface, "");
  EXPECT_EQ(s.backup_url, build::backup_url);
  EXPECT_EQ(s.relay_url, build::relay_url);
  EXPECT_EQ(s.download_threads, 16u);
  EXPECT_TRUE(s.auto_language);
  EXPECT_TRUE(s.notifications);
  EXPECT_TRUE(s.auto_safe_ai);
  EXPECT_EQ(s.language, "auto");
}

}  // namespace
}  // namespace quendari::state
