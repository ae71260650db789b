/*
 * Saves an instance's name, memory and companion flag in one commit, then runs the companion
 * install if the flag went from off to on. Name and memory are checked first, so bad input never
 * reaches the commit.
 */
#include "install/instance_settings.hpp"

#include "install/companion_mod.hpp"
#include "install/instance_name.hpp"
#include "platform/memory_status.hpp"
#include "state/state_commit.hpp"

namespace quendari::install {

Result<std::string> update_instance_settings(state::AppState& state, std::string_view id, std::string_view name,
                                             std::uint32_t memory_mb, std::optional<bool> auto_tolvaren_game) {
  Q_TRY(validate_instance_name(name));
  Q_TRY(platform::check_memory_mb(memory_mb));
  bool switched_on = false;
  Q_TRY(state::commit_state(state, [&](state::Database& db) -> Status {
    for (auto& instance : db.instances) {
      if (instance.id != id) continue;
      instance.name = std::string(trimmed_instance_name(name));
      instance.memory_mb = memory_mb;
      if (auto_tolvaren_game) {
        // Compared before the assignment below overwrites the old flag.
        switched_on = *auto_tolvaren_game && !instance.auto_tolvaren_game;
        instance.auto_tolvaren_game = *auto_tolvaren_game;
      }
      return ok();
    }
    return fail(kInstanceMissing);
  }));
  if (!switched_on) return std::string();
  auto report = install_companion_mod(state, id, runtime::make_cancel_flag());
  // The settings are already saved, so a failed install is reported as the text of a successful
  // result.
  if (!report) return "已开启自动安装，但本次安装未完成：" + report.error();
  return report;
}

}  // namespace quendari::install
