#include "accounts/microsoft_client_id.hpp"

#include <mutex>

#include "net/unicode_trim.hpp"

namespace quendari::accounts {
namespace {

std::mutex override_mutex;
std::optional<std::string> builtin_override;

std::string builtin_client_id() {
  std::lock_guard lock(override_mutex);
  if (builtin_override) return *builtin_override;
  return QUENDARI_MICROSOFT_CLIENT_ID;
}

}  // namespace

std::string effective_microsoft_client_id(const state::Settings& settings) {
  if (!net::trim_unicode_whitespace(settings.microsoft_client_id).empty()) return settings.microsoft_client_id;
  return builtin_client_id();
}

void set_builtin_microsoft_client_id_for_testing(std::optional<std::string> id) {
  std::lock_guard lock(override_mutex);
  builtin_override = std::move(id);
}

}  // namespace quendari::accounts
