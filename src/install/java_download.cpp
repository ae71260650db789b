/*
 * A package is fetched by trying its sources in order, each up to twice, until one delivers
 * exactly the expected bytes. attempt performs one request, hashing each piece as it is written
 * and comparing size and digest at the end. download_java_package drives the retries around it: it
 * deletes the file after a failed attempt, collects the messages and watches the cancel flag
 * between attempts. Only a verified file leads to success and to the record of its source.
 */
#include "install/java_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ascii_case.hpp"
#include "core/system_error.hpp"
#include "net/http_status.hpp"
#include "net/java_hosts.hpp"
#include "state/app_http_client.hpp"
#include "state/file_safety.hpp"

namespace quendari::install {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDownloadCancelled = "已取消 Java 下载";
constexpr int kAttemptsPerSource = 2;

class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(context_); }
  // The object owns its OpenSSL context, so a copy would free it twice.
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes) { EVP_DigestUpdate(context_, bytes.data(), bytes.size()); }
  // Call it once, after the last update: finalising ends the context for further data.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    std::string text;
    // Two digits per byte keep leading zeros, so 0x0a becomes "0a" and the 32 bytes give 64
    // lower-case characters.
    for (unsigned int i = 0; i < length; ++i) text += fmt::format("{:02x}", digest[i]);
    return text;
  }

 private:
  EVP_MD_CTX* context_;
};

// Owns the descriptor, so an early return from a failed download still closes it; a completed file
// goes through finish, which also reports late errors.
class OutputFile {
 public:
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  Status open(const fs::path& path) {
    // O_TRUNC lets a retry start from an empty file, O_NOFOLLOW refuses a link in the file's
    // place, and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return fail(last_system_error());
    return ok();
  }
  Status write(std::string_view bytes) {
    // write may take only part of the bytes: of 8192 it may store 5000, and the next round sends
    // the other 3192. An interrupted call has stored nothing and is simply repeated.
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return fail(last_system_error());
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return ok();
  }
  Status finish() {
    if (::fsync(fd_) != 0) return fail(last_system_error());
    // The member is cleared before closing, so the destructor cannot close the same number again,
    // even when close reports an error.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(last_system_error());
    return ok();
  }

 private:
  int fd_ = -1;
};

// One attempt at one source; the message of its failure otherwise.
Status attempt(const net::Client& client, const Timeouts& timeouts, const JavaPackage& package, const std::string& url,
               const fs::path& file, const runtime::CancelFlag& cancel) {
  net::RequestOptions options;
  options.cancel = cancel;
  options.timeout = timeouts.java_download_request;
  options.head_timeout = timeouts.java_download_head;
  options.poll = timeouts.cancel_poll;
  auto transfer = client.open(net::Request::get(url), options);
  if (!transfer) {
    // The kinds become messages for the user here; the caller recognises a cancel by the flag, not
    // by this text.
    switch (transfer.error().kind) {
      case net::HttpErrorKind::cancelled: return fail(kDownloadCancelled);
      case net::HttpErrorKind::wait_elapsed: return fail("来源响应超时");
      default: return fail("连接失败");
    }
  }
  const auto& head = transfer->head();
  if (head.status < 200 || head.status > 299) {
    return fail(net::http_status_message("下载 Java", static_cast<std::uint16_t>(head.status)));
  }
  // Refuses a wrong size before anything is written. The header may be absent, in which case the
  // byte count below decides.
  if (head.content_length && *head.content_length != package.size) return fail("文件大小与官方元数据不符");

  OutputFile out;
  Q_TRY(out.open(file));
  Sha256 digest;
  std::uint64_t received = 0;
  while (true) {
    // The stall limit applies to each wait for a piece, so a slow source that keeps sending is not
    // cut off by it.
    auto piece = transfer->next(timeouts.java_download_stall);
    if (!piece) {
      switch (piece.error().kind) {
        case net::HttpErrorKind::cancelled: return fail(kDownloadCancelled);
        case net::HttpErrorKind::wait_elapsed: return fail("来源传输停滞，切换下载源");
        default: return fail("传输中断");
      }
    }
    // An empty value, unlike an error, marks the regular end of the body.
    if (!*piece) break;
    received += (*piece)->size();
    // Checked before writing: with a size of 100, pieces of 60 and 50 bytes fail at 110 and only
    // the first 60 reach the disk.
    if (received > kMaxJavaPackageBytes || received > package.size) return fail("Java 文件大小超限");
    digest.update(**piece);
    Q_TRY(out.write(**piece));
  }
  Q_TRY(out.finish());
  // Catches a body that ended early as well as altered bytes. The expected digest is lowered
  // because hex() gives lower case and metadata may not.
  if (received != package.size || digest.hex() != ascii_lower(package.sha256)) {
    return fail("SHA-256 或文件大小校验失败，未安装");
  }
  return ok();
}

// Errors are dropped, as a file that never came into being is normal here and the download's own
// message matters more.
void remove_quietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

std::vector<JavaSource> java_package_sources(const JavaPackage& package) {
  std::vector<JavaSource> sources;
  if (package.vendor == "temurin") {
    for (const auto& [label, base] : net::ADOPTIUM_MIRRORS) {
      // For major 17, arch "x64" and os "linux" this gives base/17/jre/x64/linux/filename.
      sources.push_back({std::string(label), fmt::format("{}/{}/jre/{}/{}/{}", base, package.major, package.arch,
                                                         package.os, package.filename)});
    }
  }
  // Added last for every vendor, so the list is never empty and the official address is the
  // fallback after the mirrors.
  sources.push_back({"官方源", package.url});
  return sources;
}

Status download_java_package(const state::AppState& state, const JavaPackage& package, const fs::path& file,
                             const runtime::CancelFlag& cancel) {
  // Comes before the client is created, so unacceptable metadata causes no network traffic.
  Q_TRY(check_java_package(package));
  auto client = state::app_http_client(state);
  if (!client) return fail(std::move(client.error()));

  std::vector<std::string> failures;
  for (const auto& source : java_package_sources(package)) {
    for (int attempt_number = 1; attempt_number <= kAttemptsPerSource; ++attempt_number) {
      if (runtime::is_cancelled(cancel)) {
        remove_quietly(file);
        return fail(kDownloadCancelled);
      }
      auto done = attempt(*client, state.timeouts, package, source.url, file, cancel);
      if (done) {
        // Written after verification. A failure to store it is ignored, since the archive itself
        // is complete.
        const nlohmann::json record = {
            {"arch", package.arch}, {"major", package.major}, {"source", source.label}, {"verified", true}};
        (void)state::write_file_atomically(file.parent_path() / "last-source.json", record.dump());
        return ok();
      }
      remove_quietly(file);
      failures.push_back(fmt::format("{}：{}", source.label, done.error()));
      // A cancel during the attempt ends the whole download here instead of moving on to the next
      // source.
      if (runtime::is_cancelled(cancel)) return fail(kDownloadCancelled);
      // The pause lies only between two attempts at the same source; the next source is tried at
      // once.
      if (attempt_number < kAttemptsPerSource &&
          !runtime::sleep_unless_cancelled(state.timeouts.java_download_retry_pause, cancel, state.timeouts.cancel_poll)) {
        return fail(kDownloadCancelled);
      }
    }
  }
  return fail(fmt::format("Java 下载未完成，已尝试国内镜像与官方源。{}", fmt::join(failures, "；")));
}

}  // namespace quendari::install
