/*
 * Holds one mutex-guarded set of overrides for the process, picks the target of a connection and
 * builds the PEM text to trust. The set is filled on first use, whether that use reads or replaces
 * it, and readers get copies, so a later replacement leaves sets already handed out unchanged.
 * connect_to_target works only on the entries passed in, splitting them with next_field and
 * reading ports with port_of.
 */
#include "net/net_overrides.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

namespace quendari::net {
namespace {

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

std::mutex& overrides_mutex() {
  static std::mutex m;
  return m;
}

// Call with overrides_mutex held: the language guards only the first initialisation, not later
// reads and assignments through the reference.
NetOverrides& overrides_slot() {
  static NetOverrides value = net_overrides_from_env();
  return value;
}

Result<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("无法读取证书文件 {}", path));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One field of a connect-to entry: text up to the next colon, or a bracketed
// IPv6 address (brackets removed).
std::optional<std::string_view> next_field(std::string_view& rest, bool last) {
  // Each success moves rest past the field and its colon, so calls chain left to right. After a
  // failure rest may be half consumed.
  std::string_view field;
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    field = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
  } else {
    // The last field takes all that is left, colons included: "a:1:b:2:3" ends in "2:3", which
    // port_of then refuses.
    auto colon = last ? rest.size() : rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    field = rest.substr(0, colon);
    rest.remove_prefix(colon);
  }
  if (!last) {
    if (!rest.starts_with(':')) return std::nullopt;
    rest.remove_prefix(1);
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  return field;
}

std::optional<std::uint16_t> port_of(std::string_view text) {
  std::uint32_t value = 0;
  // Five digits cap the value at 99999, so the sum cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<ConnectTarget> connect_to_target(const std::vector<std::string>& entries, std::string_view host,
                                               std::uint16_t port) {
  for (const auto& entry : entries) {
    std::string_view rest(entry);
    auto from_host = next_field(rest, false);
    auto from_port = from_host ? next_field(rest, false) : std::nullopt;
    auto to_host = from_port ? next_field(rest, false) : std::nullopt;
    auto to_port = to_host ? next_field(rest, true) : std::nullopt;
    if (!to_port) continue;  // malformed entries are skipped, as curl does
    if (!from_host->empty() && *from_host != host) continue;
    // An unreadable port gives nullopt, which equals no port, so the entry does not match.
    if (!from_port->empty() && port_of(*from_port) != port) continue;
    ConnectTarget target{to_host->empty() ? std::string(host) : std::string(*to_host), port};
    if (!to_port->empty()) {
      auto number = port_of(*to_port);
      // A bad target port drops this entry only; later ones may still match.
      if (!number) continue;
      target.port = *number;
    }
    return target;
  }
  return std::nullopt;
}

NetOverrides net_overrides_from_env() {
  NetOverrides result;
#ifdef QUENDARI_TEST_HOOKS
  if (const char* map = std::getenv("QUENDARI_CONNECT_TO")) {
    std::string_view rest(map);
    while (!rest.empty()) {
      auto comma = rest.find(',');
      auto entry = rest.substr(0, comma);
      if (!entry.empty()) result.connect_to.emplace_back(entry);
      // Must come before the step below: npos + 1 wraps to 0, which would remove nothing and loop
      // forever.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (const char* ca = std::getenv("QUENDARI_EXTRA_CA")) result.extra_ca_file = ca;
#endif
  return result;
}

NetOverrides process_net_overrides() {
  std::lock_guard lock(overrides_mutex());
  return overrides_slot();
}

void set_process_net_overrides(NetOverrides overrides) {
  std::lock_guard lock(overrides_mutex());
  overrides_slot() = std::move(overrides);
}

NetOverrides merge_net_overrides(const NetOverrides& primary, const NetOverrides& fallback) {
  NetOverrides merged = primary;
  // Appending keeps primary's entries ahead, and connect_to_target takes the first match.
  merged.connect_to.insert(merged.connect_to.end(), fallback.connect_to.begin(), fallback.connect_to.end());
  if (merged.extra_ca_file.empty()) merged.extra_ca_file = fallback.extra_ca_file;
  return merged;
}

Result<std::string> trusted_pem_bundle(const std::string& extra_ca_file) {
  auto extra = read_text(extra_ca_file);
  if (!extra) return extra;
  // A machine without the system bundle still trusts the extra certificate.
  auto system = read_text(kSystemBundle);
  std::string bundle = system ? *system : std::string();
  // Without this newline the last system certificate's END line and the extra's BEGIN line could
  // run together.
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += *extra;
  return bundle;
}

}  // namespace quendari::net
