/*
 * Assembles the complete argument list that starts the game's Java. `build_java_command_line`
 * prepares the class path and natives path, fills the templates from them, picks the garbage
 * collector and then joins JVM options, main class and game arguments, in that order. Paths are
 * mapped over the finished list, and for Java 9 or later the list usually moves into an argument
 * file. The first failing step ends the build with its error. `CommandLineEnvironment` supplies
 * the Java probe, monitor, codeset and collector facts, so a caller can replace them.
 */
#include "launch/java_command_line.hpp"

#include <algorithm>
#include <climits>
#include <system_error>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "install/instance_version.hpp"
#include "install/java_probe.hpp"
#include "launch/argument_file.hpp"
#include "launch/java_major_memo.hpp"
#include "launch/argument_templates.hpp"
#include "launch/class_path.hpp"
#include "launch/java_agent_args.hpp"
#include "launch/server_address.hpp"
#include "launch/window_size.hpp"
#include "net/file_digest.hpp"
#include "platform/locale_codeset.hpp"
#include "state/app_state.hpp"
#include "state/file_safety.hpp"

namespace quendari::launch {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The pointer refers into `object` and is valid only as long as that JSON lives. A key holding
// JSON null still gives a non-null pointer, which is why callers check the type as well.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Stops at the first missing key or non-object on the way, so `logging.client` can be asked for
// without checking `logging` first.
const json* path_of(const json& root, std::initializer_list<const char*> keys) {
  const json* at = &root;
  for (const char* key : keys) {
    at = member(*at, key);
    if (!at) return nullptr;
  }
  return at;
}

ArgumentTemplates fill_templates(state::AppState& state, const CommandLineInputs& in, const std::string& class_path,
                                 const std::string& natives) {
  // When detection fails, the version recorded in the instance is used below. The class path and
  // natives path come in already mapped; the other paths are mapped later with the finished
  // arguments.
  auto version_name = install::detect_instance_game_version(state, in.instance);
  return {
      {"auth_player_name", in.auth_player_name},
      {"auth_uuid", in.auth_uuid},
      {"auth_access_token", in.auth_access_token},
      {"auth_session", in.auth_access_token},
      {"user_type", in.user_type},
      {"version_name", version_name ? *version_name : in.instance.version},
      {"version_type", in.options.signature.empty() ? "release" : in.options.signature},
      {"game_directory", in.instance.game_dir},
      {"assets_root", in.assets_dir.string()},
      {"game_assets", (in.assets_dir / "virtual" / "legacy").string()},
      {"assets_index_name", in.asset_index_id},
      {"natives_directory", natives},
      {"launcher_name", kLauncherName},
      {"launcher_version", kLauncherVersion},
      {"classpath", class_path},
      {"classpath_separator", ":"},
      {"library_directory", (in.store_root / "libraries").string()},
      {"user_properties", "{}"},
      {"clientid", in.microsoft_client_id},
      {"auth_xuid", "0"},
  };
}

bool starts_with_any(const std::vector<std::string>& args, std::string_view prefix) {
  for (const auto& arg : args)
    if (arg.starts_with(prefix)) return true;
  return false;
}

// Adds the class-path archive and the game JAR to every ignore list of the
// module loader, so neither is loaded as a module twice.
void complete_ignore_lists(std::vector<std::string>& args, const std::string& core_jar_id) {
  // With the ID `1.20.1`, `-DignoreList=a.jar` becomes
  // `-DignoreList=a.jar,classpath.jar,1.20.1.jar`. Running it again adds nothing.
  static constexpr std::string_view kPrefix = "-DignoreList=";
  // Compares whole items between commas, so `my-classpath.jar` does not count as `classpath.jar`.
  auto has_item = [](std::string_view list, std::string_view item) {
    std::size_t start = 0;
    while (true) {
      const auto end = list.find(',', start);
      if (list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == item) return true;
      if (end == std::string_view::npos) return false;
      start = end + 1;
    }
  };
  for (auto& arg : args) {
    if (!arg.starts_with(kPrefix)) continue;
    if (!has_item(std::string_view(arg).substr(kPrefix.size()), "classpath.jar")) arg += ",classpath.jar";
    const std::string core_jar = core_jar_id + ".jar";
    // The view is made anew because the append above may have moved the string's storage.
    if (!has_item(std::string_view(arg).substr(kPrefix.size()), core_jar)) arg += "," + core_jar;
  }
}

// Incomplete logging data or an absent configuration file only means that no argument is added. A
// file that exists must match its recorded SHA-1, otherwise the launch fails.
Status add_logging_argument(std::vector<std::string>& args, const CommandLineInputs& in) {
  const json* client = path_of(in.version, {"logging", "client"});
  if (!client) return ok();
  const json* argument = member(*client, "argument");
  const json* file = member(*client, "file");
  const json* id = file ? member(*file, "id") : nullptr;
  if (!argument || !argument->is_string() || !id || !id->is_string()) return ok();
  // The ID comes from the version JSON, so the path built from it is confined to the store root
  // before it is used.
  auto config = state::confine_relative_path(in.store_root, "assets/log_configs/" + id->get<std::string>());
  if (!config) return fail(config.error());
  std::error_code ec;
  if (!fs::exists(*config, ec)) return ok();
  const json* sha1 = member(*file, "sha1");
  if (!sha1 || !sha1->is_string()) return fail("官方日志配置缺少校验信息");
  auto actual = net::sha1_file_hex(*config);
  if (!actual) return fail(actual.error());
  if (*actual != sha1->get<std::string>()) return fail("官方日志配置校验失败，请联网补全此实例。");
  std::string text = argument->get<std::string>();
  const std::string path = config->string();
  // The search goes on behind the inserted path, so a path that itself contains `${path}` cannot
  // make the loop endless. 7 is the length of the placeholder.
  for (std::size_t at = text.find("${path}"); at != std::string::npos; at = text.find("${path}", at + path.size()))
    text.replace(at, 7, path);
  args.push_back(std::move(text));
  return ok();
}

// The name stands where Java expects the main class, so the character set keeps out anything it
// could read as an option: `-version` fails on its hyphen. Names with `/` or spaces fail too.
Result<std::string> main_class(const json& version) {
  const json* main = member(version, "mainClass");
  if (!main || !main->is_string()) return fail("版本缺少入口类");
  const std::string name = main->get<std::string>();
  const bool valid = !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_.$") == std::string::npos;
  if (!valid) return fail("版本入口类无效。");
  return name;
}

// Everything placed before the main class is read by Java, everything after it by the game. The
// main class is therefore added last here, and `add_game_arguments` must run afterwards.
Result<std::vector<std::string>> jvm_arguments(state::AppState& state, const CommandLineInputs& in,
                                               const ArgumentTemplates& templates,
                                               const std::string& class_path, const GcDecision& gc) {
  // A heap of 4096 gives `-Xmx4096M`.
  std::vector<std::string> args = {fmt::format("-Xmx{}M", in.heap_mb),      "-Xms256M",
                                   "-Dfile.encoding=UTF-8",                   "-Dsun.stdout.encoding=UTF-8",
                                   "-Dsun.stderr.encoding=UTF-8",             "-Dstdout.encoding=UTF-8",
                                   "-Dstderr.encoding=UTF-8"};
  auto agents = java_agent_args(state, in.options.agents);
  if (!agents) return fail(agents.error());
  args.insert(args.end(), agents->begin(), agents->end());
  if (!starts_with_any(args, "-Dtolvaren.bridge.port=")) args.emplace_back("-Dtolvaren.bridge.port=0");
  const json* libraries = member(in.version, "libraries");
  // The agent is deployed only when the window is to be maximised and the libraries contain GLFW;
  // failing to write it stops the launch.
  if (in.options.window_mode == "maximized" && libraries && uses_lwjgl_glfw(*libraries)) {
    auto agent = deploy_window_agent(state.data_dir);
    if (!agent) return fail(agent.error());
    args.push_back(std::move(*agent));
  }
  args.insert(args.end(), in.skin_service_args.begin(), in.skin_service_args.end());
  args.insert(args.end(), in.agent_args.begin(), in.agent_args.end());
  const json* jvm = path_of(in.version, {"arguments", "jvm"});
  // A version with its own JVM list must name the class path and natives directory in it through
  // the templates. A version without one gets both from the other branch.
  if (jvm && jvm->is_array()) {
    auto own = expand_version_arguments(*jvm, templates);
    args.insert(args.end(), own.begin(), own.end());
  } else {
    args.push_back(expand_templates("-Djava.library.path=${natives_directory}", templates));
    args.emplace_back("-cp");
    args.push_back(class_path);
  }
  // Has to follow the version's own arguments, because it only extends ignore lists already
  // present and never creates one.
  complete_ignore_lists(args, in.core_jar_id);
  Q_TRY(add_logging_argument(args, in));
  // Runs after the other JVM options were added, so the decision is applied to the whole set, but
  // before the main class, behind which an option would reach the game.
  apply_gc_decision(args, gc);
  auto main = main_class(in.version);
  if (!main) return fail(main.error());
  args.push_back(std::move(*main));
  return args;
}

Status add_game_arguments(std::vector<std::string>& args, const CommandLineInputs& in,
                          const CommandLineEnvironment& env, const ArgumentTemplates& templates) {
  // The argument list takes precedence; the single `minecraftArguments` string is used only
  // without it. It is split into pieces before the templates are filled, so a value with a space
  // stays one argument.
  const json* game = path_of(in.version, {"arguments", "game"});
  if (game && game->is_array()) {
    auto own = expand_version_arguments(*game, templates);
    args.insert(args.end(), own.begin(), own.end());
  } else if (const json* legacy = member(in.version, "minecraftArguments"); legacy && legacy->is_string()) {
    auto pieces = check_legacy_arguments(legacy->get<std::string>());
    if (!pieces) return fail(pieces.error());
    for (const auto& piece : *pieces) args.push_back(expand_templates(piece, templates));
  } else {
    return fail("版本缺少游戏参数");
  }

  if (in.options.auto_join) {
    auto server = parse_server_address(in.options.server_address);
    if (!server) return fail(server.error());
    // Searching the dumped text also finds the option inside nested conditional entries. A version
    // that never mentions it gets `--server` and `--port` instead.
    const std::string game_text = game ? game->dump() : "null";
    if (game_text.find("--quickPlayMultiplayer") != std::string::npos) {
      // A colon in the host marks an IPv6 address, which needs brackets to set it apart from the
      // port: `::1` and 25565 give `[::1]:25565`.
      const bool v6 = server->host.find(':') != std::string::npos;
      args.emplace_back("--quickPlayMultiplayer");
      args.push_back(v6 ? fmt::format("[{}]:{}", server->host, server->port)
                        : fmt::format("{}:{}", server->host, server->port));
    } else {
      args.insert(args.end(), {"--server", server->host, "--port", std::to_string(server->port)});
    }
  }

  if (in.options.window_mode == "fullscreen") {
    // The version's own arguments may already contain the flag, so it is added only once.
    if (std::find(args.begin(), args.end(), "--fullscreen") == args.end()) args.emplace_back("--fullscreen");
  } else if (in.options.window_mode == "maximized") {
    // Without a monitor callback the size is computed from no monitor at all, so width and height
    // are passed in either case.
    const WindowSize size = maximized_window_size(env.monitor ? env.monitor() : std::nullopt);
    args.insert(args.end(), {"--width", std::to_string(size.width), "--height", std::to_string(size.height)});
  }
  return ok();
}

}  // namespace

