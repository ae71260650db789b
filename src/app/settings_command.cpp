/*
 * Takes the settings record sent by the interface from JSON to storage. Decoding stops at the
 * first value of a wrong type; the checks then work on the typed record and hand back a normalised
 * copy, and only that copy is saved. A given key goes to the credential store after the checks and
 * before the state write, so a refused field leaves both as they were, while a failed state write
 * leaves the new key in place. Failures travel as Result values up to the command, which wraps
 * only the decoder's failures in its own text.
 */
#include "app/settings_command.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/build_config.hpp"
#include "assistant/ai_client.hpp"
#include "assistant/ai_url.hpp"
#include "platform/memory_status.hpp"
#include "core/unicode_trim.hpp"
#include "platform/folders.hpp"
#include "state/app_state.hpp"
#include "state/command_rejections.hpp"
#include "state/credentials.hpp"
#include "state/file_safety.hpp"
#include "state/settings_defaults.hpp"
#include "state/state_file.hpp"

namespace quendari::app {
namespace {

using nlohmann::json;


// Each field's decoder: the value from JSON, or the decoder's detail text.
Result<std::string> text_field(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  return fail(state::invalid_type_detail(v, "a string"));
}

Result<bool> bool_field(const json& v) {
  if (v.is_boolean()) return v.get<bool>();
  return fail(state::invalid_type_detail(v, "a boolean"));
}

// The limit is tested at 64 bits, before the caller narrows the number: with a max of 255, 256 is
// refused instead of wrapping to 0. A fraction such as 1.5 fails as a wrong type, a negative or
// too large integer as a wrong value.
Result<std::uint64_t> unsigned_field(const json& v, std::uint64_t max, std::string_view name) {
  if (!v.is_number_integer()) return fail(state::invalid_type_detail(v, name));
  // The sign is read only from numbers held as signed; an unsigned value of 2^63 or more would
  // turn negative in an int64.
  if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) return fail(state::invalid_value_detail(v, name));
  const auto number = v.get<std::uint64_t>();
  if (number > max) return fail(state::invalid_value_detail(v, name));
  return number;
}

std::optional<std::string> real_path(const std::string& path) {
  // A NUL would cut the path short and resolve some other folder.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  // With a null buffer realpath allocates the result, so it must go back through free; it gives
  // null when the path does not exist.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

Result<state::Settings> settings_from_value(const json& value) {
  if (!value.is_object()) return fail(state::invalid_type_detail(value, "struct Settings"));
  state::Settings s = state::default_settings();
  for (const auto& [key, v] : value.items()) {
    // The lambdas below cannot return from this function, so they leave their failure here for the
    // test at the end of the loop.
    Status field = ok();
    auto text = [&](std::string& out) {
      auto r = text_field(v);
      if (r) out = std::move(*r); else field = fail(r.error());
    };
    auto boolean = [&](bool& out) {
      auto r = bool_field(v);
      if (r) out = *r; else field = fail(r.error());
    };
    if (key == "provider_url") text(s.provider_url);
    else if (key == "model") text(s.model);
    else if (key == "java_path") text(s.java_path);
    else if (key == "memory_mb") {
      auto r = unsigned_field(v, std::numeric_limits<std::uint32_t>::max(), "u32");
      if (r) s.memory_mb = static_cast<std::uint32_t>(*r); else field = fail(r.error());
    }
    else if (key == "player_name") text(s.player_name);
    else if (key == "microsoft_client_id") text(s.microsoft_client_id);
    else if (key == "minimize_on_launch") boolean(s.minimize_on_launch);
    else if (key == "launcher_behavior") text(s.launcher_behavior);
    else if (key == "automation_dir") text(s.automation_dir);
    else if (key == "api_interface") text(s.api_interface);
    else if (key == "backup_url") text(s.backup_url);
    else if (key == "relay_url") text(s.relay_url);
    else if (key == "download_threads") {
      auto r = unsigned_field(v, std::numeric_limits<std::uint8_t>::max(), "u8");
      if (r) s.download_threads = static_cast<std::uint8_t>(*r); else field = fail(r.error());
    }
    else if (key == "auto_language") boolean(s.auto_language);
    else if (key == "notifications") boolean(s.notifications);
    else if (key == "auto_safe_ai") boolean(s.auto_safe_ai);
    else if (key == "language") text(s.language);
    // nlohmann's plain json walks its keys in ascending order, so with several bad values the
    // first by name answers: download_threads before memory_mb, wherever they stood in the text.
    if (!field) return fail(field.error());
  }
  return s;
}

Result<std::string> resolve_automation_dir(const std::string& dir) {
  // Links are resolved before the tests, so a link to the root or to the home folder is refused
  // like the folder itself.
  auto resolved = real_path(dir);
  if (!resolved) return fail(kAutomationDirUnreadable);
  struct stat st {};
  if (stat(resolved->c_str(), &st) != 0) return fail(kAutomationDirUnreadable);
  if (!S_ISDIR(st.st_mode) || *resolved == "/") return fail(kAutomationDirRefused);
  // When the home folder cannot be found this test passes.
  if (auto home = platform::profile_folder()) {
    // Both sides are real paths, so a home reached through a link still compares equal. Folders
    // inside the home pass.
    if (auto home_resolved = real_path(home->string()); home_resolved && *home_resolved == *resolved)
      return fail(kAutomationDirRefused);
  }
  return state::display_path(*resolved);
}

Result<state::Settings> checked_settings(const state::AppState& state, state::Settings s) {
  // Overwritten without an error, whatever addresses the record carried.
  s.backup_url = build::backup_url;
  s.relay_url = build::relay_url;

  auto provider = assistant::normalize_api_url(s.provider_url);
  if (!provider) return fail(provider.error());
  s.provider_url = std::move(*provider);

  // Builds the AI client only to see that the interface can be used.
  if (auto client = assistant::build_ai_client(state, s.api_interface); !client) return fail(client.error());

  Q_TRY(platform::check_memory_mb(s.memory_mb));

  static constexpr std::array<std::string_view, 3> behaviors{"minimize", "minimize_restore", "unchanged"};
  // The match is exact, so "Minimize" is refused.
  if (std::find(behaviors.begin(), behaviors.end(), s.launcher_behavior) == behaviors.end())
    return fail("请选择有效的启动器行为");
  // Derived from the behaviour, so the value sent along is lost: "unchanged" gives false, the
  // other two give true.
  s.minimize_on_launch = s.launcher_behavior != "unchanged";

  static constexpr std::array<std::string_view, 4> languages{"auto", "zh-CN", "en", "ru"};
  if (std::find(languages.begin(), languages.end(), s.language) == languages.end())
    return fail("请选择支持的界面语言。");

  // The decoder lets 0 to 255 through; this narrows it to the usable range.
  if (s.download_threads < 1 || s.download_threads > 32) return fail("并行下载数应在 1–32 之间");

  // Checked although save_state keeps the stored name.
  if (!state::is_plain_player_name(s.player_name)) return fail("本地玩家名须为 3–16 位字母、数字或下划线。");

  // The length counts bytes before trimming, so one letter and 120 blanks (121 bytes) fail. The
  // name is stored with its blanks, as the trimmed copy serves only this test.
  if (s.model.size() > 120 || trim_unicode_whitespace(s.model).empty()) return fail("请填写模型 ID。");

  // An empty path skips the folder checks and is stored empty.
  if (!s.automation_dir.empty()) {
    auto resolved = resolve_automation_dir(s.automation_dir);
    if (!resolved) return fail(resolved.error());
    s.automation_dir = std::move(*resolved);
  }
  return s;
}

Status save_settings(state::AppState& state, state::Settings settings, const std::optional<std::string>& key) {
  auto checked = checked_settings(state, std::move(settings));
  if (!checked) return fail(checked.error());
  if (key) {
    const auto trimmed = trim_unicode_whitespace(*key);
    // A key of blanks counts as none given. When the store refuses the key, Q_TRY returns here and
    // the settings stay unsaved.
    if (!trimmed.empty()) Q_TRY(state::write_credential(state::provider_key_entry, trimmed));
  }
  return state::save_state(state, std::move(*checked));
}

Result<nlohmann::ordered_json> save_settings_command(state::AppContext& ctx, const json& args) {
  auto settings = settings_from_value(args.at("settings"));
  if (!settings) return fail(state::invalid_args_text("settings", "save_settings", settings.error()));
  std::optional<std::string> key;
  // A key that is not a string, such as null, counts as not given and is no error, unlike a wrong
  // type inside the settings.
  if (auto it = args.find("key"); it != args.end() && it->is_string()) key = it->get<std::string>();
  Q_TRY(save_settings(*ctx.state, std::move(*settings), key));
  return nullptr;
}

}  // namespace quendari::app
