#pragma once
// The other ways update traffic may take when the compatible client fails:
// a client that ignores every proxy, and one bound to the preferred physical
// network adapter.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"
#include "platform/network_interfaces.hpp"

namespace quendari::update {

struct ConnectionCandidate {
  std::string label;
  net::Client client;
};

inline constexpr const char* kCompatibleLabel = "兼容连接";
inline constexpr const char* kDirectLabel = "直接连接";
inline constexpr const char* kAdapterLabel = "物理网卡连接";

bool is_physical_adapter(const platform::InterfaceEntry& entry);
// 0 for the preferred kinds (wireless, eth0, en0), else 1.
int adapter_preference(const platform::InterfaceEntry& entry);

// Where the candidates come from; tests replace the interface list and count
// how often each client is built.
struct CandidateSources {
  std::function<Result<std::vector<platform::InterfaceEntry>>()> interfaces = platform::list_network_interfaces;
  // Builds a proxy-free download client, bound to `local_address` when given.
  std::function<Result<net::Client>(const std::string& local_address)> build_client;
};

CandidateSources default_candidate_sources();

// The once-only cell of the direct client: built by the first caller, its
// failure remembered for the life of the process.
class DirectClientCell {
 public:
  Result<net::Client> get(const CandidateSources& sources);

 private:
  std::once_flag once_;
  std::optional<Result<net::Client>> outcome_;
};

// "直接连接" (from the cell) and "物理网卡连接" (built on each call), each only
// when it could be built.
std::vector<ConnectionCandidate> update_connection_candidates(DirectClientCell& cell, const CandidateSources& sources);
// The same with the process's cell and sources.
std::vector<ConnectionCandidate> update_connection_candidates();


}  // namespace quendari::update
