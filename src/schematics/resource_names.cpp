/*
 * Splits a game resource name into namespace and path, checks both against a small lower-case
 * alphabet and length limits, and builds the asset path from them. Path segments that are empty,
 * "." or ".." are refused.
 */
#include "schematics/resource_names.hpp"

#include <fmt/format.h>

namespace quendari::schematics {

namespace {

constexpr const char* kBadName = "游戏模型资源名称无效。";

bool only(std::string_view text, std::string_view extra) {
  for (char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || extra.find(c) != std::string_view::npos)) return false;
  }
  return true;
}

}  // namespace

std::pair<std::string_view, std::string_view> split_resource_name(std::string_view name) {
  // Only the first colon splits: "a:b:c" gives the path "b:c", which the alphabet check then
  // refuses.
  const auto colon = name.find(':');
  if (colon == std::string_view::npos) return {"minecraft", name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

Result<std::string> check_resource_name(std::string_view name, std::string_view kind, std::string_view extension) {
  const auto [space, path] = split_resource_name(name);
  if (space.empty() || space.size() > 64 || !only(space, "_.-")) return fail(kBadName);
  if (path.empty() || path.size() > 220 || !only(path, "_./-")) return fail(kBadName);
  // The bound is <= so that a trailing slash is seen: for "a/" the second round starts at 2, finds
  // an empty segment and refuses it. After the last segment, start is size + 1 and the loop ends.
  for (std::size_t start = 0; start <= path.size();) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return fail(kBadName);
    start = end + 1;
  }
  return fmt::format("assets/{}/{}/{}.{}", space, kind, path, extension);
}

}  // namespace quendari::schematics
