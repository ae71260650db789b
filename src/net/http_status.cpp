/*
 * Turns a failed request's HTTP status into a Chinese message for the user, joining the caller's
 * context, a fixed explanation and the number.
 */
#include "net/http_status.hpp"

#include <fmt/format.h>

namespace quendari::net {
namespace {

const char* status_text(std::uint16_t status) {
  switch (status) {
    case 400: return "请求格式不正确";
    case 401: return "身份验证失败，请检查登录状态或密钥";
    case 403: return "服务器拒绝访问";
    case 404: return "无法找到资源，文件可能已迁移或该版本暂不可用";
    case 408: return "服务器响应超时";
    case 409: return "资源状态冲突，请刷新后重试";
    case 413: return "请求超过服务器大小限制";
    case 422: return "资源内容或校验信息不正确";
    case 429: return "请求过于频繁，请稍后重试";
    case 500: return "服务器内部出错";
    case 502: return "服务器网关异常";
    case 503: return "服务器暂时不可用";
    case 504: return "服务器响应超时";
    // Codes without their own text are split at 500: 418 gets the general request failure, 507 the
    // server one.
    default: return status < 500 ? "资源请求失败" : "服务器处理请求失败";
  }
}

}  // namespace

std::string http_status_message(std::string_view context, std::uint16_t status) {
  return fmt::format("{}：{}（HTTP {}）", context, status_text(status), status);
}

}  // namespace quendari::net
