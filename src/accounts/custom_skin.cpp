/*
 * Stores and reads the single custom skin, an image with a small JSON profile beside it. Reading
 * is lenient, falling back to an empty profile and the "default" model, while installing stops at
 * the first step that fails.
 */
#include "accounts/custom_skin.hpp"

#include <nlohmann/json.hpp>

#include "accounts/auth_agent.hpp"
#include "accounts/skin_file_io.hpp"
#include "accounts/skin_png_check.hpp"
#include "state/file_safety.hpp"

namespace quendari::accounts {

namespace fs = std::filesystem;

namespace {
// The profile holds two short texts; anything larger is not one of ours.
constexpr std::size_t kProfileLimit = 1024 * 1024;
}  // namespace

fs::path custom_skin_image_path(const fs::path& data_dir) { return data_dir / "skins" / "player.png"; }
fs::path custom_skin_profile_path(const fs::path& data_dir) { return data_dir / "skins" / "profile.json"; }

nlohmann::json read_custom_skin_profile(const fs::path& data_dir) {
  auto text = read_bounded_regular_file(custom_skin_profile_path(data_dir), kProfileLimit, {"", ""});
  if (!text) return nlohmann::json::object();
  // With exceptions turned off, broken JSON comes back as a discarded value, which has to be
  // caught before use.
  auto value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) return nlohmann::json::object();
  return value;
}

std::string_view custom_skin_model(const nlohmann::json& profile) {
  if (profile.is_object()) {
    auto it = profile.find("model");
    if (it != profile.end() && it->is_string() && it->get_ref<const std::string&>() == "slim") return "slim";
  }
  return "default";
}

Status install_custom_skin(const state::AppState& state, std::string_view png, std::string_view source,
                           std::string_view model) {
  // The image check and the agent step come before the first write, so a failure in either leaves
  // the old skin in place. What gets written is the checker's result, not the bytes passed in.
  auto checked = check_skin_png(png);
  if (!checked) return fail(checked.error());
  Q_TRY(ensure_auth_agent(state, true));
  Q_TRY(state::write_file_atomically(custom_skin_image_path(state.data_dir), *checked));
  const nlohmann::json profile = {{"model", model}, {"source", source}};
  return state::write_file_atomically(custom_skin_profile_path(state.data_dir), profile.dump());
}

}  // namespace quendari::accounts
