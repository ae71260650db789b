/*
 * Answers an instance's stored launch options and saves submitted ones. A save has three stages:
 * options_from_arguments turns the JSON into a record and looks at types alone,
 * check_launch_options judges the values against the stored record and adjusts some of them, and
 * store_launch_options writes the result. The record is replaced, not merged, so a key left out
 * goes back to its default.
 */
#include "launch/launch_options_commands.hpp"

#include <sys/stat.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/unicode_trim.hpp"
#include "launch/server_address.hpp"
#include "state/command_rejections.hpp"

namespace quendari::launch {

namespace {

// The refusal messages below spell out 16 and 10, so a changed limit needs its text changed too.
// Agent arguments and the address are measured in bytes, the signature in code points.
constexpr std::size_t kMaxAgentsListed = 16;
constexpr std::size_t kMaxAgentArgsBytes = 2048;
constexpr std::size_t kMaxSignatureChars = 10;
constexpr std::size_t kMaxServerAddressBytes = 300;

constexpr const char* kStateNotReady = "配置锁定失败";

// Tests a value's JSON type before get, which would otherwise throw on a wrong type, and words the
// refusal as an argument error. The command name is borrowed and must outlive the reader.
struct FieldReader {
  std::string_view command;

  Result<std::string> text(const nlohmann::json& v) const {
    if (!v.is_string()) return fail(state::invalid_args_text("options", command, state::invalid_type_detail(v, "a string")));
    return v.get<std::string>();
  }
  Result<bool> boolean(const nlohmann::json& v) const {
    if (!v.is_boolean()) return fail(state::invalid_args_text("options", command, state::invalid_type_detail(v, "a boolean")));
    return v.get<bool>();
  }
  Status object(const nlohmann::json& v, std::string_view record) const {
    if (!v.is_object()) return fail(state::invalid_args_text("options", command, state::invalid_type_detail(v, fmt_struct(record))));
    return ok();
  }
  static std::string fmt_struct(std::string_view record) { return "struct " + std::string(record); }
};

// Starts from a default Agent and overwrites the fields present, so {"file":"a.jar"} gives an
// empty name, empty args and enabled false.
Result<Agent> agent_from_json(const nlohmann::json& v, const FieldReader& r) {
  Q_TRY(r.object(v, "Agent"));
  Agent a;
  for (const auto& [key, value] : v.items()) {
    if (key == "name") { auto t = r.text(value); if (!t) return fail(t.error()); a.name = *t; }
    else if (key == "file") { auto t = r.text(value); if (!t) return fail(t.error()); a.file = *t; }
    else if (key == "enabled") { auto b = r.boolean(value); if (!b) return fail(b.error()); a.enabled = *b; }
    else if (key == "args") { auto t = r.text(value); if (!t) return fail(t.error()); a.args = *t; }
  }
  return a;
}

// Unicode scalar values of valid UTF-8 text, and whether one is a C0 or C1
// control character or DEL.
struct SignatureShape {
  std::size_t chars = 0;
  bool has_control = false;
};

SignatureShape signature_shape(std::string_view text) {
  SignatureShape shape;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  // U8_NEXT moves i past a whole sequence itself, so the loop has no step of its own. An
  // ill-formed sequence gives a negative c, which counts as one character but not as a control.
  // For "a" followed by U+0085, three bytes give two characters and has_control.
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    ++shape.chars;
    if (c >= 0 && (c <= 0x1F || (c >= 0x7F && c <= 0x9F))) shape.has_control = true;
  }
  return shape;
}

}  // namespace

Result<Options> options_from_arguments(const nlohmann::json& v, std::string_view command) {
  const FieldReader r{command};
  Q_TRY(r.object(v, "Options"));
  Options o;
  for (const auto& [key, value] : v.items()) {
    if (key == "signature" || key == "window_mode" || key == "server_address" || key == "java_path" ||
        key == "garbage_collector") {
      auto t = r.text(value);
      if (!t) return fail(t.error());
      if (key == "signature") o.signature = *t;
      else if (key == "window_mode") o.window_mode = *t;
      else if (key == "server_address") o.server_address = *t;
      else if (key == "java_path") o.java_path = *t;
      else o.garbage_collector = *t;
    } else if (key == "auto_language") {
      if (value.is_null()) {
        o.auto_language.reset();
      } else {
        auto b = r.boolean(value);
        if (!b) return fail(b.error());
        o.auto_language = *b;
      }
    } else if (key == "auto_join") {
      auto b = r.boolean(value);
      if (!b) return fail(b.error());
      o.auto_join = *b;
    } else if (key == "agents") {
      if (!value.is_array())
        return fail(state::invalid_args_text("options", command, state::invalid_type_detail(value, "a sequence")));
      for (const auto& item : value) {
        auto a = agent_from_json(item, r);
        if (!a) return fail(a.error());
        o.agents.push_back(std::move(*a));
      }
    }
  }
  return o;
}

