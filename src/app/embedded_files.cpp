/*
 * Finds embedded files by hashing the path to a single slot, unpacks them on request, and turns
 * request paths into stored ones. Nothing is cached: each call to content decompresses again,
 * while the views returned by paths and csp_sources point into the table's data.
 */
#include "app/embedded_files.hpp"

#include <brotli/decode.h>

namespace quendari::app {

const EmbeddedFile* EmbeddedFiles::find(std::string_view path) const {
  // An empty slot list would make the modulo below divide by zero.
  if (table_.slots.empty()) return nullptr;
  auto slot = table_.slots[path_hash(table_.seed, path) % table_.slots.size()];
  if (slot < 0) return nullptr;
  const auto& file = table_.files[static_cast<std::size_t>(slot)];
  // The hash sends unknown paths to some slot as well, so only comparing the stored path tells a
  // hit from a stranger.
  return file.path == path ? &file : nullptr;
}

std::optional<std::string> EmbeddedFiles::content(std::string_view path) const {
  const auto* file = find(path);
  if (!file) return std::nullopt;
  std::string out(file->size, '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes written; a count below
  // the recorded size is treated as a failure too.
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(file->compressed.size(), file->compressed.data(), &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file->size) return std::nullopt;
  return out;
}

std::vector<std::string_view> EmbeddedFiles::paths() const {
  std::vector<std::string_view> out;
  out.reserve(table_.files.size());
  for (const auto& file : table_.files) out.push_back(file.path);
  return out;
}

std::string_view EmbeddedFiles::csp_sources(std::string_view path) const {
  const auto* file = find(path);
  return file ? file->csp_sources : std::string_view{};
}

const EmbeddedFiles& interface_files() {
  // EmbeddedFiles keeps only a reference, so the table passed here must outlive it.
  static const EmbeddedFiles files(embedded_table());
  return files;
}

std::optional<std::string> resolve_interface_path(std::string_view request_path,
                                                  const std::function<bool(std::string_view)>& exists) {
  while (!request_path.empty() && request_path.front() == '/') request_path.remove_prefix(1);
  std::string base = request_path.empty() ? "index.html" : std::string(request_path);
  // The order is the priority: "/docs" tries "/docs", "/docs.html", "/docs/index.html" and then
  // "/index.html", so an unknown path ends at the main page.
  for (std::string candidate : {base, base + ".html", base + "/index.html", std::string("index.html")}) {
    candidate.insert(candidate.begin(), '/');
    if (exists(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace quendari::app
