#pragma once
// Making many freshly written files durable at once.
#include <filesystem>

#include "core/result.hpp"

namespace quendari::import {

// Flushes every file of the file system that holds `folder`: one call instead
// of one per file, before the files are listed anywhere.
Status flush_file_system(const std::filesystem::path& folder);

}  // namespace quendari::import
