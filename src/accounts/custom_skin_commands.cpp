// The commands of the custom skin: show it, change its arm model, remove,
// import and export its image.
#include <cerrno>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "accounts/command_args.hpp"
#include "accounts/custom_skin.hpp"
#include "accounts/skin_commands.hpp"
#include "accounts/skin_file_io.hpp"
#include "accounts/skin_png_check.hpp"
#include "core/base64.hpp"
#include "core/system_error.hpp"
#include "state/file_safety.hpp"

namespace quendari::accounts {
namespace {
// What skin_export copies: our own checked images are far smaller.
constexpr std::size_t kExportLimit = 16 * 1024 * 1024;
}  // namespace

// Encodes whatever bytes it is given; it does not check that they are a PNG.
std::string png_data_url(std::string_view png) { return "data:image/png;base64," + base64_encode(png); }

// Has no failing path: an image that is absent or over the size limit becomes null, and the texts
// fall back to defaults.
Result<nlohmann::ordered_json> skin_profile(state::AppContext& ctx, const nlohmann::json&) {
  const auto& data_dir = ctx.state->data_dir;
  nlohmann::json profile = read_custom_skin_profile(data_dir);
  auto image = read_bounded_regular_file(custom_skin_image_path(data_dir), kMaxSkinBytes, {"", ""});
  nlohmann::ordered_json answer;
  answer["image"] = image ? nlohmann::ordered_json(png_data_url(*image)) : nlohmann::ordered_json(nullptr);
  // Covers a profile that is not an object, a missing key and a value that is not text, so the
  // answer's two texts are always strings.
  const auto text_of = [&](const char* key, const char* fallback) {
    if (profile.is_object()) {
      auto it = profile.find(key);
      if (it != profile.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string(fallback);
  };
  answer["model"] = text_of("model", "default");
  answer["source"] = text_of("source", "");
  return answer;
}

Result<nlohmann::ordered_json> skin_model(state::AppContext& ctx, const nlohmann::json& args) {
  const std::string model = text_arg(args, "model");
  // The match is exact, so "Slim" is refused, and this happens before the lock is taken or a file
  // is touched.
  if (model != "default" && model != "slim") return fail("请选择经典或纤细模型");
  auto& state = *ctx.state;
  // Held across the read and the write, so another command under the same lock cannot change the
  // profile in between and have its change overwritten.
  auto operation = state.operation_lock.lock();
  nlohmann::json profile = read_custom_skin_profile(state.data_dir);
  // An array, number or text in the file cannot carry a model: it gives way to
  // a fresh object rather than dropping the user's choice.
  if (!profile.is_object()) profile = nlohmann::json::object();
  // Sets one member and keeps the others, including ones this code does not know.
  profile["model"] = model;
  Q_TRY(state::write_file_atomically(custom_skin_profile_path(state.data_dir), profile.dump()));
  return nullptr;
}

Result<nlohmann::ordered_json> skin_reset(state::AppContext& ctx, const nlohmann::json&) {
  auto& state = *ctx.state;
  auto operation = state.operation_lock.lock();
  const auto image = custom_skin_image_path(state.data_dir);
  // Anything other than a regular file is left alone and still counts as success. ENOENT is
  // accepted because the image may vanish between the check and the unlink. The profile stays, so
  // the chosen model survives a reset.
  if (is_regular_entry(image) && ::unlink(image.c_str()) != 0 && errno != ENOENT) return fail(last_system_error());
  return nullptr;
}

Result<nlohmann::ordered_json> skin_import(state::AppContext& ctx, const nlohmann::json& args) {
  auto& state = *ctx.state;
  auto operation = state.operation_lock.lock();
  auto bytes = read_bounded_regular_file(text_arg(args, "path"), kMaxSkinBytes, {"", "请选择不超过 1 MB 的 PNG 文件"});
  if (!bytes) return fail(bytes.error());
  // An import always sets the model back to "default", even if "slim" was chosen before.
  Q_TRY(install_custom_skin(state, *bytes, "已上传到本机皮肤库", "default"));
  return nullptr;
}

Result<nlohmann::ordered_json> skin_export(state::AppContext& ctx, const nlohmann::json& args) {
  // Every read failure, not just a missing file, ends in the same message below. The bytes are
  // copied as stored, without another PNG check.
  auto bytes = read_bounded_regular_file(custom_skin_image_path(ctx.state->data_dir), kExportLimit, {"", ""});
  if (!bytes) return fail("还没有自定义皮肤");
  Q_TRY(state::write_file_atomically(text_arg(args, "path"), *bytes));
  return nullptr;
}

}  // namespace quendari::accounts
