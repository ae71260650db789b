/*
 * Resolves a name or UUID to a skin through up to three requests: name to UUID, UUID to profile,
 * then the image itself. Text that already has the form of a UUID skips the first one. Inside the
 * profile the skin's address sits in a second JSON document, packed as base64 in a property. Each
 * step depends on the one before, and the first failure ends the lookup with its own user-facing
 * message.
 */
#include "accounts/skin_lookup.hpp"

#include <algorithm>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "accounts/player_name.hpp"
#include "accounts/skin_png_check.hpp"
#include "accounts/trusted_skin_fetch.hpp"
#include "core/ascii_case.hpp"
#include "core/base64.hpp"
#include "core/json_members.hpp"
#include "core/unicode_trim.hpp"
#include "net/trusted_skin_hosts.hpp"

namespace quendari::accounts {
namespace {

using nlohmann::json;

// Answers both a profile without a usable textures property and textures without a skin URL.
constexpr const char* kNoSkin = "这个角色尚未设置皮肤";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The UUID of text written as one (hyphens anywhere, any letter case), kept
// in its case without hyphens.
std::optional<std::string> uuid_form(std::string_view text) {
  // Empty text passes here and is turned down by the length test below.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c == '-' || is_hex_digit(c); })) return std::nullopt;
  std::string uuid;
  for (char c : text)
    if (c != '-') uuid += c;
  // "ab" is all hex digits but has only 2 of the 32, so the caller goes on to treat it as a name.
  if (uuid.size() != 32) return std::nullopt;
  return uuid;
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The name goes into the URL path unescaped, so the caller must have passed it through
// is_valid_player_name first.
Result<std::string> uuid_of_name(const state::AppState& state, const std::string& name) {
  auto answer = fetch_trusted_skin_url(
      state, "https://" + std::string(net::SKIN_PROFILE_HOST) + "/users/profiles/minecraft/" + name, kProfileAnswerLimit);
  if (!answer) return fail(answer.error());
  // With false as the third argument a syntax error gives a discarded value instead of an
  // exception.
  const json value = json::parse(*answer, nullptr, false);
  if (value.is_discarded()) return fail("角色信息无效");
  const json* id = json_member(value, "id");
  if (!id || !id->is_string()) return fail("没有找到这个角色");
  const std::string uuid = id->get<std::string>();
  // Stricter than uuid_form: hyphens are refused too, because this text goes straight into the
  // next URL.
  if (uuid.size() != 32 || !std::all_of(uuid.begin(), uuid.end(), is_hex_digit)) return fail("角色 UUID 无效");
  return uuid;
}

}  // namespace

Result<FetchedSkin> lookup_player_skin(const state::AppState& state, std::string_view input) {
  const std::string trimmed(trim_unicode_whitespace(input));
  std::string uuid;
  if (auto as_uuid = uuid_form(trimmed)) {
    uuid = *as_uuid;
  } else {
    if (!is_valid_player_name(trimmed)) return fail("请输入有效的角色名或 UUID");
    auto found = uuid_of_name(state, trimmed);
    if (!found) return fail(found.error());
    uuid = *found;
  }

  auto answer = fetch_trusted_skin_url(
      state, "https://" + std::string(net::SKIN_SESSION_HOST) + "/session/minecraft/profile/" + uuid, kProfileAnswerLimit);
  if (!answer) return fail(answer.error());
  const json profile = json::parse(*answer, nullptr, false);
  if (profile.is_discarded()) return fail("角色资料无效");
  const json* properties = json_member(profile, "properties");
  if (!properties || !properties->is_array()) return fail("此角色没有皮肤资料");
  const json* textures_value = nullptr;
  // The first property named "textures" decides; a later one is not looked at even if this one has
  // no string value.
  for (const json& property : *properties) {
    const json* name = json_member(property, "name");
    if (name && name->is_string() && name->get_ref<const std::string&>() == "textures") {
      textures_value = json_member(property, "value");
      break;
    }
  }
  if (!textures_value || !textures_value->is_string()) return fail(kNoSkin);
  auto decoded = base64_decode_canonical(textures_value->get_ref<const std::string&>());
  if (!decoded) return fail("皮肤资料编码错误");
  const json textures = json::parse(*decoded, nullptr, false);
  if (textures.is_discarded()) return fail("皮肤资料格式错误");

  const json* skin = nullptr;
  // These pointers point into `textures`, which must stay alive and unchanged until the model has
  // been read at the end.
  if (const json* all = json_member(textures, "textures")) skin = json_member(*all, "SKIN");
  const json* url = skin ? json_member(*skin, "url") : nullptr;
  if (!url || !url->is_string()) return fail(kNoSkin);

  // The services still name skins with plain http; they are fetched over https.
  const std::string texture_host(net::SKIN_TEXTURE_HOST);
  std::string skin_url = url->get<std::string>();
  replace_all(skin_url, "http://" + texture_host + "/", "https://" + texture_host + "/");
  auto parsed = boost::urls::parse_uri(skin_url);
  // The host is compared before the download, so a skin on another host costs no further request.
  // Only the URL's side is lowered, which needs SKIN_TEXTURE_HOST to be lower case.
  if (!parsed || !parsed->has_authority() || ascii_lower(parsed->encoded_host()) != texture_host)
    return fail("角色皮肤地址无效");
  auto png = fetch_trusted_skin_url(state, skin_url, kMaxSkinBytes);
  if (!png) return fail(png.error());

  const json* name = json_member(profile, "name");
  // Without a name in the profile the source shows what the user typed, trimmed.
  const std::string shown = name && name->is_string() ? name->get<std::string>() : trimmed;
  const json* metadata = json_member(*skin, "metadata");
  const json* model = metadata ? json_member(*metadata, "model") : nullptr;
  // The comparison is exact: "SLIM", a missing model or one that is not a string all give
  // "default".
  const bool slim = model && model->is_string() && model->get_ref<const std::string&>() == "slim";
  return FetchedSkin{std::move(*png), "来自角色 " + shown, slim ? "slim" : "default"};
}

}  // namespace quendari::accounts
