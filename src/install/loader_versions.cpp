/*
 * Downloads loader metadata as text within source, size and encoding limits, and provides the
 * ordering and character check for loader versions. The ordering splits both texts into number
 * lists and compares those, so digits count by value and not by character.
 */
#include "install/loader_versions.hpp"

#include <charconv>
#include <vector>

#include "core/utf8.hpp"
#include "net/download_source.hpp"
#include "net/http_status.hpp"

namespace quendari::install {

namespace {

// Gives one number per part, so "21.4.10" becomes {21, 4, 10}. Even empty text yields one part,
// {0}.
std::vector<std::uint32_t> dotted_numbers(std::string_view text) {
  std::vector<std::uint32_t> numbers;
  for (;;) {
    const auto dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    // from_chars does not accept a leading plus, so one is dropped and "+5" reads as 5.
    if (part.starts_with('+')) part.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must be consumed: "5a", an empty part and 4294967296, which overflows 32
    // bits, all become 0.
    const bool plain = !part.empty() && error == std::errc() && end == part.data() + part.size();
    numbers.push_back(plain ? value : 0);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return numbers;
}

}  // namespace

Result<std::string> fetch_loader_versions(const net::Client& client, std::string_view url) {
  Q_TRY(net::check_download_source(url));
  net::RequestOptions options;
  options.body_limit = kLoaderMetadataMaxBytes;
  auto answer = client.fetch(net::Request::get(std::string(url)), options);
  if (!answer) {
    if (answer.error().kind == net::HttpErrorKind::too_large) return fail("加载器元数据过大");
    return fail("无法连接加载器服务");
  }
  if (answer->status < 200 || answer->status >= 300) {
    return fail(net::http_status_message("获取加载器版本", static_cast<std::uint16_t>(answer->status)));
  }
  // The final address may differ from the one checked above, since the request can be redirected.
  Q_TRY(net::check_download_source(answer->final_url));
  // The announced length is tested as well as the bytes received, so either one over the limit
  // gives the same error as the client's own limit.
  if ((answer->content_length && *answer->content_length > kLoaderMetadataMaxBytes) ||
      answer->body.size() > kLoaderMetadataMaxBytes) {
    return fail("加载器元数据过大");
  }
  if (!is_valid_utf8(answer->body)) return fail("加载器元数据编码错误");
  return std::move(answer->body);
}

// 21.4.9 comes before 21.4.10, while "21.4.x" and "21.4.0" are equal, neither being less.
bool dotted_version_less(std::string_view a, std::string_view b) {
  const auto left = dotted_numbers(a);
  const auto right = dotted_numbers(b);
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

bool is_valid_loader_version(std::string_view version) {
  if (version.empty() || version.size() > 120) return false;
  for (char c : version) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '.' || c == '+' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace quendari::install
