/*
 * Finds an icon for each requested jar and answers it as a PNG data URL. The command checks its
 * arguments and resolves the instance, then `extract_jar_icons` opens one jar after another, lists
 * possible icon paths from the mod metadata and takes the first that passes the size and PNG
 * checks. A jar without a usable icon is left out of the answer, while a path or system error ends
 * the whole call.
 */
#include "content/jar_icons.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "content/mod_scan.hpp"
#include "core/base64.hpp"
#include "core/json_members.hpp"
#include "core/system_error.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "state/command_rejections.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::uint64_t kIconMetadataMaxBytes = 65'536;
// An inclusive limit on the unpacked image: 131072 bytes pass, 131073 do not.
constexpr std::uint64_t kIconMaxBytes = 131'072;
constexpr std::uint32_t kIconMaxSide = 1024;
constexpr std::string_view kJarPngSignature = "\x89PNG\r\n\x1a\n";

// Reads a metadata entry as text. One that is missing, too large, unreadable or not valid UTF-8
// counts as absent, so the other sources are still tried.
std::optional<std::string> metadata_text(const formats::JarEntryReader& jar, std::string_view entry) {
  auto size = jar.entry_size(entry);
  if (!size || *size > kIconMetadataMaxBytes) return std::nullopt;
  auto text = jar.read_entry(entry, kIconMetadataMaxBytes);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// A JSON `icon`: a path, or an object of sizes of which "64", then "128", counts.
std::optional<std::string> icon_path(const json* icon) {
  if (!icon) return std::nullopt;
  if (icon->is_string()) return icon->get<std::string>();
  if (!icon->is_object()) return std::nullopt;
  // The order is the preference: with both sizes present, "64" wins. A value that is not a string
  // falls through to the next size.
  for (const char* size : {"64", "128"}) {
    auto it = icon->find(size);
    if (it != icon->end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// Reads four bytes, most significant first: 00 00 04 00 gives 1024. The caller must make sure that
// offset + 4 lies within `bytes`.
std::uint32_t icon_u32_be(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and would
  // set the upper bits.
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

std::string_view strip_ini_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Lists paths in the order to try them; whether an entry exists is left to the caller. The
// metadata files are read from Fabric to NeoForge.
std::vector<std::string> jar_icon_candidates(const formats::JarEntryReader& jar) {
  std::vector<std::string> candidates{"icon.png", "logo.png", "assets/icon.png"};
  // Each find goes to the front, so the last one is tried first. With "a.png" from fabric.mod.json
  // and "b.png" from mods.toml, the order is b.png, a.png, then the three fixed names.
  auto found = [&](std::string path) { candidates.insert(candidates.begin(), std::move(path)); };
  if (auto text = metadata_text(jar, "fabric.mod.json")) {
    // With exceptions off, broken JSON gives a discarded value instead of throwing, and the jar's
    // other sources still count.
    json root = json::parse(*text, nullptr, false);
    if (auto path = icon_path(json_member(root, "icon"))) found(std::move(*path));
  }
  if (auto text = metadata_text(jar, "quilt.mod.json")) {
    json root = json::parse(*text, nullptr, false);
    const json* loader = json_member(root, "quilt_loader");
    const json* metadata = loader ? json_member(*loader, "metadata") : nullptr;
    if (auto path = icon_path(metadata ? json_member(*metadata, "icon") : nullptr)) found(std::move(*path));
  }
  for (std::string_view entry : {"META-INF/mods.toml", "META-INF/neoforge.mods.toml"}) {
    auto text = metadata_text(jar, entry);
    if (!text) continue;
    std::string_view rest = *text;
    // Goes line by line without a TOML parser, so a `logoFile` key counts under whatever table it
    // stands.
    while (!rest.empty()) {
      std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // The last line may lack a newline; emptying `rest` then ends the loop.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      if (trim_unicode_whitespace(line.substr(0, equals)) != "logoFile") continue;
      // Whitespace goes first, including the \r of a CRLF file, as it would otherwise hide the
      // closing quote: ` "logo.png"\r` becomes logo.png.
      found(std::string(strip_ini_quotes(trim_unicode_whitespace(line.substr(equals + 1)))));
    }
  }
  return candidates;
}

bool acceptable_icon_png(std::string_view bytes) {
  // A PNG starts with the 8-byte signature, then the length and type of the IHDR chunk at 8 and
  // 12, the width at 16 and the height at 20. The 24 bytes asked for here are what the two reads
  // below need.
  if (bytes.size() < 24 || !bytes.starts_with(kJarPngSignature)) return false;
  std::uint32_t width = icon_u32_be(bytes, 16);
  std::uint32_t height = icon_u32_be(bytes, 20);
  return width >= 1 && width <= kIconMaxSide && height >= 1 && height <= kIconMaxSide;
}

// Base64 turns 3 bytes into 4 characters, so an icon of 131072 bytes becomes 174764 characters
// plus the prefix.
std::string png_data_url(std::string_view bytes) { return "data:image/png;base64," + base64_encode(bytes); }

Result<std::vector<std::pair<std::string, std::string>>> extract_jar_icons(const fs::path& game_dir,
                                                                           const std::vector<std::string>& files) {
  std::vector<std::pair<std::string, std::string>> icons;
  for (const auto& file : files) {
    auto path = state::confine_relative_path(game_dir, fmt::format("mods/{}", file));
    if (!path) return fail(std::move(path.error()));
    struct stat own {};
    // lstat describes the entry itself, which lets the next check see a link. A file that no
    // longer exists fails the call here.
    if (::lstat(path->c_str(), &own) != 0) return fail(last_system_error());
    if (S_ISDIR(own.st_mode) || S_ISLNK(own.st_mode) || static_cast<std::uint64_t>(own.st_size) > kModMaxJarBytes) {
      continue;
    }
    // The entry can change after lstat: O_NOFOLLOW refuses a link put in its place, and O_NONBLOCK
    // keeps the open from waiting on a FIFO that has no writer.
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail(last_system_error());
    // Anything but a regular file (a FIFO, say) is passed over like a non-archive.
    auto jar = formats::JarEntryReader::open_descriptor(fd);
    ::close(fd);
    if (!jar) continue;
    for (const auto& candidate : jar_icon_candidates(*jar)) {
      // The stated size is checked before anything is unpacked. A candidate that is missing, too
      // large or no acceptable PNG gives way to the next one.
      auto size = jar->entry_size(candidate);
      if (!size || *size > kIconMaxBytes) continue;
      auto bytes = jar->read_entry(candidate, kIconMaxBytes);
      if (!bytes || !acceptable_icon_png(*bytes)) continue;
      icons.emplace_back(file, png_data_url(*bytes));
      // One icon per file: later candidates are not read once one has passed.
      break;
    }
  }
  return icons;
}

Result<nlohmann::ordered_json> instance_mod_icons_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail("启动器尚未完成启动，请稍后重试。");
  auto id = args.find("id");
  auto files = args.find("files");
  if (id == args.end()) return fail(state::missing_key_text("instance_mod_icons", "id"));
  if (files == args.end()) return fail(state::missing_key_text("instance_mod_icons", "files"));
  if (!id->is_string()) {
    return fail(state::invalid_args_text("id", "instance_mod_icons", state::invalid_type_detail(*id, "a string")));
  }
  std::vector<std::string> names;
  try {
    // Throws when `files` is no array or one of its elements is no string; both become the same
    // argument error.
    names = files->get<std::vector<std::string>>();
  } catch (const std::exception&) {
    return fail(state::invalid_args_text("files", "instance_mod_icons", state::invalid_type_detail(*files, "a sequence")));
  }
  // Checked before the instance is looked up and before any jar is opened.
  if (names.size() > kMaxIconFiles) return fail("一次最多读取 24 个图标。");
  auto instance = state::instance_by_id(*ctx.state, id->get<std::string>());
  if (!instance) return fail(std::move(instance.error()));
  try {
    auto icons = extract_jar_icons(instance->game_dir, names);
    if (!icons) return fail(std::move(icons.error()));
    nlohmann::ordered_json answer = nlohmann::ordered_json::array();
    // The answer keeps the order of the request, but it can be shorter, so the caller has to match
    // by "file" and not by position.
    for (auto& [file, image] : *icons) answer.push_back({{"file", std::move(file)}, {"image", std::move(image)}});
    return answer;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace quendari::content
