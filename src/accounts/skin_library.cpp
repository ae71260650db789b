/*
 * Keeps the skin library as one JSON record plus one PNG per skin. Loading reads the text, parses
 * its shape and then validates its contents; when no record exists, a library is built from the
 * older custom skin, if there is one, and saved at once. Adding a skin writes the image before the
 * record that names it. Nothing is cached or locked here: callers hold the SkinLibrary they
 * loaded, change it and save it whole, so they must keep others out between load and save.
 */
#include "accounts/skin_library.hpp"

#include <unistd.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"
#include "accounts/custom_skin.hpp"
#include "accounts/skin_file_io.hpp"
#include "accounts/skin_png_check.hpp"
#include "core/clock.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "state/file_safety.hpp"

namespace quendari::accounts {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kDamaged = "皮肤库记录损坏，原皮肤文件已保留。";
constexpr const char* kBadSkinName = "皮肤名称须为 1–40 个字，不能包含换行。";
constexpr std::size_t kMaxNameChars = 40;
constexpr std::size_t kMaxSourceChars = 120;

bool is_skin_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Code points of valid UTF-8 text (every JSON string and every name we check is).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence and its own payload bits; each following byte
    // adds six more. For 皮, bytes E7 9A AE: the lead selects length 3 and leaves 7, then 1A and 2E
    // are shifted in, giving U+76AE.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// Shape errors while reading the record; all become the one damaged-file text.
struct Malformed {};

const json& required_member(const json& object, const char* key) {
  if (!object.is_object()) throw Malformed{};
  auto it = object.find(key);
  if (it == object.end()) throw Malformed{};
  return *it;
}
std::string required_text(const json& object, const char* key) {
  const json& v = required_member(object, key);
  if (!v.is_string()) throw Malformed{};
  return v.get<std::string>();
}
std::uint64_t required_unsigned(const json& object, const char* key) {
  const json& v = required_member(object, key);
  // The parser stores integers without a minus sign as unsigned, so -1 and 1.0 are both refused
  // here instead of being converted.
  if (!v.is_number_unsigned()) throw Malformed{};
  return v.get<std::uint64_t>();
}

Result<SkinLibrary> parse_library(std::string_view text) {
  // With exceptions turned off, a syntax error yields a discarded value. Text after the closing
  // brace counts as one too.
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(kDamaged);
  SkinLibrary library;
  try {
    library.schema_version = required_unsigned(value, "schema_version");
    const json& skins = required_member(value, "skins");
    if (!skins.is_array()) throw Malformed{};
    for (const json& skin : skins) {
      library.skins.push_back({required_text(skin, "id"), required_text(skin, "name"), required_text(skin, "model"),
                               required_text(skin, "source"), required_unsigned(skin, "created_at")});
    }
    const json& assignments = required_member(value, "assignments");
    if (!assignments.is_object()) throw Malformed{};
    for (const auto& [account, skin] : assignments.items()) {
      if (!skin.is_string()) throw Malformed{};
      library.assignments[account] = skin.get<std::string>();
    }
  } catch (const Malformed&) {
    return fail(kDamaged);
  }
  return library;
}

// Checks the meaning of a record whose shape parse_library has accepted. The skins go first
// because they fill `seen`, against which the assignments are then tested. `seen` holds views into
// the library's own strings, so the library must not change during the check.
Status validate_library(const SkinLibrary& library) {
  if (library.schema_version != 1 || library.skins.size() > kSkinLibraryLimit) return fail("皮肤库版本或数量无效。");
  std::set<std::string_view> seen;
  for (const auto& skin : library.skins) {
    if (!is_skin_id(skin.id)) return fail("皮肤记录无效，请重新打开皮肤管理。");
    Q_TRY(check_skin_name(skin.name));
    Q_TRY(check_skin_model(skin.model));
    if (!seen.insert(skin.id).second) return fail("皮肤库包含重复记录。");
  }
  for (const auto& [account, skin] : library.assignments)
    if (!seen.contains(skin)) return fail("皮肤库包含失效的账号关联。");
  return ok();
}

// The first load makes the older custom skin the library's first entry and
// gives it to every offline account.
Status take_over_custom_skin(state::AppState& state, SkinLibrary& library) {
  const fs::path image = custom_skin_image_path(state.data_dir);
  // No custom skin is a normal case: the library then stays empty and no account is assigned.
  if (!entry_exists(image)) return ok();
  auto bytes = read_skin_file(image);
  if (!bytes) return fail(bytes.error());
  // The old image is only read, so it remains in place as the custom skin after the copy into the
  // library.
  const json profile = read_custom_skin_profile(state.data_dir);
  auto checked = check_skin_png(*bytes);
  if (!checked) return fail(checked.error());
  const std::string id = new_skin_id();
  Q_TRY(state::write_file_atomically(state.data_dir / "skins" / "library" / (id + ".png"), *checked));
  library.skins.push_back({id, "旧版皮肤", std::string(custom_skin_model(profile)), "从旧版本保留",
                           unix_secs_from(state.clock->now())});
  // Locked only now, after the file work, and just long enough to read the accounts. Accounts of
  // other kinds get no assignment.
  auto config = state.config.lock();
  if (!config) return fail("读取玩家账号失败");
  for (const auto& account : (**config).accounts)
    if (account.kind == kKindOffline) library.assignments[account.id] = id;
  return ok();
}

}  // namespace

