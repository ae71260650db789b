#pragma once
// Copies one file to a new name in blocks, polling the job's cancel flag and
// refusing a source that changes while it is read. Never replaces a file and
// never leaves a partial one. The kernel copies each block where it can, so
// the bytes never pass through this process.
#include <filesystem>
#include <functional>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::worlds {

inline constexpr const char* kCopySourceTooLarge = "文件超过 64 GB，已停止复制。";
inline constexpr const char* kCopySourceGrew = "源文件在复制时发生变化，请退出使用此存档的游戏后重试。";
inline constexpr const char* kCopySourceShrank = "源文件在复制时发生变化，未保存不完整文件。";

inline constexpr std::uint64_t kCopyMaxBytes = 64ull * 1024 * 1024 * 1024;
inline constexpr std::size_t kCopyBlock = 64 * 1024;

// Who makes the copy durable: the copy itself, or a caller that flushes a
// whole tree of copies at once before anyone may rely on them.
enum class CopyFlush { each_file, by_caller };

// `target` must not exist. On any failure it is removed again.
Status copy_file_checked(const std::filesystem::path& source, const std::filesystem::path& target,
                         const runtime::CancelFlag& cancel, CopyFlush flush = CopyFlush::each_file);

// The same with the source and the target each named relative to an open
// folder (or AT_FDCWD): a copy of many files in few folders spares the kernel
// walking the same long path again for every file.
Status copy_file_checked_at(int source_dir, const char* source, int target_dir, const char* target,
                            const runtime::CancelFlag& cancel, CopyFlush flush = CopyFlush::each_file);

#ifdef QUENDARI_TEST_HOOKS
// Called after each block is written with the bytes copied so far, so tests
// can change the source mid-copy. Empty function: no hook.
void set_copy_block_hook(std::function<void(std::uint64_t copied)> hook);
// Test seam: false makes every copy take the read-and-write path that stands
// in where the kernel cannot copy between two files; true puts it back.
void set_in_kernel_copy(bool allowed);
#endif

}  // namespace quendari::worlds
