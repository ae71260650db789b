#include <fmt/format.h>

#include "core/utf8.hpp"
#include "platform/secret_store.hpp"

namespace quendari::platform {

Result<SecretEntry> secret_entry(std::string_view service, std::string_view name) {
  // Attributes travel as D-Bus strings: UTF-8 without NUL.
  if (!is_valid_utf8(name) || name.find('\0') != std::string_view::npos)
    return fail("条目名称必须是不含空字符的 UTF-8 文本");
  return SecretEntry{std::string(service), std::string(name), fmt::format("{}.{}", name, service)};
}

}  // namespace quendari::platform
