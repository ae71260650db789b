/*
 * Checks a picked JAR, copies it into the agents directory and records it in the instance's launch
 * options. One descriptor carries the source through the second check, the manifest reading and
 * the copy, so all three see the same file even if the path is replaced meanwhile. The operation
 * lock is held from the first check until the options are stored.
 */
#include "launch/java_agent_import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "core/uuid.hpp"
#include "formats/zip_stream_reader.hpp"
#include "state/app_state.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::launch {

namespace {

constexpr const char* kNotPlainJar = "请选择不超过 64 MB 的普通 JAR 文件";
constexpr std::size_t kManifestReadBytes = 65536;
constexpr std::size_t kMaxAgents = 16;

// Used on both the `lstat` and the `fstat` result. Exactly 67108864 bytes passes, one more does
// not.
bool plain_jar_size(const struct stat& st) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kAgentJarMaxBytes;
}

// Copies the opened source into a new file (never one that exists), reading
// by offset so the archive reader's position does not matter. A partial copy
// is removed.
Status copy_into_new_file(int source, const std::filesystem::path& target) {
  // O_EXCL makes an existing name an error. That failure returns before `abandon` exists, so the
  // file already there is not unlinked.
  platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) return fail(last_system_error());
  // Takes the error number as a parameter because `unlink` may overwrite `errno` before the text
  // is made.
  auto abandon = [&](int error) {
    ::unlink(target.c_str());
    return fail(system_error_text(error));
  };
  std::array<char, 65536> block{};
  off_t offset = 0;
  while (true) {
    const ssize_t got = ::pread(source, block.data(), block.size(), offset);
    if (got < 0) {
      // An interrupted read is repeated at the same offset, since `offset` only moves after a
      // whole block is written.
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    if (got == 0) break;
    // The file was checked before it was opened; one that grows meanwhile
    // is not copied past the limit.
    if (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(got) > kAgentJarMaxBytes) {
      ::unlink(target.c_str());
      return fail(kNotPlainJar);
    }
    // A write may take only part of the block: of 65536 bytes, 40000 may go first and the
    // remaining 25536 in the next round.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return abandon(errno);
      }
      done += put;
    }
    offset += got;
  }
  if (::fsync(out.get()) != 0) return abandon(errno);
  // Released first, so the destructor of `out` does not close the descriptor again. A failed close
  // counts as a failed copy.
  if (::close(out.release()) != 0) return abandon(errno);
  return ok();
}

}  // namespace

bool has_premain_class(std::string_view manifest) {
  // Must stay in lower case, because only the manifest's letters are lowered before comparing.
  static constexpr std::string_view kAttribute = "premain-class:";
  std::size_t start = 0;
  while (start <= manifest.size()) {
    const auto end = manifest.find('\n', start);
    // With CRLF endings the line keeps its `\r`, which does not matter because only the beginning
    // is compared.
    const std::string_view line = manifest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.size() >= kAttribute.size()) {
      bool same = true;
      for (std::size_t i = 0; i < kAttribute.size() && same; ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == kAttribute[i];
      }
      if (same) return true;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

Result<Options> import_java_agent(state::AppState& state, std::string_view instance_id,
                                  const std::filesystem::path& source) {
  auto held = state.operation_lock.lock();

  struct stat before{};
  if (::lstat(source.c_str(), &before) != 0) return fail(last_system_error());
  if (!plain_jar_size(before)) return fail(kNotPlainJar);

  // A link swapped in after the check is not followed, and what was opened is
  // checked again, so only the checked kind of file is ever read.
  platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return fail(last_system_error());
  struct stat opened{};
  if (::fstat(in.get(), &opened) != 0) return fail(last_system_error());
  if (!plain_jar_size(opened)) return fail(kNotPlainJar);

  std::string manifest;
  {
    // Opened from the checked descriptor, not from the path.
    auto archive = formats::ZipStreamReader::open_descriptor(in.get());
    if (!archive) return fail("Agent 不是有效 JAR");
    const auto index = archive->locate("META-INF/MANIFEST.MF");
    if (!index) return fail("JAR 缺少清单");
    Q_TRY(archive->stream(*index, kManifestReadBytes, formats::ZipStreamReader::Overrun::truncate, {},
                          [&](std::string_view block) {
                            manifest.append(block);
                            return ok();
                          }));
  }
  if (!is_valid_utf8(manifest)) return fail("JAR 清单不是有效的 UTF-8 文本");
  if (!has_premain_class(manifest)) return fail("此 JAR 没有 Premain-Class，不能作为 Java Agent 附加。");

  // The picked name is kept only for display; the random one avoids clashes when the same JAR is
  // imported twice.
  const std::string file = new_uuid_v4() + ".jar";
  auto target = agent_jar_path(state, file);
  if (!target) return fail(target.error());
  std::error_code ec;
  std::filesystem::create_directories(target->parent_path(), ec);
  if (ec) return fail(system_error_text(ec.value()));
  Q_TRY(copy_into_new_file(in.get(), *target));

  // A failure from here on leaves the copy in place with no entry naming it.
  auto options = load_launch_options(state, instance_id);
  if (!options) return fail(options.error());
  // With 15 entries the sixteenth is still added; with 16 the import is refused.
  if (options->agents.size() >= kMaxAgents) return fail("最多附加 16 个 Agent");
  // A file name need not be valid UTF-8, hence the lossy conversion. The entry starts disabled and
  // without arguments.
  options->agents.push_back(Agent{utf8_lossy(source.filename().native()), file, false, ""});
  Q_TRY(store_launch_options(state, instance_id, *options));
  return options;
}

Result<nlohmann::ordered_json> import_java_agent_command(state::AppContext& ctx, const nlohmann::json& args) {
  if (!ctx.state) return fail("配置锁定失败");
  // `at` and `get` throw when `id` or `source` is absent or not a string, instead of returning a
  // failure.
  auto options = import_java_agent(*ctx.state, args.at("id").get<std::string>(),
                                   std::filesystem::path(args.at("source").get<std::string>()));
  if (!options) return fail(options.error());
  return launch_options_json(*options);
}

}  // namespace quendari::launch
