#include "platform/file_drop.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"
#include "core/utf8.hpp"

namespace quendari::platform {
namespace {

std::vector<std::string_view> uri_lines(std::string_view list) {
  std::vector<std::string_view> uris;
  while (!list.empty()) {
    auto end = list.find('\n');
    auto line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    uris.push_back(line);
  }
  return uris;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of the path part; nothing for a bad escape, an escaped "/" (no
// file name holds one) or a NUL.
std::optional<std::string> percent_decode_path(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      out.push_back(encoded[i]);
      continue;
    }
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int hi = hex_value(encoded[i + 1]), lo = hex_value(encoded[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char byte = static_cast<char>(hi * 16 + lo);
    if (byte == '/') return std::nullopt;
    out.push_back(byte);
    i += 2;
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// A file: address of this machine (no host, or "localhost") as its path bytes.
std::optional<std::string> local_file_path(std::string_view uri) {
  if (!starts_with_ascii_nocase(uri, "file:")) return std::nullopt;
  auto rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && starts_with_ascii_nocase(host, "localhost"))) return std::nullopt;
    rest.remove_prefix(slash);
  }
  // A fragment is no part of a file name (a real "#" arrives escaped).
  if (!rest.starts_with('/') || rest.find('#') != std::string_view::npos) return std::nullopt;
  auto path = percent_decode_path(rest);
  if (!path || path->empty()) return std::nullopt;
  return path;
}

}  // namespace

Result<std::vector<std::string>> read_dropped_uri_list(std::string_view uri_list) {
  const auto uris = uri_lines(uri_list);
  if (uris.size() > kDropMaxFiles) return fail(kDropTooManyFiles);
  std::vector<std::string> paths;
  paths.reserve(uris.size());
  for (auto uri : uris) {
    auto path = local_file_path(uri);
    if (!path) return fail(kDropBadPath);
    // A Linux path is bytes: whether it is text at all is asked before its length.
    if (!is_valid_utf8(*path)) return fail(kDropUnreadableName);
    const auto units = utf16_length(*path);
    if (!units || *units < 1 || *units > kDropMaxPathUnits) return fail(kDropBadPath);
    paths.push_back(std::move(*path));
  }
  return paths;
}

void emit_drop_event(AppHandle& app, const Result<std::vector<std::string>>& outcome) {
  if (outcome) {
    nlohmann::ordered_json payload = {{"paths", *outcome}};
    (void)app.emit("files-dropped", payload);
  } else {
    (void)app.emit("file-drop-error", nlohmann::ordered_json(outcome.error()));
  }
}

void deliver_dropped_uri_list(AppHandle& app, std::string_view uri_list) {
  emit_drop_event(app, read_dropped_uri_list(uri_list));
}

}  // namespace quendari::platform
