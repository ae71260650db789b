// The actions that change or start one instance.
#include "assistant/planner/plan_run.hpp"

#include "content/modrinth_install.hpp"
#include "install/install_version.hpp"
#include "install/instance_archive.hpp"
#include "install/instance_settings.hpp"
#include "launch/start_and_watch.hpp"
#include "platform/desktop_open.hpp"
#include "state/state_file.hpp"

namespace quendari::planner {

// The guard in held keeps the operation lock until the function returns, so the whole install runs
// under it. A missing name or version goes on as empty text, and a missing loader means "vanilla".
ActionOutcome run_install_action(PlanRun& run, const assistant::Action& a) {
  auto held = wait_for_operation_lock(run);
  if (!held) return fail(held.error());
  install::InstallRequest request{a.name.value_or(""), a.version.value_or(""), a.loader.value_or("vanilla"),
                                  std::nullopt, run.job_id, true};
  auto instance = install::install_version(run.app, *run.state, request, run.cancel);
  if (!instance) return fail(instance.error());
  // Set only after the install succeeded, so a failed one leaves the run's earlier value alone.
  run.installed_instance = instance->id;
  return "已安装 " + instance->name;
}

// Like the install, it keeps the lock for the whole download, and missing fields are passed on as
// empty text.
ActionOutcome run_install_content_action(PlanRun& run, const assistant::Action& a, const std::string& instance) {
  auto held = wait_for_operation_lock(run);
  if (!held) return fail(held.error());
  return content::modrinth_install_project(*run.state, instance, a.content_kind.value_or(""), a.name.value_or(""),
                                           run.cancel, a.project);
}

ActionOutcome run_launch_action(PlanRun& run, const std::string& instance) {
  // The launch takes the operation lock itself.
  Q_TRY(launch::start_and_watch_game(run.app, run.state, instance));
  return std::string("游戏进程已启动");
}

// The settings call takes name and memory together, so the current memory is read first and handed
// back: renaming an instance with 4096 MB passes 4096 again.
ActionOutcome run_rename_action(PlanRun& run, const assistant::Action& a, const std::string& instance) {
  auto current = state::instance_by_id(*run.state, instance);
  if (!current) return fail(current.error());
  auto changed = install::update_instance_settings(*run.state, instance, a.name.value_or(""), current->memory_mb,
                                                   std::nullopt);
  if (!changed) return fail(changed.error());
  return std::string("实例已重命名");
}

// The reverse of the rename: the current name is handed back and only the memory differs. A
// missing amount goes on as 0.
ActionOutcome run_memory_action(PlanRun& run, const assistant::Action& a, const std::string& instance) {
  auto current = state::instance_by_id(*run.state, instance);
  if (!current) return fail(current.error());
  auto changed = install::update_instance_settings(*run.state, instance, current->name, a.memory_mb.value_or(0),
                                                   std::nullopt);
  if (!changed) return fail(changed.error());
  return std::string("实例内存已调整");
}

ActionOutcome run_archive_action(PlanRun& run, const std::string& instance) {
  Q_TRY(install::archive_instance(*run.state, instance));
  return std::string("已移出列表，游戏文件保留");
}

// The folder comes from the instance's record, so an unknown id ends with the lookup's error
// before anything is opened.
ActionOutcome run_open_folder_action(PlanRun& run, const std::string& instance) {
  auto current = state::instance_by_id(*run.state, instance);
  if (!current) return fail(current.error());
  Q_TRY(platform::reveal_in_explorer(current->game_dir));
  return std::string("已打开实例目录");
}

}  // namespace quendari::planner
