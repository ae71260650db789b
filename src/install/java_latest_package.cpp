/*
 * Asks the Adoptium API for the latest Temurin JRE of one major, system and architecture, and
 * turns the answer into a JavaPackage. read_metadata collects the body under a size limit and
 * reports a cancellation apart from other failures; fetch_latest_java_package then bounds the
 * nesting, parses and picks out the fields. Only JSON types are tested here: host, digest form and
 * size range are what check_java_package judges.
 */
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "install/java_runtime.hpp"
#include "net/java_hosts.hpp"
#include "state/app_http_client.hpp"

namespace quendari::install {

namespace {

using nlohmann::json;

constexpr const char* kPackageInstallCancelled = "已取消 Java 安装";
constexpr const char* kMetadataTooLarge = "Java 元数据超限";
constexpr std::size_t kMaxMetadataDepth = 128;

// Takes null and answers null, so lookups can be chained: if "binary" is missing, the lookups
// after it also give null and the first field test reports it.
const json* member(const json* value, const char* key) {
  if (!value || !value->is_object()) return nullptr;
  const auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

Result<std::string> read_metadata(const state::AppState& state, const std::string& url,
                                  const runtime::CancelFlag& cancel) {
  auto client = state::app_http_client(state);
  if (!client) return fail("无法获取最新 Java 信息");
  net::RequestOptions options;
  options.cancel = cancel;
  options.timeout = state.timeouts.java_metadata;
  options.poll = state.timeouts.cancel_poll;
  auto transfer = client->open(net::Request::get(url), options);
  if (!transfer) {
    if (transfer.error().kind == net::HttpErrorKind::cancelled) return fail(kPackageInstallCancelled);
    return fail("无法获取最新 Java 信息");
  }
  const auto& head = transfer->head();
  if (head.status < 200 || head.status > 299) return fail("官方暂未提供对应 Java 版本");
  // An early way out when the server declares a length. The header may be absent, so the loop
  // below counts as well.
  if (head.content_length && *head.content_length > kMaxJavaMetadataBytes) return fail(kMetadataTooLarge);
  std::string body;
  while (true) {
    auto piece = transfer->next(state.timeouts.cancel_poll);
    if (!piece) {
      // An elapsed wait is no failure, only the moment to look at the cancel flag before waiting
      // again.
      if (piece.error().kind == net::HttpErrorKind::wait_elapsed) {
        if (runtime::is_cancelled(cancel)) return fail(kPackageInstallCancelled);
        continue;
      }
      if (piece.error().kind == net::HttpErrorKind::cancelled) return fail(kPackageInstallCancelled);
      return fail("Java 元数据传输失败");
    }
    // An empty piece marks the end of the body.
    if (!*piece) break;
    // Tested before appending, so the body never grows past the limit.
    if (body.size() + (*piece)->size() > kMaxJavaMetadataBytes) return fail(kMetadataTooLarge);
    body.append(**piece);
  }
  return body;
}

}  // namespace

Result<JavaPackage> fetch_latest_java_package(const state::AppState& state, std::uint64_t major, std::string_view arch,
                                              std::string_view os, const runtime::CancelFlag& cancel) {
  const std::string url =
      fmt::format("https://{}/v3/assets/latest/{}/hotspot?architecture={}&image_type=jre&os={}&vendor=eclipse",
                  net::ADOPTIUM_API_HOST, major, arch, os);
  auto body = read_metadata(state, url, cancel);
  if (!body) return fail(std::move(body.error()));
  // Measured on the raw text, before the parser builds a tree from it.
  if (json_nesting_depth(*body) > kMaxMetadataDepth) return fail("Java 元数据无效");
  // With exceptions switched off, bad JSON comes back as a discarded value.
  const json document = json::parse(*body, nullptr, false);
  if (document.is_discarded()) return fail("Java 元数据无效");

  // Only the first entry is used; an empty array or another type becomes null and ends as a
  // missing address.
  const json* first = document.is_array() && !document.empty() ? &document[0] : nullptr;
  const json* package = member(member(first, "binary"), "package");
  const json* link = member(package, "link");
  if (!link || !link->is_string()) return fail("Java 地址缺失");
  const json* checksum = member(package, "checksum");
  if (!checksum || !checksum->is_string()) return fail("Java 校验值缺失");
  const json* size = member(package, "size");
  // Refuses negative numbers, fractions and numbers written as text.
  if (!size || !size->is_number_unsigned()) return fail("Java 大小缺失");
  const json* name = member(package, "name");
  if (!name || !name->is_string()) return fail("Java 文件名缺失");

  std::string sha256 = checksum->get<std::string>();
  // Gives the digest one spelling, "AB12" becoming "ab12"; other characters stay as they are.
  for (char& c : sha256) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return JavaPackage{major, std::string(os), std::string(arch), "temurin", link->get<std::string>(),
                     std::move(sha256), size->get<std::uint64_t>(), name->get<std::string>()};
}

}  // namespace quendari::install
