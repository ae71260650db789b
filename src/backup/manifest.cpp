/*
 * Writes a manifest as compact JSON and reads one back from a parsed JSON value. The writer emits
 * its keys in a fixed sequence of calls, so the order of those calls decides the bytes. The reader
 * looks members up by name through two small helpers that check the type before they store a
 * value. A member that is missing, of the wrong type or out of range ends the read with the same
 * error text, and no partly filled manifest is returned.
 */
#include "backup/manifest.hpp"

#include <limits>

#include <nlohmann/json.hpp>

#include "state/json_text_writer.hpp"

namespace quendari::backup {
namespace {

using state::JsonLayout;
using state::JsonTextWriter;

// 1.5, -1 and 1e3 are not sizes.
bool read_unsigned(const nlohmann::json& object, const char* name, std::uint64_t max, std::uint64_t& out) {
  auto it = object.find(name);
  // The JSON parser stores 7 as unsigned, -1 as signed and 1.5 or 1e3 as floating point, so this
  // one test sorts them out.
  if (it == object.end() || !it->is_number_unsigned()) return false;
  const auto value = it->get<std::uint64_t>();
  // With the 32-bit maximum, 4294967295 passes and 4294967296 fails; out keeps its old value on
  // failure.
  if (value > max) return false;
  out = value;
  return true;
}

bool read_text(const nlohmann::json& object, const char* name, std::string& out) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::string manifest_json(const Manifest& manifest) {
  JsonTextWriter w(JsonLayout::compact);
  w.begin_object();
  w.key("version");
  w.number(manifest.version);
  w.key("world");
  w.string(manifest.world);
  w.key("instance");
  w.string(manifest.instance);
  w.key("created");
  w.number(manifest.created);
  w.key("files");
  w.begin_list();
  // Records go out in vector order, so the same files in another order give different bytes.
  for (const auto& file : manifest.files) {
    w.begin_object();
    w.key("path");
    w.string(file.path);
    w.key("size");
    w.number(file.size);
    w.key("sha256");
    w.string(file.sha256);
    w.key("object");
    w.string(file.object);
    w.key("encrypted_size");
    w.number(file.encrypted_size);
    w.end_object();
  }
  w.end_list();
  w.key("skipped");
  w.number(manifest.skipped);
  w.end_object();
  return w.take();
}

Result<Manifest> manifest_from_json(const nlohmann::json& value) {
  constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
  if (!value.is_object()) return fail(kManifestFormatInvalid);
  Manifest manifest;
  std::uint64_t version = 0;
  if (!read_unsigned(value, "version", std::numeric_limits<std::uint32_t>::max(), version) ||
      !read_text(value, "world", manifest.world) || !read_text(value, "instance", manifest.instance) ||
      !read_unsigned(value, "created", u64_max, manifest.created) ||
      !read_unsigned(value, "skipped", u64_max, manifest.skipped)) {
    return fail(kManifestFormatInvalid);
  }
  // The range check above makes this narrowing lossless.
  manifest.version = static_cast<std::uint32_t>(version);
  auto files = value.find("files");
  // An empty list is a valid manifest; a missing one is not.
  if (files == value.end() || !files->is_array()) return fail(kManifestFormatInvalid);
  manifest.files.reserve(files->size());
  for (const auto& element : *files) {
    // One bad record rejects the whole manifest.
    if (!element.is_object()) return fail(kManifestFormatInvalid);
    FileRecord record;
    if (!read_text(element, "path", record.path) || !read_unsigned(element, "size", u64_max, record.size) ||
        !read_text(element, "sha256", record.sha256) || !read_text(element, "object", record.object) ||
        !read_unsigned(element, "encrypted_size", u64_max, record.encrypted_size)) {
      return fail(kManifestFormatInvalid);
    }
    manifest.files.push_back(std::move(record));
  }
  return manifest;
}

}  // namespace quendari::backup
