/*
 * Answers the two quick Modrinth commands by turning JSON arguments into one search or one install
 * call. Both check that the state is ready, read their arguments, build an HTTP client and probe
 * the network, in that order, and the first failure is the answer. Only the install then takes the
 * operation lock.
 */
#include "content/quick_modrinth_commands.hpp"

#include <nlohmann/json.hpp>

#include "content/catalog_args.hpp"
#include "content/modrinth_install.hpp"
#include "content/modrinth_projects.hpp"
#include "state/app_http_client.hpp"
#include "net/online_probe.hpp"

namespace quendari::content {

namespace {

// The probe goes through the same client the command will use, with its own timeout taken from the
// state.
Status require_online(state::AppState& state, const net::Client& client) {
  if (!net::probe_online(client, state.timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  return ok();
}

}  // namespace

Result<nlohmann::ordered_json> modrinth_search_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready_state(ctx);
  if (!state) return fail(std::move(state.error()));
  auto query = text_argument(args, "modrinth_search", "query");
  if (!query) return fail(std::move(query.error()));
  auto kind = text_argument(args, "modrinth_search", "kind");
  if (!kind) return fail(std::move(kind.error()));
  // Arguments are read before this point, so a call with a missing one is answered without
  // touching the network.
  auto client = state::app_http_client(**state);
  if (!client) return fail(std::move(client.error()));
  Q_TRY(require_online(**state, *client));
  auto answer = modrinth_search_projects(*client, *query, *kind, kQuickSearchLimit);
  if (!answer) return fail(std::move(answer.error()));
  return nlohmann::ordered_json(std::move(*answer));
}

Result<nlohmann::ordered_json> modrinth_install_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto state = ready_state(ctx);
  if (!state) return fail(std::move(state.error()));
  constexpr std::string_view kCommand = "modrinth_install";
  auto id = text_argument(args, kCommand, "id");
  if (!id) return fail(std::move(id.error()));
  auto kind = text_argument(args, kCommand, "kind");
  if (!kind) return fail(std::move(kind.error()));
  auto query = text_argument(args, kCommand, "query");
  if (!query) return fail(std::move(query.error()));
  // The only argument that may be left out; it is handed on to the install as it was read.
  auto project = optional_text_argument(args, kCommand, "project");
  if (!project) return fail(std::move(project.error()));
  auto client = state::app_http_client(**state);
  if (!client) return fail(std::move(client.error()));
  // Offline is answered before waiting: nobody should queue behind a lock for
  // a refusal.
  Q_TRY(require_online(**state, *client));
  auto held = (*state)->operation_lock.lock();
  // Not a job: nothing can cancel this flag.
  auto installed = modrinth_install_project(**state, *id, *kind, *query, runtime::make_cancel_flag(), *project);
  // The lock covers the whole install and is given up before the outcome is looked at, so success
  // and failure both free it.
  held.release();
  if (!installed) return fail(std::move(installed.error()));
  return nlohmann::ordered_json(std::move(*installed));
}

}  // namespace quendari::content
