/*
 * Answers the settings page with the Java runtimes as JSON, in the order the list has them, using
 * a cache shared by all calls in the application.
 */
#include "install/java_list_command.hpp"

#include <nlohmann/json.hpp>

#include "install/java_list.hpp"

namespace quendari::install {

Result<nlohmann::ordered_json> list_java_installations_command(state::AppContext& context, const nlohmann::json& args) {
  // The cache lives as long as the application; the first call registers it.
  context.app.manage(std::make_shared<JavaListCache>());
  const auto cache = context.app.state<JavaListCache>();
  const auto refresh = args.is_object() ? args.find("refresh") : args.end();
  // A missing refresh, or one that is not a boolean, such as 1 or "true", counts as false and
  // raises no error.
  const bool wants_refresh = args.is_object() && refresh != args.end() && refresh->is_boolean() && refresh->get<bool>();
  auto list = list_java_installations(*context.state, *cache, wants_refresh);
  if (!list) return fail(std::move(list.error()));
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const auto& installation : *list) {
    answer.push_back({{"path", installation.path}, {"major", installation.major}});
  }
  return answer;
}

}  // namespace quendari::install
