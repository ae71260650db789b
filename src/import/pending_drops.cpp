/*
 * Keeps dropped files under tokens in a table shared through the import runtime, locked for each
 * operation. Storing clears out expired records; looking one up only refuses them.
 */
#include "import/pending_drops.hpp"

namespace quendari::import {
namespace {

// A record exactly kDropMaxAgeSecs old is still valid.
bool expired(const DroppedFile& record, std::uint64_t now) { return drop_age(record, now) > kDropMaxAgeSecs; }

}  // namespace

std::uint64_t drop_age(const DroppedFile& record, std::uint64_t now) {
  // A creation time ahead of `now` counts as age 0, since the unsigned subtraction would wrap to a
  // huge age.
  return now > record.created_at ? now - record.created_at : 0;
}

Result<DroppedFile> get_pending_drop(ImportRuntime& runtime, std::string_view token, std::uint64_t now) {
  auto table = runtime.pending_drops.lock();
  if (!table) return fail(kPendingDropsUnavailable);
  auto found = (*table)->find(std::string(token));
  if (found == (*table)->end() || expired(found->second, now)) return fail(kDropExpired);
  return found->second;
}

Status store_pending_drop(ImportRuntime& runtime, std::string token, DroppedFile record, std::uint64_t now) {
  auto table = runtime.pending_drops.lock();
  if (!table) return fail(kPendingDropsUnavailable);
  // Expired records go first so that they do not count towards the limit.
  std::erase_if(**table, [now](const auto& entry) { return expired(entry.second, now); });
  if ((*table)->size() >= kMaxPendingDrops) return fail(kTooManyPendingDrops);
  (*table)->insert_or_assign(std::move(token), std::move(record));
  return ok();
}

Status discard_pending_drops(ImportRuntime& runtime, const std::vector<std::string>& tokens) {
  if (tokens.size() > kMaxDiscardTokens) return fail(kTooManyDiscards);
  auto table = runtime.pending_drops.lock();
  if (!table) return fail(kPendingDropsUnavailable);
  // Erasing an unknown token does nothing, so repeated discards succeed.
  for (const auto& token : tokens) (*table)->erase(token);
  return ok();
}

}  // namespace quendari::import
