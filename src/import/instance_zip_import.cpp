/*
 * Narrows the scanned candidates to one instance, then turns that candidate into a listed one. The
 * choice drops versions that another ready version in the same root depends on, so a loader
 * version and its base count as one. The import finds its result by comparing the instance list
 * with the ids the caller gathered, so that set must be taken before the copy starts.
 */
#include "import/instance_zip_import.hpp"

#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "import/external_import.hpp"
#include "install/offline_scripts.hpp"
#include "install/version_resolve.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

Result<Candidate> import_instance_zip(const std::vector<Candidate>& candidates) {
  std::vector<std::string> reasons;
  for (const auto& c : candidates) {
    if (c.reason && reasons.size() < 3) reasons.push_back(*c.reason);
  }
  std::vector<const Candidate*> ready;
  for (const auto& c : candidates) {
    if (c.ready) ready.push_back(&c);
  }
  // A version another one inherits from, or lends its JAR to, is a base.
  std::set<std::pair<std::string, std::string>> bases;
  for (const Candidate* c : ready) {
    auto resolved = install::resolve_version_json(c->root, c->version);
    // A version that does not resolve names no base, but it stays in `ready` itself.
    if (!resolved) continue;
    if (auto parent = resolved->json.find("inheritsFrom"); parent != resolved->json.end() && parent->is_string()) {
      bases.emplace(c->root, parent->get<std::string>());
    }
    if (resolved->jar != c->version) bases.emplace(c->root, resolved->jar);
  }
  // With "pack" inheriting from "1.20.1", bases holds {root, "1.20.1"} and only "pack" remains.
  // The root is part of the key, so an equally named version under another root is kept.
  std::erase_if(ready, [&](const Candidate* c) { return bases.contains({c->root, c->version}); });
  if (ready.size() == 1) return *ready.front();
  // Reasons are given only when nothing was ready; two independent ready versions fall through to
  // the general message.
  if (ready.empty() && !reasons.empty()) {
    std::string joined;
    for (const auto& r : reasons) joined += (joined.empty() ? "" : "；") + r;
    return fail("整合包核心不完整：" + joined);
  }
  return fail(kNoSingleInstance);
}

Result<state::Instance> import_complete_instance(platform::AppHandle& app, const Candidate& candidate,
                                                 const runtime::CancelFlag& cancel, const std::string& job_id,
                                                 const std::unordered_set<std::string>& ids_before) {
  auto state = app.state<state::AppState>();
  if (!state) return fail("实例列表不可用");
  auto imported = import_external_copy(app, *state, {candidate}, ImportMode::copy, cancel, job_id);
  if (!imported) return fail(std::move(imported.error()));
  std::optional<state::Instance> added;
  {
    // The block gives the config lock back before the launch script is written with the same
    // state.
    auto config = state->config.lock();
    if (!config) return fail("实例列表不可用");
    for (const auto& instance : (*config)->instances) {
      if (!ids_before.contains(instance.id)) {
        added = instance;
        break;
      }
    }
  }
  if (!added) return fail("未找到新导入的实例");
  Q_TRY(install::write_offline_launch_script(*state, *added));
  return *added;
}

}  // namespace quendari::import
