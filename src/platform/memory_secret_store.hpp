#pragma once
// A secret store held in memory, for tests: it counts the calls and can be
// told to fail like an unreachable or locked store.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/secret_store.hpp"

namespace quendari::platform {

class MemorySecretStore final : public SecretStore {
 public:
  SecretAnswer get(const SecretEntry& entry, std::chrono::milliseconds wait) override;
  Status store(const SecretEntry& entry, std::string_view secret, std::chrono::milliseconds wait) override;
  SecretAnswer remove(const SecretEntry& entry, std::chrono::milliseconds wait) override;

  // While set, every call fails with this text (as a store without D-Bus would).
  void set_failure(std::optional<std::string> text);
  // Puts an item in place without going through the launcher.
  void put(const std::string& user, std::string secret);
  std::optional<std::string> peek(const std::string& user) const;

  std::atomic<int> gets{0};
  std::atomic<int> stores{0};
  std::atomic<int> removes{0};
  // The bound the last call was given.
  std::atomic<std::chrono::milliseconds::rep> last_wait_ms{0};

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> items_;  // user name -> secret
  std::optional<std::string> failure_;
};

}  // namespace quendari::platform
