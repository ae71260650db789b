#pragma once
// Opening a dropped file or its copy: never through a link and never a FIFO,
// socket or device, which would block a read for ever.
#include <filesystem>

#include "core/result.hpp"
#include "formats/file_reading.hpp"

namespace quendari::import {

inline constexpr const char* kNotPlainFile = "请选择不超过 4 GB 的普通文件，不支持链接。";

// The open file, kNotPlainFile for a link or anything but a regular file, or
// the system's text.
Result<formats::RegularFile> open_dropped_file(const std::filesystem::path& path);

}  // namespace quendari::import