Result<Options> check_launch_options(state::AppState& state, const Options& stored, Options o) {
  if (o.garbage_collector != "auto" && o.garbage_collector != "default" && o.garbage_collector != "g1" &&
      o.garbage_collector != "zgc")
    return fail("请选择有效的垃圾回收器。");

  o.server_address = std::string(trim_unicode_whitespace(o.server_address));
  // The address has to parse only when joining is on; otherwise unfinished text may be stored, up
  // to 300 bytes. The parse result is dropped and the trimmed text kept.
  if (o.auto_join) {
    auto parsed = parse_server_address(o.server_address);
    if (!parsed) return fail(parsed.error());
  }
  if (o.server_address.size() > kMaxServerAddressBytes) return fail("服务器地址过长。");

  if (!o.java_path.empty()) {
    // realpath with a null buffer allocates its result with malloc, hence the free deleter. It
    // resolves links and relative parts, so the stored path no longer depends on the working
    // directory, and it fails when the file does not exist.
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(o.java_path.c_str(), nullptr), &std::free);
    if (!canonical) return fail("所选 Java 已不存在，请重新选择。");
    struct stat st{};
    if (::stat(canonical.get(), &st) != 0) return fail("所选 Java 已不存在，请重新选择。");
    if (!S_ISREG(st.st_mode)) return fail("请选择 Java 可执行文件。");
    o.java_path = canonical.get();
  }

  const auto shape = signature_shape(o.signature);
  if (shape.chars > kMaxSignatureChars || shape.has_control) return fail("签名最多 10 个字，不能包含控制字符。");

  if (o.window_mode != "default" && o.window_mode != "maximized" && o.window_mode != "fullscreen")
    return fail("请选择有效的游戏窗口模式");

  if (o.agents.size() > kMaxAgentsListed) return fail("最多附加 16 个 Java Agent");

  // The file name is the key into the stored list, so a save can reorder, repeat, drop or switch
  // agents but not introduce one. Enabled and args come from the submission, the name from the
  // stored entry.
  for (auto& agent : o.agents) {
    const Agent* known = nullptr;
    for (const auto& s : stored.agents) {
      if (s.file == agent.file) {
        known = &s;
        break;
      }
    }
    if (!known) return fail("只能使用已导入的 Java Agent");
    agent.name = known->name;
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    if (agent.args.size() > kMaxAgentArgsBytes || agent.args.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return fail("Agent 参数过长或含无效字符");
    Q_TRY(agent_jar_path(state, agent.file));
  }
  return o;
}

Result<nlohmann::ordered_json> instance_launch_options_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail(kStateNotReady);
  auto options = load_launch_options(*ctx.state, args.at("id").get<std::string>());
  if (!options) return fail(options.error());
  return launch_options_json(*options);
}

Result<nlohmann::ordered_json> save_launch_options_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail(kStateNotReady);
  state::AppState& state = *ctx.state;
  const auto id = args.at("id").get<std::string>();
  auto submitted = options_from_arguments(args.at("options"), "save_launch_options");
  if (!submitted) return fail(submitted.error());

  // Held until the function returns, so that the record checked against is still the stored one
  // when the new one is written. A load that fails ends the save, which leaves an unreadable file
  // as it was.
  auto held = state.operation_lock.lock();
  auto stored = load_launch_options(state, id);
  if (!stored) return fail(stored.error());
  auto checked = check_launch_options(state, *stored, std::move(*submitted));
  if (!checked) return fail(checked.error());
  Q_TRY(store_launch_options(state, id, *checked));
  return nullptr;
}

}  // namespace quendari::launch
