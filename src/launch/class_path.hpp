#pragma once
// The game's class path as Java receives it: the entries joined with ":",
// or, when that text would be too long or cannot carry an entry as it is,
// runtime/<instance id>/classpath.jar, a JAR that holds only a manifest whose
// Class-Path names every entry as an ASCII file URL.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quendari::launch {

inline constexpr std::size_t kClassPathTextLimit = 12000;
inline constexpr const char* kClassPathUnconvertible = "无法转换 Java 类路径";
inline constexpr const char* kPathWithSeparator = "游戏文件夹和数据文件夹的路径都含有“:”，Java 无法读取类路径，请换一个文件夹。";

// True when the joined text would reach the limit, an entry holds a byte
// outside ASCII, or an entry holds the separator ":".
bool needs_classpath_jar(const std::vector<std::string>& entries);

// file:// URLs of absolute UTF-8 paths, folders ending in "/".
Result<std::vector<std::string>> class_path_urls(const std::vector<std::string>& entries);

// The manifest text: version, Class-Path cut into 70-byte pieces, an empty line.
std::string class_path_manifest(const std::vector<std::string>& urls);

Status write_classpath_jar(const std::filesystem::path& target, const std::vector<std::string>& entries);

std::string classpath_jar_path_text(const std::filesystem::path& data_dir, std::string_view instance_id);

// `working_dir`: the folder the game starts in.
Result<std::string> build_class_path(const std::filesystem::path& data_dir, std::string_view instance_id,
                                     const std::vector<std::string>& entries, const std::filesystem::path& working_dir);

// A folder or file as one entry of a ":"-separated list Java splits (class
// path, library path): the absolute path, or when that holds a ":" the path
// relative to the working folder; refused when both hold one.
Result<std::string> unsplittable_path(const std::filesystem::path& target, const std::filesystem::path& working_dir);

}  // namespace quendari::launch
