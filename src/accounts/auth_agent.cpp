#include "accounts/auth_agent.hpp"

#include <algorithm>
#include <mutex>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "accounts/skin_file_io.hpp"
#include "accounts/trusted_skin_fetch.hpp"
#include "core/ascii_case.hpp"
#include "core/build_config.hpp"
#include "core/digest_hex.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "net/trusted_skin_hosts.hpp"
#include "state/file_safety.hpp"

namespace quendari::accounts {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDigestMismatch = "皮肤 Agent SHA-256 校验失败";
// The digest file holds 64 characters; anything far larger is not a digest.
constexpr std::size_t kDigestFileLimit = 4096;

#ifdef QUENDARI_TEST_HOOKS
std::mutex pin_mutex;
std::optional<std::string> pin_override;
#endif

// Whether the cached jar matches its digest file (and the pin, when set).
// Nothing when the copy does not count; the read error of the jar otherwise.
Result<bool> cached_copy_matches(const fs::path& jar, const fs::path& digest_file, const std::string& pin) {
  if (!is_regular_entry(jar)) return false;
  auto digest = read_bounded_regular_file(digest_file, kDigestFileLimit, {"", ""});
  if (!digest || !is_valid_utf8(*digest)) return false;
  auto bytes = read_bounded_regular_file(jar, SIZE_MAX, {"", "无法读取皮肤 Agent"});
  if (!bytes) return fail(bytes.error());
  const std::string actual = sha256_hex(*bytes);
  if (actual != trim_unicode_whitespace(*digest)) return false;
  return pin.empty() || actual == pin;
}

// The release's jar address must be on the artifact host, under /artifact/,
// and name a jar.
Status check_release_url(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail("Agent 地址无效");
  const std::string host = parsed->has_authority() ? ascii_lower(std::string(parsed->encoded_host())) : "";
  const std::string_view path(parsed->encoded_path());
  if (host != net::AUTH_AGENT_HOST || !path.starts_with("/artifact/") || !path.ends_with(".jar"))
    return fail("Agent 不是官方发行来源");
  return ok();
}

}  // namespace

std::string auth_agent_pin() {
#ifdef QUENDARI_TEST_HOOKS
  {
    std::lock_guard lock(pin_mutex);
    if (pin_override) return ascii_lower(*pin_override);
  }
#endif
  return ascii_lower(build::auth_agent_sha256);
}

#ifdef QUENDARI_TEST_HOOKS
void override_auth_agent_pin(std::optional<std::string> pin) {
  std::lock_guard lock(pin_mutex);
  pin_override = std::move(pin);
}
#endif

Result<fs::path> ensure_auth_agent(const state::AppState& state, bool allow_download) {
  const fs::path jar = state.data_dir / "agents" / "authlib-injector.jar";
  const fs::path digest_file = state.data_dir / "agents" / "authlib-injector.sha256";
  const std::string pin = auth_agent_pin();

  auto cached = cached_copy_matches(jar, digest_file, pin);
  if (!cached) return fail(cached.error());
  if (*cached) return jar;
  if (!allow_download) return fail("本机皮肤 Agent 尚未准备好，请联网导入一次皮肤后再离线启动");

  auto index_text = fetch_trusted_skin_url(state, "https://" + std::string(net::AUTH_AGENT_HOST) + "/artifact/latest.json",
                                           kAgentIndexLimit);
  if (!index_text) return fail(index_text.error());
  auto index = nlohmann::json::parse(*index_text, nullptr, false);
  if (index.is_discarded()) return fail("皮肤 Agent 元数据无效");

  const auto* download_url = index.is_object() && index.contains("download_url") ? &index["download_url"] : nullptr;
  if (!download_url || !download_url->is_string()) return fail("Agent 下载地址缺失");
  const std::string url = download_url->get<std::string>();
  Q_TRY(check_release_url(url));

  const auto checksums = index.value("checksums", nlohmann::json());
  if (!checksums.is_object() || !checksums.contains("sha256") || !checksums["sha256"].is_string())
    return fail("Agent 缺少 SHA-256");
  const std::string expected = checksums["sha256"].get<std::string>();
  // A pinned build trusts no index that names another jar, and fetches nothing for it.
  if (!pin.empty() && expected != pin) return fail(kDigestMismatch);

  auto bytes = fetch_trusted_skin_url(state, url, kAgentJarLimit);
  if (!bytes) return fail(bytes.error());
  if (sha256_hex(*bytes) != expected) return fail(kDigestMismatch);

  // Jar first: a stop between the two writes leaves a jar that no digest
  // vouches for, which the next call fetches again.
  Q_TRY(state::write_file_atomically(jar, *bytes));
  Q_TRY(state::write_file_atomically(digest_file, expected));
  return jar;
}

}  // namespace quendari::accounts
