#pragma once
// The address of an external authentication server as the user typed it,
// turned into its API root: https only, no credentials, query or fragment, the
// path ending in "/".
#include <string_view>

#include <boost/url/url.hpp>

#include "core/result.hpp"

namespace quendari::accounts {

inline constexpr const char* kAuthAddressUnparsable = "请输入有效的外置登录 API 地址。";
inline constexpr const char* kAuthAddressRefused =
    "外置登录地址须使用 HTTPS，且不能包含用户名、密码、查询参数或片段。";

Result<boost::urls::url> auth_server_url(std::string_view typed);

}  // namespace quendari::accounts
