/*
 * Gathers the secret values the launcher holds and replaces them in text by the credential marker.
 * held_secrets reads the provider keys first, then the credential entry behind each account, and
 * sorts the resulting values by length. That list is then passed to the redact functions, which
 * decode the text, replace by value and finally apply the pattern masking from state. The masking
 * functions keep no state of their own, so a list taken before a token changes does not know the
 * new value.
 */
#include "assistant/ai_chat/held_secrets.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "accounts/account_list.hpp"
#include "assistant/ai_client.hpp"
#include "core/build_config.hpp"
#include "core/utf8.hpp"
#include "state/credentials.hpp"
#include "state/redaction.hpp"

namespace quendari::ai_chat {
namespace {

// The token members of the account entries: "microsoft-session" keeps
// access_token and refresh_token, "external-account-…" accessToken and
// clientToken.
constexpr std::array<std::string_view, 6> kTokenMembers = {"access_token", "refresh_token", "client_token",
                                                           "accessToken",  "refreshToken",  "clientToken"};

void add(std::vector<std::string>& out, std::string secret) {
  if (secret.empty()) return;
  // The list is searched linearly so that a token stored under two members or entries appears
  // once.
  if (std::find(out.begin(), out.end(), secret) == out.end()) out.push_back(std::move(secret));
}

void add_entry_tokens(std::vector<std::string>& out, std::string_view entry) {
  auto stored = state::read_credential(entry);
  // A failed read and an entry that does not exist both end here, and the caller simply gets no
  // tokens from it.
  if (!stored || !*stored) return;
  // With exceptions off, malformed text gives a discarded value. is_object() is false for that as
  // well as for arrays and plain strings, so all of them take the whole-entry path.
  auto value = nlohmann::json::parse(**stored, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) {
    // Not the expected document: the whole entry is the secret.
    add(out, **stored);
    return;
  }
  for (auto member : kTokenMembers) {
    auto it = value.find(member);
    if (it != value.end() && it->is_string()) add(out, it->get<std::string>());
  }
}

}  // namespace

std::vector<std::string> held_secrets(state::AppState& state) {
  std::vector<std::string> out;
  if (auto builtin = assistant::provider_api_key(build::builtin_ai_base_url)) add(out, *builtin);
  if (auto stored = state::read_credential(state::provider_key_entry); stored && *stored) add(out, **stored);

  // The Microsoft entry is listed up front, so it is read even when the config lock fails or no
  // account names it.
  std::vector<std::string> entries{std::string(state::microsoft_session_entry)};
  if (auto config = state.config.lock()) {
    for (const auto& account : (**config).accounts) {
      auto entry = accounts::credential_entry_of(account);
      if (!entry.empty() && std::find(entries.begin(), entries.end(), entry) == entries.end())
        entries.push_back(std::move(entry));
    }
  }
  for (const auto& entry : entries) add_entry_tokens(out, entry);

  // Longest first, so a secret that contains another is masked whole.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

std::string replace_secret_values(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const auto& secret : secrets) {
    // find() matches an empty string at every position and `from` would never advance, so the loop
    // below would not end.
    if (secret.empty()) continue;
    std::string replaced;
    replaced.reserve(out.size());
    std::size_t from = 0;
    // For the secret "ab" in "xabyab" the matches are at 1 and 4, `from` moves to 3 and then 6,
    // and the result is "x", marker, "y", marker.
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, from)) {
      replaced.append(out, from, at - from);
      replaced.append(state::redaction_marker);
      from = at + secret.size();
    }
    replaced.append(out, from);
    out = std::move(replaced);
  }
  return out;
}

std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  // Replacing by value comes before redact_credentials, whose cut could otherwise leave part of a
  // secret that no longer matches its full value.
  return state::redact_credentials(replace_secret_values(utf8_lossy(text), secrets));
}

std::string redact_secrets_uncut(std::string_view text, const std::vector<std::string>& secrets) {
  return state::mask_credentials(replace_secret_values(utf8_lossy(text), secrets));
}

}  // namespace quendari::ai_chat
