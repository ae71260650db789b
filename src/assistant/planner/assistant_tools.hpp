/*
 * Describes the tools twice, as a list of names and as the JSON given to the AI, so a tool added
 * to one has to be added to the other. The adjacent literals join at compile time into one JSON
 * array: each object but the last ends with its own comma, and a missing one would show up only
 * when the text is parsed.
 */
#pragma once
// The five read-only tools the AI may call while it prepares a plan, as sent
// in every plan request (compact JSON, parsed before each request).
#include <array>
#include <string_view>

namespace quendari::planner {

// The names stand in the same order as the objects below and match their "name" fields letter for
// letter. The size is part of the type, so it changes with the list.
inline constexpr std::array<std::string_view, 5> kAssistantToolNames = {
    "list_files", "read_file", "search_modrinth", "minecraft_server_status", "instance_mod_diagnostics"};

// clang-format off
inline constexpr std::string_view ASSISTANT_TOOLS =
    "["
    R"json({"type":"function","function":{"name":"list_files","description":"列出应用数据根目录第一层文件名，不递归。","parameters":{"type":"object","properties":{},"additionalProperties":false}}},)json"
    R"json({"type":"function","function":{"name":"read_file","description":"读取工作目录内不超过32KB的UTF-8文本，禁止密钥或敏感文件。","parameters":{"type":"object","properties":{"path":{"type":"string"}},"required":["path"],"additionalProperties":false}}},)json"
    R"json({"type":"function","function":{"name":"search_modrinth","description":"在 Modrinth 搜索模组、光影或资源包。","parameters":{"type":"object","properties":{"query":{"type":"string"},"kind":{"type":"string","description":"mods、shaders 或 resources"}},"required":["query","kind"],"additionalProperties":false}}},)json"
    R"json({"type":"function","function":{"name":"minecraft_server_status","description":"只读查询 Minecraft Java 服务器状态：描述首行标题、完整描述、版本、在线人数、最大人数和服务端公开的玩家样本。无需代码或管理员权限。非默认端口须明确填写。","parameters":{"type":"object","properties":{"address":{"type":"string","description":"域名或IP，可带端口；IPv6端口使用[IPv6]:端口"}},"required":["address"],"additionalProperties":false}}},)json"
    R"json({"type":"function","function":{"name":"instance_mod_diagnostics","description":"只读诊断明确指定实例：版本、加载器、模组元数据、最新日志和崩溃报告（有截断且脱敏）。不能在实例不明确时调用。","parameters":{"type":"object","properties":{"instance_id":{"type":"string"}},"required":["instance_id"],"additionalProperties":false}}})json"
    "]";
// clang-format on

}  // namespace quendari::planner
