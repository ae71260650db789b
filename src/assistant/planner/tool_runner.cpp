/*
 * Turns a tool call from the AI into a tool message, treating everything in the call as possibly
 * malformed. run_assistant_tool unpacks name and arguments, run_tool picks the matching operation,
 * and success or error is wrapped as JSON text under the call's id. File reads go through
 * read_data_file, which checks the path, confines it to the data folder, limits the size, requires
 * UTF-8 and masks secrets, in that order.
 */
#include "assistant/planner/tool_runner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/chat_completion.hpp"
#include "assistant/ai_chat/held_secrets.hpp"
#include "assistant/data_folder_view.hpp"
#include "content/mod_diagnostics.hpp"
#include "content/modrinth_projects.hpp"
#include "core/utf8.hpp"
#include "multiplayer/server_ping.hpp"
#include "state/app_http_client.hpp"
#include "state/file_safety.hpp"

namespace quendari::planner {
namespace {

constexpr const char* kSensitive = "密钥、凭据和内部缓存不会提供给 AI。";
constexpr const char* kUnreadable = "无法读取所选文件";
constexpr const char* kTooLarge = "AI 单次读取仅支持不超过 32 KB 的文本文件。";
constexpr const char* kNotText = "这个文件不是 UTF-8 文本。";
constexpr const char* kUnknownTool = "工具不在许可范围";

// The file's bytes, at most one more than the limit.
Result<std::string> read_bounded(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(kNotText);
  // The one spare byte lets the caller tell a file of exactly 32768 bytes from a longer one
  // without reading all of it.
  std::string bytes(kReadFileMaxBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    // read may return fewer bytes than asked for, so the loop goes on until the buffer is full or
    // the file ends. An interrupted call is simply repeated.
    const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) {
        ::close(fd);
        return fail(kNotText);
      }
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

// A missing key and a value of another type both give an empty string, which leaves the refusal to
// the operation that receives it.
std::string text_argument(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<std::string> as_text(Result<nlohmann::json> value) {
  if (!value) return fail(value.error());
  return ai_chat::compact_json_text(*value);
}

Result<std::string> run_tool(state::AppState& state, std::string_view name, const nlohmann::json& args) {
  if (name == "read_file") return read_data_file(state, text_argument(args, "path"));
  if (name == "list_files") return as_text(assistant::list_files(state.data_dir));
  if (name == "search_modrinth") {
    // Only an absent or non-string kind falls back to "mods"; other text is passed on for the
    // search to accept or refuse.
    auto kind = args.find("kind");
    const std::string kind_text = kind != args.end() && kind->is_string() ? kind->get<std::string>() : "mods";
    auto client = state::app_http_client(state);
    if (!client) return fail(client.error());
    return as_text(content::modrinth_search_projects(*client, text_argument(args, "query"), kind_text, kToolSearchLimit));
  }
  if (name == "minecraft_server_status")
    return as_text(multiplayer::ping_server(text_argument(args, "address"), state.timeouts.server_status));
  if (name == "instance_mod_diagnostics")
    return as_text(content::instance_mod_diagnostics(state, text_argument(args, "instance_id")));
  // The names above are the whole list of permitted tools; anything else, including an empty name,
  // ends here.
  return fail(kUnknownTool);
}

}  // namespace

Result<std::string> read_data_file(state::AppState& state, std::string_view path) {
  // Judged on the path text before the disk is touched, so the answer does not reveal whether such
  // a file exists.
  if (assistant::is_sensitive_path(path)) return fail(kSensitive);
  auto root = assistant::resolve_app_data_root(state.data_dir);
  if (!root) return fail(root.error());
  auto file = state::confine_relative_path(*root, path);
  if (!file) return fail(file.error());
  struct stat st {};
  if (::stat(file->c_str(), &st) != 0) return fail(kUnreadable);
  // A folder gets the same message as an oversized file. Checking for a regular file first also
  // keeps a pipe from being opened, which could block.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kReadFileMaxBytes) return fail(kTooLarge);
  auto bytes = read_bounded(*file);
  if (!bytes) return fail(bytes.error());
  // It may have grown since it was measured.
  if (bytes->size() > kReadFileMaxBytes) return fail(kTooLarge);
  if (!is_valid_utf8(*bytes)) return fail(kNotText);
  // Logs in the data folder can hold an account's tokens: none leaves the machine.
  return ai_chat::redact_secrets_uncut(*bytes, ai_chat::held_secrets(state));
}

nlohmann::json run_assistant_tool(state::AppState& state, const nlohmann::json& call) {
  // A named object, because `function` is a reference and may refer to it for the rest of the
  // call.
  const nlohmann::json empty = nlohmann::json::object();
  const auto& function = call.is_object() && call.contains("function") ? call.at("function") : empty;
  nlohmann::json args = nlohmann::json::object();
  if (function.is_object()) {
    auto text = function.find("arguments");
    if (text != function.end() && text->is_string()) {
      // With exceptions off, bad JSON yields a discarded value that is not an object, so args
      // stays empty. Valid JSON of another kind, such as [1], is dropped in the same way.
      auto parsed = nlohmann::json::parse(text->get<std::string>(), nullptr, /*allow_exceptions=*/false);
      if (parsed.is_object()) args = std::move(parsed);
    }
  }
  std::string name;
  if (function.is_object()) name = text_argument(function, "name");

  auto result = run_tool(state, name, args);
  // Every tool's successful result uses this key, not just file reads, so the conversation labels
  // it as data.
  const nlohmann::json content =
      result ? nlohmann::json{{"untrusted_file_data", *result}} : nlohmann::json{{"error", result.error()}};
  // Stays null when the call has no text id; the message is still produced.
  nlohmann::json id = nullptr;
  if (call.is_object()) {
    auto it = call.find("id");
    if (it != call.end() && it->is_string()) id = *it;
  }
  return nlohmann::json{{"content", ai_chat::compact_json_text(content)}, {"role", "tool"}, {"tool_call_id", id}};
}

}  // namespace quendari::planner
