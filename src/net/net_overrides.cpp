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

}  // namespace

NetOverrides net_overrides_from_env() {
  NetOverrides result;
#ifdef QUENDARI_TEST_HOOKS
  if (const char* map = std::getenv("QUENDARI_CONNECT_TO")) {
    std::string_view rest(map);
    while (!rest.empty()) {
      auto comma = rest.find(',');
      auto entry = rest.substr(0, comma);
      if (!entry.empty()) result.connect_to.emplace_back(entry);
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
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += *extra;
  return bundle;
}

}  // namespace quendari::net
