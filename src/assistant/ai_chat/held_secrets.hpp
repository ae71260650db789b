#pragma once
// Every secret the launcher holds, and the masking of them in text that is
// about to leave the machine or be shown. Pattern masking alone misses forms
// such as "accessToken":"…"; masking by value does not.
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.hpp"

namespace quendari::ai_chat {

// The AI keys (the built-in one when this build has it, the stored
// "provider-key") and every account's access, refresh and client tokens from
// the credential store. Entries that cannot be read are left out; the list
// holds no empty text and is ordered longest first.
std::vector<std::string> held_secrets(state::AppState& state);

// Every occurrence of each secret (longest first) replaced by the credential
// marker; the other bytes are kept as they are.
std::string replace_secret_values(std::string_view text, const std::vector<std::string>& secrets);

// The text decoded lossily, every occurrence of each secret replaced by the
// credential marker, then passed through `redact_credentials`.
std::string redact_secrets(std::string_view text, const std::vector<std::string>& secrets);

// The same without `redact_credentials`' cut, for texts their reader already
// bounds (a file handed to the AI whole).
std::string redact_secrets_uncut(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace quendari::ai_chat
