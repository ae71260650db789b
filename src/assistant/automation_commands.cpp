/*
 * Implements the commands behind the automation and permission pages. Each returns a JSON value or
 * an error text for the user and ignores its arguments. Only the Java installation uses the
 * network and the operation lock; it checks that it is online before trying the lock.
 */
#include "assistant/automation_commands.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "assistant/data_folder_view.hpp"
#include "install/java_runtime.hpp"
#include "net/online_probe.hpp"
#include "state/app_http_client.hpp"
#include "state/file_safety.hpp"

namespace quendari::assistant {

Result<nlohmann::ordered_json> permission_status_command(state::AppContext&, const nlohmann::json&) {
  nlohmann::ordered_json answer = nlohmann::ordered_json::object();
  // The effective user id counts, so a process running with root's rights reports true whoever
  // started it.
  answer["elevated"] = ::geteuid() == 0;
  answer["full_disk_access"] = "not_applicable";
  answer["note"] = kPermissionNote;
  answer["platform"] = "linux";
  return answer;
}

Result<nlohmann::ordered_json> open_privacy_settings_command(state::AppContext&, const nlohmann::json&) {
  return fail(kPrivacySettingsMacOnly);
}

Result<nlohmann::ordered_json> automation_tree_command(state::AppContext& ctx, const nlohmann::json&) {
  // The listing already leaves out sensitive names and symbolic links, so nothing is filtered
  // here.
  auto listing = list_files(ctx.state->data_dir);
  if (!listing) return fail(listing.error());
  return nlohmann::ordered_json(*listing);
}

Result<nlohmann::ordered_json> install_java_command(state::AppContext& ctx, const nlohmann::json&) {
  auto& state = *ctx.state;
  auto client = state::app_http_client(state);
  if (!client || !net::probe_online(*client, state.timeouts.online_probe)) return fail(net::OFFLINE_MESSAGE);
  // A second preparation, or any other file-changing work, is refused at once.
  auto held = state.operation_lock.try_lock();
  // `held` lives until the function returns, so the lock covers the whole preparation and is
  // released on success and failure alike.
  if (!held) return fail(kInstallBusy);
  // Nobody can cancel this request: the flag is its own.
  auto java = install::ensure_java_runtime(state, 21, true, runtime::make_cancel_flag());
  if (!java) return fail(java.error());
  return nlohmann::ordered_json("Java 21 已准备：" + state::display_path(*java));
}

}  // namespace quendari::assistant
