#pragma once
// Puts a finished export from its temporary folder at its final name in the
// destination: a rename that never replaces (the temporary folder lies in the
// destination, so no second write of up to 64 GiB is needed), falling back to
// the checked copy only across file systems. The destination folder is
// flushed so the new name survives a crash.
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::worlds {

inline constexpr const char* kSaveFailedKept = "保存失败，已有文件未覆盖：";
inline constexpr const char* kModelFolderFailed = "无法创建模型导出文件夹，已有文件不会覆盖。";
inline constexpr const char* kModelSaveFailed = "模型保存失败：";

// Moves `from` to the new name `to`; an occupied name fails with the system's
// text and leaves whatever is there untouched.
Status place_new_file(const std::filesystem::path& from, const std::filesystem::path& to,
                      const runtime::CancelFlag& cancel);

// Creates the model folder `folder` (it must be new) and moves the named files
// of `from_dir` into it in order; on the first failure removes what it moved
// and the folder again. Answers the prefixed messages of the export.
Status place_model_files(const std::filesystem::path& from_dir, const std::filesystem::path& folder,
                         const std::vector<std::string>& names, const runtime::CancelFlag& cancel);

}  // namespace quendari::worlds
