/*
 * Turns a schematic file of an instance into parsed data, with a mesh on request, and keeps recent
 * results in memory. load_schematic checks the path, reads the bytes within the current limit and
 * hashes them; the hash is the key under which the cache looks for an earlier result, so an edited
 * file misses without any explicit invalidation. One mutex guards the entries and is held through
 * parsing and mesh building, so a second load of the same content waits and can then reuse the
 * first one's result.
 */
#include "schematics/schematic_loading.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include <fmt/format.h>

#include "core/digest_hex.hpp"
#include "core/system_error.hpp"
#include "formats/file_reading.hpp"
#include "schematics/schematic_files.hpp"

namespace quendari::schematics {

namespace {

std::string file_too_large(const PreviewLimits& limits) {
  return fmt::format("文件超过 {} MB，为控制内存占用不生成预览。", limits.input_bytes / 1'048'576);
}

Result<std::string> read_within_limit(const std::filesystem::path& path, const PreviewLimits& limits) {
  errno = 0;
  // Regular files only, never blocking: a FIFO named x.schem would otherwise
  // hang while this load holds the preview permit.
  auto file = formats::open_regular_file(path);
  if (!file) return fail(system_error_text(errno != 0 ? errno : EINVAL));
  if (file->size > limits.input_bytes) return fail(file_too_large(limits));
  // Reads one byte past the limit, so a file that grew after its size was taken is still caught by
  // the second test.
  auto bytes = formats::read_up_to(*file, 0, static_cast<std::size_t>(limits.input_bytes) + 1);
  if (!bytes) return bytes;
  if (bytes->size() > limits.input_bytes) return fail(file_too_large(limits));
  return bytes;
}

}  // namespace

// An approximate weight for the cache limit, without the mesh, which load_locked adds later. With
// 1,000 blocks, an empty thumbnail and two palette names of 15 characters it is 512 + 6,000 + 2 ×
// 47 = 6,606; a failed parse counts 512.
std::uint64_t estimate_parse_size(const ParseOutcome& outcome) {
  const auto* parsed = std::get_if<std::shared_ptr<const ParsedSchematic>>(&outcome);
  if (!parsed || !*parsed) return 512;
  std::uint64_t cost = 512 + 6 * static_cast<std::uint64_t>((*parsed)->blocks.size()) + (*parsed)->thumbnail.size();
  for (const auto& name : (*parsed)->palette) cost += name.size() + 32;
  return cost;
}

// Kind and volume limit are hashed with the bytes, so the same content gets a separate entry when
// either of them differs.
std::string schematic_content_signature(std::string_view bytes, std::string_view kind, const PreviewLimits& limits) {
  unsigned char volume[8];
  for (int i = 0; i < 8; ++i) volume[i] = static_cast<unsigned char>(limits.max_volume >> (8 * i) & 0xFF);
  // Streamed: the file may be 16 MiB and needs no second copy.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestUpdate(context.get(), kind.data(), kind.size()) != 1 ||
      EVP_DigestUpdate(context.get(), volume, sizeof volume) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    throw std::bad_alloc();
  }
  return hex_text(digest, length);
}

SchematicParseCache::SchematicParseCache(ParseFunction parse) : parse_(std::move(parse)) {}

std::size_t SchematicParseCache::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

Result<LoadedSchematic> SchematicParseCache::load(const std::string& signature, std::string_view bytes,
                                                  std::string_view kind, const MeshBuilder* builder) {
  std::lock_guard lock(mutex_);
  // Running out of memory in here ends this load only; the cache stays usable.
  try {
    return load_locked(signature, bytes, kind, builder);
  } catch (const std::bad_alloc&) {
    return fail("原理图缓存读取失败");
  }
}

// Needs `mutex_` held. A found entry is taken out of the list and goes to its end through
// put_back, which marks it as the latest used; a return that skipped put_back would lose the
// entry.
Result<LoadedSchematic> SchematicParseCache::load_locked(const std::string& signature, std::string_view bytes,
                                                         std::string_view kind, const MeshBuilder* builder) {
  Entry entry;
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.signature == signature; });
  if (found != entries_.end()) {
    entry = std::move(*found);
    entries_.erase(found);
  } else {
    entry.signature = signature;
    auto parsed = parse_(bytes, kind);
    if (parsed) {
      entry.outcome = std::make_shared<const ParsedSchematic>(std::move(*parsed));
    } else {
      entry.outcome = std::move(parsed.error());
    }
    entry.cost = estimate_parse_size(entry.outcome);
  }
  // A failed parse is cached as its message, so the same bytes fail again without being parsed.
  // The text is copied first because `message` points into the entry that is moved next.
  if (const auto* message = std::get_if<std::string>(&entry.outcome)) {
    std::string copy = *message;
    put_back(std::move(entry));
    return fail(std::move(copy));
  }
  auto parsed = std::get<std::shared_ptr<const ParsedSchematic>>(entry.outcome);
  if (builder && !entry.color_mesh) {
    auto mesh = (*builder)(*parsed);
    if (!mesh) {
      // The parse is kept although the mesh failed, and the mesh failure is not stored, so the
      // next load with a builder tries again.
      put_back(std::move(entry));
      return fail(std::move(mesh.error()));
    }
    entry.cost += mesh->size();
    entry.color_mesh = std::make_shared<const std::string>(std::move(*mesh));
  }
  // Shares ownership of the data, so it stays valid even when put_back drops the entry at once. A
  // caller without a builder gets no mesh even if one is cached.
  LoadedSchematic loaded{signature, parsed, builder ? entry.color_mesh : nullptr};
  put_back(std::move(entry));
  return loaded;
}

void SchematicParseCache::put_back(Entry entry) {
  entries_.push_back(std::move(entry));
  auto total = [this] {
    std::uint64_t sum = 0;
    for (const auto& e : entries_) sum += e.cost;
    return sum;
  };
  // Drops from the front, where the longest unused entry is. An entry that alone exceeds
  // kParseCacheBytes pushes out the others and then itself.
  while (entries_.size() > kParseCacheEntries || (!entries_.empty() && total() > kParseCacheBytes)) {
    entries_.pop_front();
  }
}

SchematicParseCache& schematic_parse_cache() {
  static SchematicParseCache cache(parse_schematic);
  return cache;
}

Result<LoadedSchematic> load_schematic(const std::filesystem::path& game_dir, std::string_view file_name,
                                       const MeshBuilder* builder, SchematicParseCache& cache) {
  auto path = check_schematic_path(game_dir, file_name);
  if (!path) return fail(std::move(path.error()));
  // Taken once, so the size check and the signature use the same limits.
  const PreviewLimits limits = current_preview_limits();
  auto bytes = read_within_limit(*path, limits);
  if (!bytes) return fail(std::move(bytes.error()));
  const std::string_view kind = schematic_kind(file_name).value_or("");
  return cache.load(schematic_content_signature(*bytes, kind, limits), *bytes, kind, builder);
}

}  // namespace quendari::schematics
