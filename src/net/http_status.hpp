#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quendari::net {

// "{context}：{fixed text for the status}（HTTP {status}）"
std::string http_status_message(std::string_view context, std::uint16_t status);

}  // namespace quendari::net
