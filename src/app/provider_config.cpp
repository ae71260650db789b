/*
 * Reads a JSON connection file, checks it and stores its parts in two places: the key as a
 * credential, the rest in the saved state. Input and state are checked before the first write, and
 * settings change only once the key is stored. The run function turns the outcome into one output
 * line and an exit code.
 */
#include "app/provider_config.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "assistant/ai_url.hpp"
#include "platform/folders.hpp"
#include "state/credentials.hpp"
#include "state/state_file.hpp"

namespace quendari::app {
namespace {

// The model this mode always sets.
constexpr const char* configured_model = "gpt-5.6-sol";

// Returns the whole file or the system's error text. An empty file is a success with empty text.
Result<std::string> read_whole_file(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error());
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal may interrupt the read before any data arrives; the same read is then tried
      // again.
      if (errno == EINTR) continue;
      // The error number is saved first because close may overwrite errno.
      const int error = errno;
      close(fd);
      return fail(system_error_text(error));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// Returns null for a non-object, a missing key or a value that is not text, so callers handle
// these cases as one. The pointer refers into the given value and is valid only as long as that
// value.
const nlohmann::json* string_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return &*it;
}

}  // namespace

Status configure_provider(const char* file) {
  if (!file) return fail("请提供本地连接 JSON 文件路径");
  auto text = read_whole_file(file);
  if (!text) return fail(text.error());
  const auto connection = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (connection.is_discarded()) return fail("连接文件格式错误");

  auto folder = platform::data_folder();
  if (!folder) return fail("无法找到应用数据目录");
  // Loading comes before the key is written, so a state that cannot be loaded stops the run with
  // no credential changed.
  auto state = state::load_state(*folder);
  if (!state) return fail(state.error());

  const auto* url = string_member(connection, "url");
  if (!url) return fail("缺少地址");
  auto address = assistant::normalize_api_url(url->get_ref<const std::string&>());
  if (!address) return fail(address.error());

  const auto* key = string_member(connection, "key");
  if (!key) return fail("缺少密钥");
  // The key is stored before any setting changes; a later failure leaves it stored.
  Q_TRY(state::write_credential(state::provider_key_entry, key->get_ref<const std::string&>()));

  const auto* interface = string_member(connection, "interface");
  {
    // The block limits the lock to the edits; it is released before persist_state runs.
    auto config = (*state)->config.lock();
    if (!config) return fail("设置锁定失败");
    auto& settings = (*config)->settings;
    settings.provider_url = std::move(*address);
    settings.model = configured_model;
    // A missing or non-text interface clears the earlier value instead of keeping it.
    settings.api_interface = interface ? interface->get<std::string>() : std::string();
  }
  return state::persist_state(**state);
}

int run_provider_configuration(const char* file) {
  auto done = configure_provider(file);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    std::fflush(stderr);
    return 1;
  }
  std::fprintf(stdout, "%s\n", provider_configured_text);
  std::fflush(stdout);
  return 0;
}

}  // namespace quendari::app
