#pragma once
#include <string>
#include <string_view>

namespace quendari {

// The offline player UUID of a name: MD5 of "OfflinePlayer:" + name as a
// version-3 UUID, 32 lower-case hexadecimal digits without hyphens. The name
// is taken as it is (no trimming, no case change).
std::string offline_uuid(std::string_view name);

}  // namespace quendari
