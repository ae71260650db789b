/*
 * Builds in memory the licence, read-me and source-location texts that accompany the tool, leaving
 * the writing to the caller. Three of the four texts are fixed, and only the source list is filled
 * in from the two versions passed in.
 */
#include "multiplayer/tool_notices.hpp"

#include <fmt/format.h>

namespace quendari::multiplayer {

extern const std::string_view kAgplText;
extern const std::string_view kLgplText;

namespace {

constexpr const char* kReadme =
    "# Terracotta 陶瓦联机\n"
    "\n"
    "Terracotta 为 Minecraft: Java Edition 提供局域网世界的点对点联机：它在 EasyTier 网络库上建立虚拟网络，"
    "并通过本机的 HTTP 接口接受控制。\n"
    "\n"
    "正式版本发布在项目的代码托管页面（Releases）。\n"
    "\n"
    "许可：GNU Affero General Public License v3（见 LICENSE）。上游另有例外：仅运行 Terracotta 官方程序文件，"
    "或仅通过其进程间接口与之通信，并在显著位置注明 Terracotta 作者的程序，不因此受上述许可约束。\n"
    "\n"
    "Quendari 不修改此组件，只按已审核的固定版本下载、校验并作为独立进程运行。\n";

// {0} gets a "v" added in its tag and archive lines, while {1} is used as it comes. So 0.4.2 and
// v2.6.0 give "tag v0.4.2" and "tag v2.6.0".
constexpr const char* kSources =
    "Terracotta {0}\n"
    "  source tree: the project's repository, tag v{0}\n"
    "  source archive: the project's release page, v{0}, source code archive\n"
    "EasyTier {1}\n"
    "  source tree: the EasyTier repository, tag {1}\n"
    "  source archive: the EasyTier release page, {1}, source code archive\n"
    "Authors: the Terracotta authors and the EasyTier authors.\n"
    "The official Terracotta program files run as separate processes; Quendari talks to them only through their "
    "local HTTP interface.\n";

}  // namespace

std::vector<std::pair<std::string_view, std::string>> tool_notice_files(std::string_view version,
                                                                         std::string_view library_version) {
  // The names are views of string literals and stay valid for the whole run; the contents are
  // owned copies.
  return {{"LICENSE", std::string(kAgplText)},
          {"README.md", kReadme},
          {"EASYTIER-LICENSE", std::string(kLgplText)},
          {"SOURCES.txt", fmt::format(fmt::runtime(kSources), version, library_version)}};
}

}  // namespace quendari::multiplayer
