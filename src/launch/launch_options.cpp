/*
 * Keeps each instance's launch options in a JSON file of its own and checks the names of agent
 * JARs. Loading resolves the path, reads the file under a size limit and hands the text to the
 * strict parser; storing resolves the same path and replaces the file atomically. Reader errors
 * travel as exceptions only as far as parse_launch_options, which turns them into results. The
 * stored text and launch_options_json use the same keys in the same order, so a new field belongs
 * in both and in the parser.
 */
#include "launch/launch_options.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "state/app_state.hpp"
#include "state/file_safety.hpp"
#include "state/json_text_writer.hpp"
#include "state/state_file.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::launch {

namespace {

// Reads one object whose keys are all handled by `on_key`; any key given twice
// refuses the whole text, known or not.
template <class OnKey>
void read_object(state::StrictJsonReader& r, std::string_view what, OnKey&& on_key) {
  r.begin_object(what);
  // One set for each object, so two agents can both have a "name" while a repeat inside one agent
  // is refused.
  std::set<std::string> seen;
  while (auto key = r.next_key()) {
    if (!seen.insert(*key).second) r.fail_after_space(fmt::format("duplicate field `{}`", *key));
    r.read_colon();
    // on_key has to consume exactly one value, which is why the callers end with skip_value for
    // keys they don't know. Otherwise the next read would start in the wrong place.
    on_key(*key);
  }
  r.end_object();
}

// Keys that are absent leave the Agent's default values in place.
Agent read_agent(state::StrictJsonReader& r) {
  Agent agent;
  read_object(r, "struct Agent", [&](const std::string& key) {
    if (key == "name") agent.name = r.read_string();
    else if (key == "file") agent.file = r.read_string();
    else if (key == "enabled") agent.enabled = r.read_bool();
    else if (key == "args") agent.args = r.read_string();
    else r.skip_value();
  });
  return agent;
}

}  // namespace

std::string serialize_launch_options(const Options& o) {
  state::JsonTextWriter w;
  w.begin_object();
  w.key("signature");
  w.string(o.signature);
  w.key("window_mode");
  w.string(o.window_mode);
  w.key("auto_language");
  // Unset is written as null and read back as unset, which keeps it distinct from an explicit
  // false.
  if (o.auto_language) w.boolean(*o.auto_language);
  else w.null();
  w.key("agents");
  w.begin_list();
  for (const auto& a : o.agents) {
    w.begin_object();
    w.key("name");
    w.string(a.name);
    w.key("file");
    w.string(a.file);
    w.key("enabled");
    w.boolean(a.enabled);
    w.key("args");
    w.string(a.args);
    w.end_object();
  }
  w.end_list();
  w.key("auto_join");
  w.boolean(o.auto_join);
  w.key("server_address");
  w.string(o.server_address);
  w.key("java_path");
  w.string(o.java_path);
  w.key("garbage_collector");
  w.string(o.garbage_collector);
  w.end_object();
  return w.take();
}

Result<Options> parse_launch_options(std::string_view text) {
  try {
    state::StrictJsonReader r(text);
    Options o;
    read_object(r, "struct Options", [&](const std::string& key) {
      if (key == "signature") o.signature = r.read_string();
      else if (key == "window_mode") o.window_mode = r.read_string();
      else if (key == "auto_language") o.auto_language = r.read_null() ? std::nullopt : std::optional<bool>(r.read_bool());
      else if (key == "agents") {
        // A list in the text replaces whatever a default Options holds and is not added to it.
        o.agents.clear();
        r.begin_list("a sequence");
        while (r.next_element()) o.agents.push_back(read_agent(r));
        r.end_list();
      } else if (key == "auto_join") o.auto_join = r.read_bool();
      else if (key == "server_address") o.server_address = r.read_string();
      else if (key == "java_path") o.java_path = r.read_string();
      else if (key == "garbage_collector") o.garbage_collector = r.read_string();
      else r.skip_value();
    });
    r.finish();
    return o;
  } catch (const state::JsonReadError& e) {
    return fail(e.message);
  }
}

nlohmann::ordered_json launch_options_json(const Options& o) {
  nlohmann::ordered_json agents = nlohmann::ordered_json::array();
  for (const auto& a : o.agents) {
    nlohmann::ordered_json entry;
    entry["name"] = a.name;
    entry["file"] = a.file;
    entry["enabled"] = a.enabled;
    entry["args"] = a.args;
    agents.push_back(std::move(entry));
  }
  nlohmann::ordered_json out;
  out["signature"] = o.signature;
  out["window_mode"] = o.window_mode;
  // Both arms are spelled out as ordered_json because bool and nullptr have no common type.
  out["auto_language"] = o.auto_language ? nlohmann::ordered_json(*o.auto_language) : nlohmann::ordered_json(nullptr);
  out["agents"] = std::move(agents);
  out["auto_join"] = o.auto_join;
  out["server_address"] = o.server_address;
  out["java_path"] = o.java_path;
  out["garbage_collector"] = o.garbage_collector;
  return out;
}

Result<std::filesystem::path> launch_options_path(state::AppState& state, std::string_view instance_id) {
  // The id must belong to a known instance before it becomes part of a file name; an unknown one
  // fails here.
  Q_TRY(state::instance_by_id(state, instance_id));
  return state::confine_relative_path(state.data_dir, fmt::format("instance-options/{}.json", instance_id));
}

Result<Options> load_launch_options(state::AppState& state, std::string_view instance_id) {
  auto path = launch_options_path(state, instance_id);
  if (!path) return fail(path.error());
  // Only a file that is not there means "no options yet": any other failure
  // must not let a later save replace the stored agents with the defaults.
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // With O_NONBLOCK, opening a FIFO under this name returns at once and does not wait for a
  // writer.
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Options{};
    return fail(last_system_error());
  }
  // Closes the descriptor on each of the returns below, early or not.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(last_system_error());
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) return fail(system_error_text(EISDIR));
  if (st.st_size > static_cast<off_t>(kLaunchOptionsMaxBytes)) return fail(kLaunchOptionsTooLarge);
  // Read one byte past the limit so a file that grew since fstat is still caught.
  std::string text;
  std::array<char, 16384> block{};
  while (true) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_system_error());
    }
    if (got == 0) break;
    text.append(block.data(), static_cast<std::size_t>(got));
    // A text of exactly the limit passes. The check follows each block, so at most one block
    // beyond the limit is held in memory.
    if (text.size() > kLaunchOptionsMaxBytes) return fail(kLaunchOptionsTooLarge);
  }
  auto options = parse_launch_options(text);
  // The parser's detailed message is replaced by one fixed text.
  if (!options) return fail(kLaunchOptionsMalformed);
  return options;
}

// Writes the whole record anew. Keys that the parser skipped as unknown are not in Options, so a
// load followed by a store drops them from the file.
Status store_launch_options(state::AppState& state, std::string_view instance_id, const Options& options) {
  auto path = launch_options_path(state, instance_id);
  if (!path) return fail(path.error());
  return state::write_file_atomically(*path, serialize_launch_options(options));
}

Result<std::filesystem::path> agent_jar_path(state::AppState& state, std::string_view file) {
  // Only a bare file name passes: "a.jar" does, "lib/a.jar" does not, nor does "a.JAR", since the
  // ending is compared by exact case.
  if (file.empty() || file.find('/') != std::string_view::npos || file.find('\\') != std::string_view::npos ||
      !file.ends_with(".jar"))
    return fail("Agent 文件名无效");
  return state::confine_relative_path(state.data_dir, fmt::format("agents/{}", file));
}

}  // namespace quendari::launch