CommandLineEnvironment CommandLineEnvironment::current(state::AppState& state, platform::AppHandle& app) {
  // The limit is copied into the callback, but `app` is captured by reference and must outlive the
  // returned environment.
  const auto limit = state.timeouts.java_probe;
  return CommandLineEnvironment{
      [limit](const fs::path& java) {
        const auto major = memoized_java_major(java, limit);
        // A number too large for 32 bits becomes 0 instead of being cut to a plausible wrong
        // version. 0 also stands for a missing probe and rules out the argument file.
        return major > UINT32_MAX ? 0u : static_cast<std::uint32_t>(major);
      },
      [&app] { return main_window_monitor(app); },
      platform::launcher_locale_codeset(),
      GcEnvironment::current()};
}

// Gives exactly one result per argument, in the same order.
std::vector<std::string> map_argument_paths(const std::vector<PathMapping>& mappings,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> mapped;
  mapped.reserve(args.size());
  for (const auto& arg : args) mapped.push_back(normalize_java_path(mappings, arg));
  return mapped;
}

Result<JavaCommandLine> build_java_command_line(state::AppState& state, const CommandLineInputs& in,
                                                const CommandLineEnvironment& env) {
  // The mapped form of the game directory is what the class path and natives path are worked out
  // against; the directory itself is created further down under its unmapped name.
  const fs::path working_dir = normalize_java_path(in.mappings, in.instance.game_dir);
  auto class_path = build_class_path(state.data_dir, in.instance.id, map_argument_paths(in.mappings, in.class_path),
                                     working_dir);
  if (!class_path) return fail(class_path.error());
  // Both paths must be ready before the templates are filled, because `${natives_directory}` and
  // `${classpath}` take their values from them.
  auto natives = unsplittable_path(normalize_java_path(in.mappings, in.natives_dir.string()), working_dir);
  if (!natives) return fail(natives.error());
  const ArgumentTemplates templates = fill_templates(state, in, *class_path, *natives);

  JavaCommandLine line;
  // The version has to be known before the collector is chosen, and the collector before the JVM
  // arguments are built.
  line.java_major = env.java_major ? env.java_major(in.java_executable) : 0;
  line.gc = choose_garbage_collector(state, in.options.garbage_collector, in.java_executable, line.java_major, env.gc);

  auto jvm = jvm_arguments(state, in, templates, *class_path, line.gc);
  if (!jvm) return fail(jvm.error());
  std::vector<std::string> args = std::move(*jvm);
  Q_TRY(add_game_arguments(args, in, env, templates));

  // A placeholder without a template is still in the text here. Refusing it keeps the game from
  // receiving a literal `${...}` as a value.
  for (const auto& arg : args)
    if (arg.find("${") != std::string::npos) return fail("这个实例使用了暂不支持的启动变量。");

  std::error_code ec;
  fs::create_directories(in.instance.game_dir, ec);
  if (ec) return fail(system_error_text(ec.value()));

  // Done before the encoding check and the length estimate, so both see the arguments Java will
  // receive.
  args = map_argument_paths(in.mappings, args);
  // Java reads `@file` arguments from version 9 on; older or unknown versions get the list
  // directly.
  if (line.java_major >= 9) {
    auto bytes = check_argument_encoding(args, env.codeset);
    if (bytes) {
      const fs::path file = state.data_dir / "runtime" / in.instance.id / "launch.args";
      // The file holds the access token: only the player may read it.
      Q_TRY(state::write_private_file_atomically(file, *bytes));
      // The one `@` argument replaces the whole list, main class and game arguments included, so
      // the access token does not appear on the command line.
      args = {"@" + normalize_java_path(in.mappings, file.string())};
      line.argument_file = true;
    } else if (estimated_command_line_length(args) >= kDirectCommandLineLimit) {
      return fail(bytes.error());
    }
  }
  line.args = std::move(args);
  return line;
}

}  // namespace quendari::launch
