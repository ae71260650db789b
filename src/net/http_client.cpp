/*
 * Builds HTTP clients on libcurl and reads whole responses through them. ClientBuilder::build
 * makes sure that curl's global setup and the shared caches work, then settles the certificates
 * and the connect-to entries; fetch opens a transfer and collects its pieces. CurlShare lets
 * transfers reuse DNS results, TLS sessions and connections, under its own locks.
 */
#include "net/http_client.hpp"

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "net/curl_client_impl.hpp"
#include "net/net_overrides.hpp"

namespace quendari::net {
namespace {
// The system's trusted certificates, one file per certificate under its hash.
constexpr const char* kSystemCertFolder = "/etc/ssl/certs";
}  // namespace

std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers) {
    // The sizes are compared first because strncasecmp looks only at the given length and would
    // accept a longer name with the same start. Of repeated headers the first one wins.
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0) return h.value;
  }
  return std::nullopt;
}

Status RedirectPolicy::check(const std::string& target, const std::vector<std::string>& visited) const {
  switch (mode_) {
    case Mode::none:
      return fail("不跟随重定向");
    case Mode::limited:
      // With max_ at 5, a visited list of 5 entries passes and one of 6 is refused.
      if (static_cast<long>(visited.size()) > max_) return fail("重定向次数过多");
      return ok();
    case Mode::custom:
    case Mode::custom_answering:
      return check_ ? check_(target, visited) : ok();
  }
  return ok();
}

bool curl_ready() {
  // The static runs the global setup once, even when threads arrive together, and keeps its
  // result, so a failure is not retried.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

CurlShare::CurlShare() {
  if (!curl_ready()) return;
  share_ = curl_share_init();
  if (!share_) return;
  curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
  curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
  curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
  bool shared = curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
                curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK;
  // Sharing is all or nothing: if one kind of data is refused, the whole share is dropped and
  // share_ ends up null.
  if (!shared) {
    curl_share_cleanup(share_);
    share_ = nullptr;
  }
}

CurlShare::~CurlShare() {
  if (share_) curl_share_cleanup(share_);
}

void CurlShare::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // Each kind of data has its own lock. The access mode is ignored, so readers also wait for each
  // other.
  static_cast<CurlShare*>(self)->locks_[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
}

void CurlShare::unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlShare*>(self)->locks_[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
}

ClientBuilder::ClientBuilder() { config_.overrides = process_net_overrides(); }

Result<Client> ClientBuilder::build() const {
  if (!curl_ready()) return fail("网络组件初始化失败");
  auto impl = std::make_shared<Client::Impl>();
  if (!impl->share.ok()) return fail("网络组件初始化失败");
  impl->config = config_;
  std::error_code ec;
  // With the system folder present, the extra certificate file is used beside it; otherwise that
  // file goes through trusted_pem_bundle.
  if (std::filesystem::is_directory(kSystemCertFolder, ec)) {
    impl->ca_path = kSystemCertFolder;
    if (!config_.overrides.extra_ca_file.empty()) {
      if (::access(config_.overrides.extra_ca_file.c_str(), R_OK) != 0)
        return fail(fmt::format("无法读取证书文件 {}", config_.overrides.extra_ca_file));
      impl->ca_file = config_.overrides.extra_ca_file;
    }
  } else if (!config_.overrides.extra_ca_file.empty()) {
    auto bundle = trusted_pem_bundle(config_.overrides.extra_ca_file);
    if (!bundle) return fail(bundle.error());
    impl->ca_bundle = std::move(*bundle);
  }
  for (const auto& entry : config_.overrides.connect_to) {
    // A failed append returns null and leaves the old list as it was, so connect_to is replaced
    // only after the check.
    auto* grown = curl_slist_append(impl->connect_to, entry.c_str());
    if (!grown) return fail("网络组件初始化失败");
    impl->connect_to = grown;
  }
  return Client(std::move(impl));
}

const ClientConfig& Client::config() const { return impl_->config; }

HttpResult<Response> Client::fetch(const Request& request, const RequestOptions& options) const {
  auto transfer = open(request, options);
  if (!transfer) return std::unexpected(std::move(transfer.error()));
  Response response;
  static_cast<ResponseHead&>(response) = transfer->head();
  for (;;) {
    auto piece = transfer->next();
    if (!piece) return std::unexpected(std::move(piece.error()));
    // A piece without a value marks the end of the body.
    if (!*piece) break;
    // Checked before appending, so the body never grows past the limit: with a limit of 10 and 8
    // bytes held, 2 more fit and 3 fail.
    if (response.body.size() + (*piece)->size() > options.body_limit)
      return std::unexpected(HttpError{HttpErrorKind::too_large, "响应内容过大"});
    response.body.append(**piece);
  }
  return response;
}

}  // namespace quendari::net
