/*
 * Implements the bridge commands: an instance id leads to a game folder, the bridge file there
 * leads to a loopback address, and the request goes to that address. The status command differs in
 * that it reports from the file and the table of running games without contacting the mod. The
 * file is read again for every command, so a new port is picked up without any cached state. The
 * first step that fails ends the command with its error.
 */
#include "multiplayer/bridge_commands.hpp"

#include <nlohmann/json.hpp>

#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "multiplayer/bridge_client.hpp"
#include "multiplayer/bridge_file.hpp"
#include "state/state_file.hpp"

namespace quendari::multiplayer {
namespace {

using nlohmann::ordered_json;

constexpr const char* kServerAddressInvalid = "服务器地址无效。";
constexpr const char* kServerNameInvalid = "服务器名称无效。";

// Whether valid UTF-8 text holds more than `limit` Unicode scalar values.
bool longer_than(std::string_view text, std::size_t limit) { return utf8_prefix(text, limit).size() < text.size(); }

// A missing id or one that is not text throws from the JSON library, whereas a failed instance
// lookup comes back as an error result.
Result<std::filesystem::path> game_dir_of(state::AppContext& ctx, const nlohmann::json& args) {
  auto instance = state::instance_by_id(*ctx.state, args.at("id").get<std::string>());
  if (!instance) return fail(instance.error());
  return std::filesystem::path(instance->game_dir);
}

// The path is appended as given to a base without a trailing slash, so it must start with one and
// carry its own query.
Result<std::string> bridge_url(state::AppContext& ctx, const nlohmann::json& args, std::string_view path) {
  auto dir = game_dir_of(ctx, args);
  if (!dir) return fail(dir.error());
  auto endpoint = bridge_endpoint(*dir);
  if (!endpoint) return fail(endpoint.error());
  return endpoint->base + std::string(path);
}

// Taking the path as a template argument gives every path its own function with the common command
// signature, ready for the binding table.
template <const char* Path>
Result<ordered_json> get_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto url = bridge_url(ctx, args, Path);
  if (!url) return fail(url.error());
  return bridge_get(*url, ctx.state->timeouts.bridge_get);
}

// Sends an empty JSON object as the body, under the POST time limit.
template <const char* Path>
Result<ordered_json> post_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto url = bridge_url(ctx, args, Path);
  if (!url) return fail(url.error());
  return bridge_request(*url, nlohmann::json::object(), ctx.state->timeouts.bridge_post);
}

// These are named arrays because a string literal cannot itself be a template argument.
constexpr char kHealthPath[] = "/v1/health";
constexpr char kStatePath[] = "/v1/state";
constexpr char kLanOpenPath[] = "/v1/lan/open";
constexpr char kLanClosePath[] = "/v1/lan/close";

Result<ordered_json> events_command(state::AppContext& ctx, const nlohmann::json& args) {
  // An absent or null cursor means 0; other values are read as unsigned 64-bit numbers, so the
  // full range passes unchanged.
  const std::uint64_t since = args.contains("since") && !args["since"].is_null() ? args["since"].get<std::uint64_t>() : 0;
  auto url = bridge_url(ctx, args, "/v1/events?since=" + std::to_string(since));
  if (!url) return fail(url.error());
  return bridge_get(*url, ctx.state->timeouts.bridge_get);
}

// The address and name are checked before the bridge file is read, so bad input is reported as
// such even when no game is running.
Result<ordered_json> add_server_command(state::AppContext& ctx, const nlohmann::json& args) {
  auto dir = game_dir_of(ctx, args);
  if (!dir) return fail(dir.error());
  const auto ip = std::string(trim_unicode_whitespace(args.at("ip").get<std::string>()));
  // The limit counts Unicode scalar values of the trimmed address, not bytes. The explicit length
  // 3 keeps the NUL in the set of refused characters; without it the set would end at the NUL.
  if (ip.empty() || longer_than(ip, 200) || ip.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
    return fail(kServerAddressInvalid);
  std::optional<std::string> name;
  if (args.contains("name") && !args["name"].is_null()) name = args["name"].get<std::string>();
  // The name is judged exactly as received, before any trimming.
  if (name && (longer_than(*name, 80) || contains_control_character(*name))) return fail(kServerNameInvalid);

  auto endpoint = bridge_endpoint(*dir);
  if (!endpoint) return fail(endpoint.error());
  nlohmann::json body = {{"ip", ip}};
  // A blank name is left out of the body; any other is sent with its outer spaces intact.
  if (name && !trim_unicode_whitespace(*name).empty()) body["name"] = *name;
  return bridge_request(endpoint->base + "/v1/servers/add", body, ctx.state->timeouts.bridge_post);
}

// A process table that cannot be locked counts as not running, so the status command still
// answers.
bool game_running(state::AppState& state, const std::string& id) {
  auto processes = state.processes.lock();
  return processes && (*processes)->contains(id);
}

// A bridge file that is missing or malformed is a normal answer here with ready set to false; a
// failed instance lookup is an error. Ready means that the file was parsed: the port and host
// rules of bridge_endpoint are not applied.
Result<ordered_json> status_command(state::AppContext& ctx, const nlohmann::json& args) {
  const auto id = args.at("id").get<std::string>();
  auto instance = state::instance_by_id(*ctx.state, id);
  if (!instance) return fail(instance.error());
  const bool running = game_running(*ctx.state, id);
  auto file = read_bridge_file(instance->game_dir);
  // Keys in ascending order, as every object the launcher assembles.
  ordered_json answer = ordered_json::object();
  if (!file) {
    answer["error"] =
        running ? "游戏已启动，等待模组写入 tolvaren-bridge.json" : "实例未运行或模组桥文件不存在";
    answer["port"] = nullptr;
    answer["ready"] = false;
    answer["running"] = running;
    return answer;
  }
  answer["host"] = file->host.value_or("127.0.0.1");
  answer["mod"] = file->mod.value_or("Tolvaren_game");
  // Both branches are wrapped so that the conditional has one type; an absent pid is reported as
  // null, not dropped.
  answer["pid"] = file->pid ? ordered_json(*file->pid) : ordered_json(nullptr);
  answer["port"] = file->port;
  answer["ready"] = true;
  answer["running"] = running;
  answer["version"] = file->version.value_or(1);
  return answer;
}

}  // namespace

std::vector<state::CommandBinding> bridge_command_bindings() {
  return {
      {"game_bridge_add_server", add_server_command},
      {"game_bridge_close_lan", post_command<kLanClosePath>},
      {"game_bridge_events", events_command},
      {"game_bridge_health", get_command<kHealthPath>},
      {"game_bridge_open_lan", post_command<kLanOpenPath>},
      {"game_bridge_state", get_command<kStatePath>},
      {"game_bridge_status", status_command},
  };
}

}  // namespace quendari::multiplayer
