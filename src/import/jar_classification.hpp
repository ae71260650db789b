#pragma once
// What a dropped JAR is for, judged by which marker entries it holds; its
// content is never read or run.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quendari::import {

inline constexpr const char* kNotAPlainMod =
    "这是加载器安装器或游戏核心，不是普通模组。请使用创建实例功能安装对应加载器。";

struct JarLoaders {
  std::vector<std::string> loaders;  // "fabric", "quilt", "forge", "neoforge"; table order, no repeats
  bool unknown = false;              // no marker found
};

Result<JarLoaders> classify_dropped_jar(const std::filesystem::path& jar);

}  // namespace quendari::import
