#pragma once
// The hosts the launcher downloads from: https only, official services and a
// few trusted mirrors, matched on the whole host name.
#include <array>
#include <string_view>

#include "core/result.hpp"

namespace quendari::net {

inline constexpr std::array<std::string_view, 21> ALLOWED_DOWNLOAD_HOSTS = {
    "piston-meta.mojang.com",           // version manifest and version files
    "piston-data.mojang.com",           // client and server files
    "launchermeta.mojang.com",          // older launcher metadata
    "launcher.mojang.com",              // launcher downloads
    "libraries.minecraft.net",          // game libraries
    "resources.download.minecraft.net", // asset objects
    "meta.fabricmc.net",                // Fabric loader metadata
    "meta.quiltmc.org",                 // Quilt loader metadata
    "maven.quiltmc.org",                // Quilt Maven
    "maven.minecraftforge.net",         // Forge Maven
    "files.minecraftforge.net",         // Forge promotions
    "maven.neoforged.net",              // NeoForge Maven
    "maven.fabricmc.net",               // Fabric Maven
    "maven.terraformersmc.com",         // TerraformersMC Maven
    "repo1.maven.org",                  // Maven Central
    "maven.aliyun.com",                 // public Maven mirror
    "bmclapi2.bangbang93.com",          // first game-download mirror (metadata, libraries, assets)
    "download.mcbbs.net",               // second game-download mirror
    "bmclapi.bangbang93.com",           // third game-download mirror
    "api.modrinth.com",                 // Modrinth API
    "cdn.modrinth.com",                 // Modrinth files
};

// The game-download mirrors among them, by their root addresses.
inline constexpr std::array<std::string_view, 3> MIRROR_ROOTS = {
    "https://bmclapi2.bangbang93.com/",
    "https://download.mcbbs.net/",
    "https://bmclapi.bangbang93.com/",
};

// Whether `url` may be downloaded from; the refusal text otherwise.
Status check_download_source(std::string_view url);

}  // namespace quendari::net