// The pointer refers to an element of `skins` and is invalid once a skin is added or removed.
const LibrarySkin* SkinLibrary::find(std::string_view id) const {
  for (const auto& skin : skins)
    if (skin.id == id) return &skin;
  return nullptr;
}

fs::path skin_library_file(const fs::path& data_dir) { return data_dir / "skins" / "library.json"; }

// A UUID has 36 characters; without its 4 hyphens it has the 32 that is_skin_id demands.
std::string new_skin_id() {
  std::string id = new_uuid_v4();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return id;
}

Result<fs::path> library_skin_path(const state::AppState& state, std::string_view id) {
  // The id becomes a file name. Since only 0-9 and a-f pass, it cannot contain a slash or dots and
  // the path stays inside the library folder.
  if (!is_skin_id(id)) return fail("皮肤记录无效，请重新打开皮肤管理。");
  return state.data_dir / "skins" / "library" / (std::string(id) + ".png");
}

Result<std::string> read_skin_file(const fs::path& path) {
  return read_bounded_regular_file(path, kMaxSkinBytes, {"无法读取皮肤文件：", "请选择不超过 1 MB 的 PNG 皮肤文件。"});
}

Result<std::string> check_skin_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  // Must come before code_points, which takes its lengths from the lead bytes and relies on valid
  // UTF-8.
  if (!is_valid_utf8(trimmed)) return fail(kBadSkinName);
  const auto chars = code_points(trimmed);
  // The limit counts code points after trimming, not bytes: forty times 皮 is 120 bytes and still
  // fits. A name of nothing but whitespace is empty by now.
  if (chars.empty() || chars.size() > kMaxNameChars) return fail(kBadSkinName);
  for (char32_t c : chars)
    if (c < 32 || (c >= 127 && c <= 159)) return fail(kBadSkinName);
  return std::string(trimmed);
}

Result<std::string> check_skin_model(std::string_view model) {
  if (model != "default" && model != "slim") return fail("请选择经典或纤细模型。");
  return std::string(model);
}

Result<SkinLibrary> read_skin_library(const state::AppState& state) {
  auto text = read_skin_file(skin_library_file(state.data_dir));
  if (!text) return fail(text.error());
  auto library = parse_library(*text);
  if (!library) return library;
  Q_TRY(validate_library(*library));
  return library;
}

Result<SkinLibrary> load_skin_library(state::AppState& state) {
  // Any entry at the path, even a dangling link or a folder, goes to the reader and may fail
  // there. Only a path with nothing at it leads to a new library, so a damaged record is not
  // overwritten.
  if (entry_exists(skin_library_file(state.data_dir))) return read_skin_library(state);
  SkinLibrary library;
  Q_TRY(take_over_custom_skin(state, library));
  Q_TRY(save_skin_library(state.data_dir, library));
  return library;
}

Status save_skin_library(const fs::path& data_dir, const SkinLibrary& library) {
  nlohmann::ordered_json record;
  record["schema_version"] = library.schema_version;
  record["skins"] = nlohmann::ordered_json::array();
  for (const auto& skin : library.skins) {
    nlohmann::ordered_json entry;
    entry["id"] = skin.id;
    entry["name"] = skin.name;
    entry["model"] = skin.model;
    entry["source"] = skin.source;
    entry["created_at"] = skin.created_at;
    record["skins"].push_back(std::move(entry));
  }
  record["assignments"] = nlohmann::ordered_json::object();
  for (const auto& [account, skin] : library.assignments) record["assignments"][account] = skin;  // map: byte order
  // The record is replaced as a whole, so a failed write does not leave half of the new text in
  // its place.
  return state::write_file_atomically(skin_library_file(data_dir), record.dump());
}

Result<std::string> add_library_skin(const state::AppState& state, SkinLibrary& library, std::string_view png,
                                     std::string_view name, std::string_view source, std::string_view model) {
  // Tested before the name and the image, so a full library gives this answer whatever else is
  // wrong with the arguments.
  if (library.skins.size() >= kSkinLibraryLimit) return fail("最多保存 100 款皮肤，请先移除不再使用的皮肤。");
  auto trimmed = check_skin_name(name);
  if (!trimmed) return fail(trimmed.error());
  Q_TRY(check_skin_model(model));
  auto checked = check_skin_png(png);
  if (!checked) return fail(checked.error());

  const std::string id = new_skin_id();
  const fs::path image = state.data_dir / "skins" / "library" / (id + ".png");
  // The image is stored before its record. In the other order, a failure between the two writes
  // would leave a record without an image.
  Q_TRY(state::write_file_atomically(image, *checked));
  // dump() throws on invalid UTF-8, so bad bytes are replaced first. A source that is too long is
  // cut to 120 characters, whereas a name that is too long is refused.
  const std::string clean_source = utf8_lossy(source);
  library.skins.push_back({id, *trimmed, std::string(model), std::string(utf8_prefix(clean_source, kMaxSourceChars)),
                           unix_secs_from(state.clock->now())});
  // On failure both the appended skin and its image are undone, so the caller's library again
  // matches the record on disk.
  if (auto saved = save_skin_library(state.data_dir, library); !saved) {
    library.skins.pop_back();
    ::unlink(image.c_str());
    return fail(saved.error());
  }
  return id;
}

}  // namespace quendari::accounts
