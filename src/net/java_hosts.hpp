#pragma once
// Where Java runtimes are downloaded from: the vendors' release hosts, the
// Adoptium metadata service and two public university mirrors of the
// Adoptium releases (tried first for those packages; every file is checked
// against the vendor's own digest whichever source delivers it).
#include <array>
#include <string_view>
#include <utility>

namespace quendari::net {

inline constexpr std::string_view TEMURIN_RELEASE_HOST = "github.com";
inline constexpr std::string_view ZULU_DOWNLOAD_HOST = "cdn.azul.com";
inline constexpr std::string_view ADOPTIUM_API_HOST = "api.adoptium.net";

// Label shown in messages, base address.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> ADOPTIUM_MIRRORS = {{
    {"清华大学", "https://mirrors.tuna.tsinghua.edu.cn/Adoptium"},
    {"南京大学", "https://mirrors.nju.edu.cn/adoptium"},
}};

}  // namespace quendari::net
