#pragma once
// The AI service's base address as the user types it.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::assistant {

// Checks an AI service base address and returns it without trailing "/" and
// "/v1": an address without a scheme gains "https://", any other scheme is
// refused, and user information, a query or a fragment are refused. The text
// keeps its letter case as typed.
Result<std::string> normalize_api_url(std::string_view address);

}  // namespace quendari::assistant
