/*
 * Keeps secrets in a map under a mutex and answers as a secret store would. The three interface
 * calls first raise their counter and note the wait they were given, then fail if a failure text
 * is set, and only then touch the map. put and peek go straight to the map, so they work during a
 * set failure and leave the counters alone.
 */
#include "platform/memory_secret_store.hpp"

namespace quendari::platform {

SecretAnswer MemorySecretStore::get(const SecretEntry& entry, std::chrono::milliseconds wait) {
  ++gets;
  last_wait_ms = wait.count();
  std::lock_guard lock(mutex_);
  if (failure_) return {SecretOutcome::Unavailable, *failure_};
  // Only the user name is the key; nothing else in the entry tells items apart.
  auto it = items_.find(entry.user);
  if (it == items_.end()) return {SecretOutcome::Missing, {}};
  return {SecretOutcome::Found, it->second};
}

Status MemorySecretStore::store(const SecretEntry& entry, std::string_view secret, std::chrono::milliseconds wait) {
  ++stores;
  last_wait_ms = wait.count();
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  items_[entry.user] = std::string(secret);
  return ok();
}

SecretAnswer MemorySecretStore::remove(const SecretEntry& entry, std::chrono::milliseconds wait) {
  ++removes;
  last_wait_ms = wait.count();
  std::lock_guard lock(mutex_);
  if (failure_) return {SecretOutcome::Unavailable, *failure_};
  items_.erase(entry.user);
  // Missing is the success answer here, whether or not there was an item to erase.
  return {SecretOutcome::Missing, {}};
}

// Passing nullopt ends the failure; the items stored before it are still there.
void MemorySecretStore::set_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

void MemorySecretStore::put(const std::string& user, std::string secret) {
  std::lock_guard lock(mutex_);
  items_[user] = std::move(secret);
}

std::optional<std::string> MemorySecretStore::peek(const std::string& user) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(user);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quendari::platform
