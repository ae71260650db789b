#pragma once
// What the update tests share: a fake update server with a signed package, a
// runtime wired to it, and the events the application saw.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/update_build_config.hpp"
#include "net/download_client.hpp"
#include "platform/headless_app.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/minisign_signer.hpp"
#include "update/update_check.hpp"
#include "update/update_records.hpp"
#include "update/update_runtime.hpp"

namespace quendari::update::testing {

inline constexpr const char* kPackagePath = "/packages/quendari-0.7.0.tar.gz";

inline std::string package_url() { return fmt::format("https://{}{}", build::update_host, kPackagePath); }

// A cache record of a release of `size` bytes.
inline CachedUpdate cached_record(std::string version = "0.7.0", std::uint64_t size = 4) {
  CachedUpdate r;
  r.version = std::move(version);
  r.url = "https://dl.example/q.tar.gz";
  r.signature = "sig";
  r.size = size;
  return r;
}

// No test here is about the wait for a silent server, and a sanitizer build on
// a busy machine can keep the fake's 128 MiB body quiet for longer than the
// clients' own 15 s.
inline net::ClientBuilder patient_download_client(const net::NetOverrides& overrides) {
  return net::download_client_builder().overrides(overrides).read_timeout(std::chrono::seconds(120));
}

// The compatible client and, when asked, a direct and an adapter candidate,
// all reaching the fake server.
inline void wire_network(UpdateServices& services, const fakes::FakeServer& server, int other_candidates) {
  auto overrides = server.overrides();
  services.compatible = [overrides]() -> Result<net::Client> { return patient_download_client(overrides).build(); };
  services.candidates = [overrides, other_candidates] {
    std::vector<ConnectionCandidate> list;
    const char* labels[] = {kDirectLabel, kAdapterLabel};
    for (int i = 0; i < other_candidates; ++i)
      list.push_back({labels[i], *patient_download_client(overrides).no_proxy(true).build()});
    return list;
  };
  services.feed_url = fmt::format("https://{}/tolvaren/software/up.php", build::update_host);
}

// A check of a newer release whose package the signer signed.
inline UpdateCheck signed_check(const fakes::MinisignSigner& signer, const std::string& package,
                                const std::string& version = "0.7.0", bool silent = false) {
  UpdateCheck check;
  check.current_version = "0.6.22";
  check.latest_version = version;
  check.available = true;
  check.silent_update = silent;
  check.download_url = package_url();
  check.signature = signer.signature_base64(package, "version:" + version);
  return check;
}

inline std::vector<nlohmann::ordered_json> events_named(platform::HeadlessApp& app, std::string_view name) {
  std::vector<nlohmann::ordered_json> out;
  for (auto& [event, payload] : app.events())
    if (event == name) out.push_back(payload);
  return out;
}

}  // namespace quendari::update::testing
