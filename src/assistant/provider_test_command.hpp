#pragma once
// The settings page's check of the saved AI service configuration: lists the
// service's models and says whether the configured one is offered.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_context.hpp"

namespace quendari::assistant {

struct ProviderTestResult {
  std::vector<std::string> matches;  // offered ids of the built-in family, in the service's order
  bool model_available = false;      // the configured model is offered exactly
};

// The check itself, on the saved settings and the stored key.
Result<ProviderTestResult> provider_test(state::AppState& state);

// The model ids of a "/v1/models" answer: the text `id` of every object in
// `data`, in order; nothing when there is no such list.
std::vector<std::string> offered_model_ids(const nlohmann::json& body);

// provider_test: {"matches": [...], "model_available": bool}
Result<nlohmann::ordered_json> provider_test_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::assistant
