/*
 * Accepts an address only when it parses, has the scheme https and names a listed host exactly; a
 * malformed address and a refused one get different texts.
 */
#include "net/download_source.hpp"

#include <algorithm>

#include "net/url_origin.hpp"

namespace quendari::net {

Status check_download_source(std::string_view url) {
  auto parts = parse_address(url);
  if (!parts) return fail("下载地址格式错误");
  if (parts->scheme == "https" && parts->host &&
      std::find(ALLOWED_DOWNLOAD_HOSTS.begin(), ALLOWED_DOWNLOAD_HOSTS.end(), *parts->host) !=
          ALLOWED_DOWNLOAD_HOSTS.end())
    return ok();
  return fail("下载地址不在允许的官方来源或受信任镜像列表。");
}

}  // namespace quendari::net
