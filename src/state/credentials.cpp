/*
 * Reads, writes and removes secrets through a process-wide cache in front of the secret store.
 * Reads, writes and deletes hold the cache lock across the store call, so two threads never ask
 * the store at the same time through them. A read goes to the store only when the name has no
 * cached outcome; writes and deletes go there themselves and record what later reads will see.
 * Failures come back as fixed user-facing texts, with detail added only when the entry cannot be
 * built.
 */
#include "state/credentials.hpp"

#include <mutex>

#include "core/product.hpp"
#include "core/utf8.hpp"

namespace quendari::state {
namespace {

constexpr const char* lock_failed_text = "凭据缓存锁定失败";
constexpr const char* open_failed_prefix = "无法打开系统凭据库：";
constexpr const char* unavailable_text =
    "无法访问系统凭据库。请解锁钥匙串并允许 Quendari 访问，然后重新打开启动器；已有密钥不会被替换。";
constexpr const char* missing_text = "系统凭据库中没有这项凭据。";
constexpr const char* write_failed_text = "保存系统凭据失败，请解锁系统凭据库并允许访问。";
constexpr const char* remove_failed_text = "无法从系统凭据库移除凭据。请检查系统授权。";

// The cache sits behind a pointer so that a reset can swap in a new one, lock included. The store
// stays null until it is first needed.
struct Registry {
  std::unique_ptr<Guarded<CredentialCache>> cache = std::make_unique<Guarded<CredentialCache>>();
  std::shared_ptr<platform::SecretStore> store;
};

Registry& registry() {
  static auto* r = new Registry();  // lives to the end of the process, as the cache must
  return *r;
}

// Opens the system store on first use. The callers hold the cache lock, which keeps two threads
// from both creating it.
platform::SecretStore& store() {
  auto& r = registry();
  if (!r.store) r.store = platform::system_secret_store();
  return *r.store;
}

// Missing and Unavailable stay apart because a read turns the first into an empty optional and the
// second into an error.
CachedOutcome outcome_of(platform::SecretAnswer answer) {
  switch (answer.outcome) {
    case platform::SecretOutcome::Found: return {CachedKind::Found, std::move(answer.text)};
    case platform::SecretOutcome::Missing: return {CachedKind::Missing, {}};
    case platform::SecretOutcome::Unavailable: break;
  }
  return {CachedKind::Unavailable, {}};
}

}  // namespace

Result<Guarded<CredentialCache>::Guard> credential_cache() {
  auto guard = registry().cache->lock();
  if (!guard) return fail(lock_failed_text);
  return guard;
}

Result<platform::SecretEntry> credential_entry(std::string_view name) {
  auto entry = platform::secret_entry(product::identifier, name);
  if (!entry) return fail(open_failed_prefix + entry.error());
  return entry;
}

Result<std::optional<std::string>> read_credential(std::string_view name, std::chrono::milliseconds wait) {
  auto cache = credential_cache();
  if (!cache) return fail(cache.error());
  // This reference is valid only while the guard in `cache` is alive.
  auto& outcomes = (*cache)->outcomes;
  auto cached = outcomes.find(std::string(name));
  if (cached == outcomes.end()) {
    auto entry = credential_entry(name);
    if (!entry) return fail(entry.error());  // nothing cached: the next read asks again
    // The answer is kept whatever it is, Unavailable included, so a refusing store is not asked
    // again on each read.
    cached = outcomes.insert_or_assign(std::string(name), outcome_of(store().get(*entry, wait))).first;
  }
  switch (cached->second.kind) {
    case CachedKind::Found: return std::optional<std::string>(cached->second.secret);
    case CachedKind::Missing: return std::optional<std::string>();
    case CachedKind::Unavailable: break;
  }
  return fail(unavailable_text);
}

Result<std::string> require_credential(std::string_view name, std::chrono::milliseconds wait) {
  auto secret = read_credential(name, wait);
  if (!secret) return fail(secret.error());
  if (!*secret) return fail(missing_text);
  // The inner star unwraps the Result, the outer one the optional. The move takes from the local
  // copy, not from the cache.
  return std::move(**secret);
}

Status write_credential(std::string_view name, std::string_view secret, std::chrono::milliseconds wait) {
  auto cache = credential_cache();
  if (!cache) return fail(cache.error());
  auto entry = credential_entry(name);
  if (!entry) return fail(entry.error());
  auto units = utf16_length(secret);
  // Text that is not valid UTF-8 has no length and is refused like a too long one, before the
  // store is called.
  if (!units || *units > max_secret_utf16_units) return fail(write_failed_text);
  // Returning before the cache is touched leaves the earlier outcome in place for readers.
  if (!store().store(*entry, secret, wait)) return fail(write_failed_text);
  (*cache)->outcomes.insert_or_assign(std::string(name), CachedOutcome{CachedKind::Found, std::string(secret)});
  return ok();
}

// A stored empty string counts as existing, since only the presence of a value is tested.
bool credential_exists(std::string_view name, std::chrono::milliseconds wait) {
  return require_credential(name, wait).has_value();
}

Status delete_credential(std::string_view name, std::chrono::milliseconds wait) {
  auto cache = credential_cache();
  if (!cache) return fail(cache.error());
  auto entry = credential_entry(name);
  if (!entry) return fail(entry.error());
  auto answer = store().remove(*entry, wait);
  // Missing counts as removed, so deleting an absent entry succeeds. A refusal is cached as
  // Unavailable, so later reads fail instead of handing out the old secret.
  const bool removed = answer.outcome != platform::SecretOutcome::Unavailable;
  (*cache)->outcomes.insert_or_assign(std::string(name),
                                      CachedOutcome{removed ? CachedKind::Missing : CachedKind::Unavailable, {}});
  if (!removed) return fail(remove_failed_text);
  return ok();
}

// Swaps the cache without taking its lock, so no guard may be alive and no other thread may be
// using credentials.
void reset_credentials_for_testing(std::shared_ptr<platform::SecretStore> store) {
  auto& r = registry();
  r.cache = std::make_unique<Guarded<CredentialCache>>();
  r.store = std::move(store);
}

void poison_credential_cache_for_testing() { registry().cache->mark_broken(); }

}  // namespace quendari::state
