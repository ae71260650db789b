/*
 * Builds the JSON object for an update status; all seven keys are present in a fixed order, and an
 * unset version, total or error becomes null instead of being left out.
 */
#include "update/update_status.hpp"

#include <nlohmann/json.hpp>

namespace quendari::update {

nlohmann::ordered_json update_status_json(const UpdateStatus& status) {
  using nlohmann::ordered_json;
  return {{"phase", status.phase},
          {"version", status.version ? ordered_json(*status.version) : nullptr},
          {"silent_update", status.silent_update},
          {"ready", status.ready},
          {"received", status.received},
          {"total", status.total ? ordered_json(*status.total) : nullptr},
          {"error", status.error ? ordered_json(*status.error) : nullptr}};
}

}  // namespace quendari::update
