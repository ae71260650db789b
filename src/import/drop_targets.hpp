#pragma once
// For a dropped JAR: every instance, and whether the JAR may go into it now.
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "state/app_state.hpp"

namespace quendari::import {

inline constexpr const char* kSaveAndQuitFirst = "请先保存并退出游戏";
inline constexpr const char* kNoModLoader = "此实例没有模组加载器";
inline constexpr const char* kLoaderMismatch = "加载器不匹配或版本信息不完整";

struct DropTarget {
  std::string id;
  std::string name;
  std::string loader;   // as the instance stores it
  std::string version;  // detected in its folder; the stored one when that fails
  bool compatible = false;
  std::string reason;   // empty when compatible
};

// In the state's order.
Result<std::vector<DropTarget>> rate_drop_targets(state::AppState& state, const std::vector<std::string>& loaders);

nlohmann::ordered_json drop_target_value(const DropTarget& target);

}  // namespace quendari::import
