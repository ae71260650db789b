/*
 * Decides what a dropped path is from its file type, extension and contents, then hashes it and
 * stores a record under a fresh token. classify() checks the file and its name, then goes on to
 * the JAR, archive or link case, and each case fills in the same Classified value. inspect_drop()
 * adds the hash and the time, and builds the JSON answer before moving the record into the pending
 * store. A failed classification, target rating or hash returns before the store, so a refused
 * file leaves no record behind.
 */
#include "import/drop_inspection.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "import/drop_targets.hpp"
#include "import/dropped_file_hash.hpp"
#include "import/dropped_file_open.hpp"
#include "import/instance_zip_classification.hpp"
#include "import/jar_classification.hpp"
#include "import/pack_link.hpp"
#include "import/pack_manifest.hpp"
#include "import/pending_drops.hpp"
#include "install/loader_names.hpp"

namespace quendari::import {
namespace {

// The record is what gets stored for a later install; the description goes into the answer and is
// then dropped.
struct Classified {
  DroppedFile record;
  std::string description;
};

// The text after the last dot, lower-cased; none for a leading dot only.
std::string extension_of(const std::string& name) {
  // "a.b.JAR" gives "jar". A name ending in a dot gives an empty string, so it is refused as
  // unsupported, just like a name with no dot.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || !is_valid_utf8(name)) return {};
  std::string extension = name.substr(dot + 1);
  // Lower-cases ASCII letters alone, so the bytes of multi-byte UTF-8 characters stay as they are
  // and the locale plays no part.
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// The size is tested before the JAR is opened. Exactly 536,870,912 bytes passes, one byte more is
// refused.
Result<Classified> classify_jar(const std::filesystem::path& path, std::uint64_t size, Classified out) {
  if (size > kJarMaxBytes) return fail(kJarTooLarge);
  auto jar = classify_dropped_jar(path);
  if (!jar) return fail(jar.error());
  // The loaders and the unknown mark are what drop_install_jars later tests against the chosen
  // instance. An unrecognised JAR is therefore accepted here, but needs allowUnknown at install
  // time.
  out.record.kind = "jar";
  out.record.loaders = jar->loaders;
  out.record.unknown_jar = jar->unknown;
  out.description = jar->unknown ? "尚未识别出加载器。请确认这是 Minecraft 模组，再选择实例；不会运行这个 JAR。"
                                 : fmt::format("检测到 {} 模组，按加载器筛选实例；请同时核对模组支持的 Minecraft 版本。",
                                               fmt::join(jar->loaders, " / "));
  return out;
}

// The contents decide before the extension does: a .zip with a pack index becomes kind "mrpack",
// while a .mrpack without one is refused. Only a .zip without an index goes on to the game folder
// check.
Result<Classified> classify_archive(const std::filesystem::path& path, const std::string& extension, Classified out) {
  auto archive = formats::open_zip_archive(path);
  if (!archive) return fail(archive.error());
  auto index = read_mrpack_index(*archive);
  if (!index) return fail(index.error());
  // Two levels: a failed read was returned above, and an empty inner value means the archive
  // simply has no index.
  if (*index) {
    auto manifest = parse_mrpack_index(**index);
    if (!manifest) return fail(manifest.error());
    out.record.kind = "mrpack";
    // Replaces the file name that classify() put there with the name the pack gives itself.
    out.record.name = manifest->name;
    out.description = fmt::format("Minecraft {} · {} · {} 个客户端文件，自动下载并校验后创建独立实例。",
                                  manifest->game_version, install::loader_display_name(manifest->loader),
                                  manifest->files.size());
    return out;
  }
  if (extension == "mrpack") return fail("MRPACK 缺少根目录 modrinth.index.json。");
  Q_TRY(classify_instance_zip(*archive));
  out.record.kind = "zip";
  out.description = "将检查完整游戏目录并复制为独立实例，保留原压缩包。";
  return out;
}

Result<Classified> classify(const std::filesystem::path& path) {
  // lstat does not follow links, so a symbolic link fails the S_ISREG test below even when it
  // points to a regular file.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail("无法读取拖入的文件，请检查系统权限。");
  // Only regular files: a FIFO or socket would block the hash for ever.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kDropMaxBytes) return fail(kNotPlainFile);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string name = path.filename().string();
  const std::string extension = extension_of(name);
  // The name ends up in the JSON answer, and nlohmann's dump() throws by default on invalid UTF-8.
  if (name.empty() || !is_valid_utf8(name)) return fail("文件名无效");

  Classified out;
  out.record.source = path;
  out.record.name = name;
  if (extension == "jar") return classify_jar(path, size, std::move(out));
  if (extension == "mrpack" || extension == "zip") return classify_archive(path, extension, std::move(out));
  if (extension == "url" || extension == "webloc" || extension == "txt") {
    // The address is read again from the copy when the pack is installed.
    auto address = read_pack_link(path);
    if (!address) return fail(address.error());
    out.record.kind = "address";
    out.description = "将读取整合包链接并下载到启动器目录，然后自动安装。";
    return out;
  }
  return fail(kUnsupportedDrop);
}

}  // namespace

Result<nlohmann::ordered_json> inspect_drop(state::AppState& state, ImportRuntime& runtime, const std::string& path) {
  auto classified = classify(path);
  if (!classified) return fail(classified.error());
  auto& record = classified->record;
  std::string token = new_uuid_v4();
  std::vector<DropTarget> targets;
  // Only JARs are matched to existing instances; for packs and links the targets array in the
  // answer stays empty.
  if (record.kind == "jar") {
    auto rated = rate_drop_targets(state, record.loaders);
    if (!rated) return fail(rated.error());
    targets = std::move(*rated);
  }
  // Hashed after classification, so a refused file is not read through for nothing. The install
  // compares its source with this hash and reports a change if they differ.
  auto sha256 = hash_dropped_file(record.source);
  if (!sha256) return fail(sha256.error());
  record.sha256 = std::move(*sha256);
  const std::uint64_t now = unix_secs_from(state.clock->now());
  record.created_at = now;

  // Has to be built before the store call below, which moves both the token and the record away.
  nlohmann::ordered_json answer = {{"token", token},
                                   {"kind", record.kind},
                                   {"name", record.name},
                                   {"description", classified->description},
                                   {"unknown_jar", record.unknown_jar},
                                   {"targets", nlohmann::ordered_json::array()}};
  for (const auto& target : targets) answer["targets"].push_back(drop_target_value(target));
  Q_TRY(store_pending_drop(runtime, std::move(token), std::move(record), now));
  return answer;
}

}  // namespace quendari::import
