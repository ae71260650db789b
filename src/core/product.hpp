#pragma once
// The product's fixed names, in one place.
namespace quendari::product {
inline constexpr const char* name = "Quendari";
inline constexpr const char* version = "0.6.22";
inline constexpr const char* identifier = "app.tolvaren.launcher";
inline constexpr const char* description = "Quendari AI Minecraft Launcher";
// User agent of the shared client and of the launcher's own requests.
inline constexpr const char* user_agent = "Tolvaren/0.6.22";
}  // namespace quendari::product
