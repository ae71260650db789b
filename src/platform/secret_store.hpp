#pragma once
// The desktop's secret store, one item per entry. Linux: the Secret Service
// over D-Bus. There is deliberately no file fallback: without a reachable
// store every call answers Unavailable.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::platform {

// Where one secret lives: the service attribute, the entry name (stored as the
// item's user name) and the label the keyring manager shows.
struct SecretEntry {
  std::string service;
  std::string user;
  std::string label;
};

enum class SecretOutcome { Found, Missing, Unavailable };

struct SecretAnswer {
  SecretOutcome outcome = SecretOutcome::Unavailable;
  // Found: the secret. Unavailable: the store's own error text.
  std::string text;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Each call gives up after `wait` (the store may be waiting on an unlock prompt).
  virtual SecretAnswer get(const SecretEntry& entry, std::chrono::milliseconds wait) = 0;
  // Creates or replaces the item. The error is the store's own text.
  virtual Status store(const SecretEntry& entry, std::string_view secret, std::chrono::milliseconds wait) = 0;
  // Missing when the item was removed or never existed; Unavailable otherwise.
  virtual SecretAnswer remove(const SecretEntry& entry, std::chrono::milliseconds wait) = 0;
};

// Builds the entry for a name, or the store's text when the name cannot be an
// item attribute (it must be UTF-8 without NUL, as D-Bus strings are).
Result<SecretEntry> secret_entry(std::string_view service, std::string_view name);

// The Secret Service of the user's session (libsecret).
std::shared_ptr<SecretStore> system_secret_store();

}  // namespace quendari::platform
