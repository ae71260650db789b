#pragma once
// The one gateway to the secret store. Every outcome is cached per entry name
// for the life of the process: the store is asked once per name, later reads
// come from memory, and an "unavailable" answer sticks until the launcher
// itself writes or removes that entry.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/guarded.hpp"
#include "core/result.hpp"
#include "platform/secret_store.hpp"

namespace quendari::state {

// Entry names in use.
inline constexpr std::string_view provider_key_entry = "provider-key";
inline constexpr std::string_view microsoft_session_entry = "microsoft-session";

// How long one store call may take. Calls from worker threads leave time for
// the user to answer an unlock prompt; a call that must answer at once on the
// main thread passes the short bound.
inline constexpr std::chrono::milliseconds credential_wait{120'000};
inline constexpr std::chrono::milliseconds credential_wait_at_once{2'000};

// A longer secret cannot be written (the store's limit, in UTF-16 code units).
inline constexpr std::size_t max_secret_utf16_units = 1280;

enum class CachedKind { Found, Missing, Unavailable };

struct CachedOutcome {
  CachedKind kind = CachedKind::Missing;
  std::string secret;  // Found only
};

struct CredentialCache {
  std::unordered_map<std::string, CachedOutcome> outcomes;
};

// The locked process-wide cache, or an error when its lock is poisoned.
Result<Guarded<CredentialCache>::Guard> credential_cache();

// The secret, nothing when the entry does not exist, or the error text.
Result<std::optional<std::string>> read_credential(std::string_view name,
                                                   std::chrono::milliseconds wait = credential_wait);
// The secret, or the error text (also when the entry does not exist).
Result<std::string> require_credential(std::string_view name, std::chrono::milliseconds wait = credential_wait);
Status write_credential(std::string_view name, std::string_view secret,
                        std::chrono::milliseconds wait = credential_wait);
// Whether a secret can be read; every failure counts as false.
bool credential_exists(std::string_view name, std::chrono::milliseconds wait = credential_wait);
// Removes the entry; records Missing, or Unavailable when the store refused.
Status delete_credential(std::string_view name, std::chrono::milliseconds wait = credential_wait);
// The store entry of a name (service "app.tolvaren.launcher", user = name).
Result<platform::SecretEntry> credential_entry(std::string_view name);

// Test seams: an empty, usable cache over the given store (null: the system
// store), and a cache whose lock reports itself poisoned.
void reset_credentials_for_testing(std::shared_ptr<platform::SecretStore> store);
void poison_credential_cache_for_testing();

}  // namespace quendari::state
