/*
 * Turns one address into an ordered list of sources and tries them until one delivers the file.
 * The host prefix of the address picks the mirrors, and sources with recorded failures are then
 * moved back. A source that fails with a connection-type text gets a second attempt over the
 * compatible client before it counts as failed. Each failure is recorded for later calls and kept
 * as a line of the final summary; a cancel ends the loop at once.
 */
#include "net/download_fallback.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>

#include "net/download_client.hpp"
#include "net/download_source.hpp"
#include "net/source_failures.hpp"

namespace quendari::net {
namespace {

// Rows of ALLOWED_DOWNLOAD_HOSTS the candidate rules name.
constexpr std::size_t kVersionMetaRow = 0;
// These are positions, so a change to the order of ALLOWED_DOWNLOAD_HOSTS must be matched here, or
// addresses are built for the wrong host.
constexpr std::size_t kDataRow = 1;
constexpr std::size_t kLauncherRow = 3;
constexpr std::size_t kLibraryRow = 4;
constexpr std::size_t kAssetRow = 5;
constexpr std::size_t kForgeMavenRow = 9;
constexpr std::size_t kNeoForgeMavenRow = 11;
constexpr std::size_t kFabricMavenRow = 12;
constexpr std::size_t kMavenCentralRow = 14;
constexpr std::size_t kMavenMirrorRow = 15;
constexpr std::size_t kGameMirrorRow = 16;

// Matched as parts of the texts download_file returns, so rewording those texts can switch the
// second attempt off. "下载连接失败。" matches through "连接失败"; "下载源持续低速" matches none.
constexpr std::array<std::string_view, 4> kRetryMarkers = {"连接失败", "下载中断", "长时间没有数据", "响应过慢"};

std::string root_of(std::size_t row) { return fmt::format("https://{}/", ALLOWED_DOWNLOAD_HOSTS[row]); }

std::string mirror_base() { return fmt::format("https://{}", ALLOWED_DOWNLOAD_HOSTS[kGameMirrorRow]); }

// The text after "https://<host of row>/" when `url` starts with it.
std::optional<std::string_view> rest_after(std::string_view url, std::size_t row) {
  // The root ends in a slash and is compared exactly, so a port or a capital letter in the host
  // means no match.
  const std::string root = root_of(row);
  if (!url.starts_with(root)) return std::nullopt;
  return url.substr(root.size());
}

std::string final_failure(const std::vector<std::string>& lines) {
  std::string text = fmt::format("已尝试全部 {} 个下载来源，均未完成。", lines.size());
  for (const auto& line : lines) text += "\n" + line;
  text += "\n请稍后重试，已校验完成的文件会复用。";
  return text;
}

}  // namespace

std::vector<std::string> download_candidates(std::string_view url, bool has_expected_sha1) {
  std::vector<std::string> list;
  const std::string self(url);
  if (has_expected_sha1) {
    if (auto rest = rest_after(url, kLibraryRow)) {
      list = {mirror_base() + "/libraries/" + std::string(*rest),
              root_of(kMavenMirrorRow) + "repository/public/" + std::string(*rest), self,
              root_of(kMavenCentralRow) + "maven2/" + std::string(*rest)};
    } else if (auto asset = rest_after(url, kAssetRow)) {
      list = {mirror_base() + "/assets/" + std::string(*asset), self};
    } else {
      for (std::size_t row : {kVersionMetaRow, kDataRow, kLauncherRow})
        if (auto r = rest_after(url, row); r && list.empty()) list = {mirror_base() + "/" + std::string(*r), self};
      for (std::size_t row : {kFabricMavenRow, kForgeMavenRow, kNeoForgeMavenRow})
        if (auto r = rest_after(url, row); r && list.empty()) list = {mirror_base() + "/maven/" + std::string(*r), self};
    }
  }
  // Reached without a digest or without a matching rule: the address itself is then the only
  // source.
  if (list.empty()) list = {self};
  // A candidate equal to the one just before it is tried once.
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

bool wants_compatible_retry(std::string_view failure) {
  for (auto marker : kRetryMarkers)
    if (failure.find(marker) != std::string_view::npos) return true;
  return false;
}

Status download_with_fallback(const Client& client, std::string_view url, const std::filesystem::path& dest,
                              const runtime::CancelFlag& cancel, const std::optional<std::string>& expected_sha1,
                              const FallbackOptions& options) {
  const Clock& clock = options.clock ? *options.clock : *system_clock();
  auto candidates = order_sources_by_failures(download_candidates(url, expected_sha1.has_value()), clock);
  const std::size_t n = candidates.size();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& candidate = candidates[i];
    auto first = download_file(client, candidate, dest, cancel, expected_sha1, options.limits);
    if (first) return ok();
    // After a cancel no other source may be tried, and the source is not blamed for it.
    if (runtime::is_cancelled(cancel)) return first;
    std::string failure = first.error();

    if (wants_compatible_retry(failure)) {
      auto compatible = options.compatible_client ? options.compatible_client() : shared_download_client();
      if (!compatible) {
        // No second attempt took place, so this text replaces the first one.
        failure = compatible.error();
      } else {
        auto retry = download_file(*compatible, candidate, dest, cancel, expected_sha1, options.limits);
        if (retry) return ok();
        failure = fmt::format("{}；已用兼容连接重试：{}", failure, retry.error());
      }
    }
    // Checked again because the cancel may have come during the second attempt; it must not be
    // recorded as a source failure.
    if (runtime::is_cancelled(cancel)) return fail(failure);

    record_source_failure(candidate, failure, clock);
    lines.push_back(fmt::format("来源 {}/{} 未完成：{}；地址：{}", i + 1, n, failure, candidate));
  }
  return fail(final_failure(lines));
}

}  // namespace quendari::net
