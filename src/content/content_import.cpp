/*
 * Brings picked files into an instance's content folder one at a time. The instance is checked
 * first; then each source passes size, name, ending and archive checks before anything is written.
 * The copy goes to a temporary file in the destination folder and is linked to its final name only
 * once its length is confirmed. There is no rollback across files: those finished before a failure
 * remain.
 */
#include "content/content_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "content/content_paths.hpp"
#include "content/content_support.hpp"
#include "content/file_copy.hpp"
#include "core/unicode_lower.hpp"
#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "formats/jar_entry_reader.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"

namespace quendari::content {

namespace {

namespace fs = std::filesystem;

// Shared by the whole process and read at the start of each copy, so a set fault hits each later
// import until it is reset.
std::atomic<int> copy_fault_errno{0};
std::atomic<std::uint64_t> copy_fault_after{0};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Imports one file; `imported` counts the files this call already imported.
Status import_one(const fs::path& game_dir, std::string_view kind, const std::string& source_text,
                  std::uint64_t imported) {
  const fs::path source = source_text;
  struct stat own {};
  if (::lstat(source.c_str(), &own) != 0) return fail(last_system_error());
  // lstat does not follow links, so a link to a good archive is refused here. Exactly 536870912
  // bytes still passes.
  if (!S_ISREG(own.st_mode) || static_cast<std::uint64_t>(own.st_size) > kImportMaxFileBytes) {
    return fail("请选择小于 512 MB 的普通文件。");
  }

  const std::string name = source.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return fail("文件名无效");
  // Only the test uses the lowered name; Foo.JAR is accepted and keeps its spelling at the
  // destination.
  const std::string lowered = unicode_lower(name);
  if (!lowered.ends_with(kind == "mods" ? ".jar" : ".zip")) {
    return fail("模组需要 JAR 文件，资源包和光影包需要 ZIP 文件。");
  }

  // The descriptor opened here is the one copied below, so what was checked
  // is what arrives; it never blocks on a FIFO put in the file's place.
  FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (input.get() < 0) return fail(last_system_error());
  struct stat opened {};
  if (::fstat(input.get(), &opened) != 0) return fail(last_system_error());
  if (!S_ISREG(opened.st_mode)) return fail("请选择小于 512 MB 的普通文件。");
  {
    auto archive = formats::JarEntryReader::open_descriptor(input.get());
    if (!archive) return fail("文件不是有效的 JAR / ZIP 压缩包");
    // The entry must sit at the root: inner/pack.mcmeta does not count.
    if (kind == "resources" && !archive->entry_size("pack.mcmeta")) return fail("资源包根目录缺少 pack.mcmeta。");
  }

  auto destination = content_file_path(game_dir, kind, name);
  if (!destination) return fail(std::move(destination.error()));
  struct stat existing {};
  // A link counts as existing even when its target is gone. If the second of two files conflicts,
  // the message reports 1 imported.
  if (::lstat(destination->c_str(), &existing) == 0) {
    return fail(fmt::format("「{}」已存在，已导入 {} 个文件；请检查文件夹后再试。", name, imported));
  }
  std::error_code ec;
  fs::create_directories(destination->parent_path(), ec);
  if (ec) return fail(system_error_text(ec.value()));

  // Hard links cannot cross file systems, so the temporary file lies in the destination's own
  // folder.
  const fs::path temporary = destination->parent_path() / (".import-" + new_uuid_v4());
  // The archive check used this same descriptor and may have moved its offset; the copy needs it
  // at the start.
  if (::lseek(input.get(), 0, SEEK_SET) != 0) return fail(last_system_error());
  auto copied = copy_fd_to_new_file(input.get(), temporary, {copy_fault_errno.load(), copy_fault_after.load()});
  if (!copied) return fail(std::move(copied.error()));
  // Compared with the size from the first lstat, so a source that grew or shrank since then is not
  // imported.
  if (*copied != static_cast<std::uint64_t>(own.st_size)) {
    ::unlink(temporary.c_str());
    return fail("复制期间源文件发生变化，请重试。");
  }
  // link(2) never replaces: a file that appeared at the destination meanwhile stays.
  if (::link(temporary.c_str(), destination->c_str()) != 0) {
    std::string error = last_system_error();
    ::unlink(temporary.c_str());
    return fail(fmt::format("无法保存文件：{}", error));
  }
  if (::unlink(temporary.c_str()) != 0) return fail(last_system_error());
  return ok();
}

}  // namespace

void inject_import_copy_fault(int error_number, std::uint64_t after_bytes) {
  // The error number arms the fault, so the offset is stored first; a copy that sees the new
  // number also sees its offset.
  copy_fault_after.store(after_bytes);
  copy_fault_errno.store(error_number);
}

Result<std::uint64_t> import_content_files(state::AppState& state, std::string_view instance_id,
                                           std::string_view kind, const std::vector<std::string>& paths) {
  auto instance = state::instance_by_id(state, instance_id);
  if (!instance) return fail(std::move(instance.error()));
  // These checks run even for an empty list, so a call without paths can still fail.
  Q_TRY(state::ensure_instance_not_running(state, instance->id));
  Q_TRY(require_content_support(state, *instance, kind));
  if (kind == "screenshots") return fail("截图请从游戏中生成。");
  if (paths.size() > kImportMaxPaths) return fail("一次最多导入 100 个文件。");

  std::uint64_t imported = 0;
  for (const auto& path : paths) {
    Q_TRY(import_one(instance->game_dir, kind, path, imported));
    ++imported;
  }
  return imported;
}

}  // namespace quendari::content
