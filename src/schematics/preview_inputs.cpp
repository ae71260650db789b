/*
 * Walks folders for jars and picks text out of files and options. next_jar_file draws its names
 * from a FolderListing, so each call goes on where the last one stopped, and a listing can be
 * walked only once.
 */
#include "schematics/preview_inputs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/system_error.hpp"
#include "core/utf8.hpp"
#include "formats/file_reading.hpp"

namespace quendari::schematics {

namespace fs = std::filesystem;

// A folder that cannot be opened leaves the stream null and then reads like an empty one.
FolderListing::FolderListing(const fs::path& folder) : folder_(folder), stream_(::opendir(folder.c_str())) {}

FolderListing::~FolderListing() {
  if (stream_) ::closedir(stream_);
}

std::optional<std::string> FolderListing::next_name() {
  while (stream_) {
    errno = 0;
    const dirent* entry = ::readdir(stream_);
    if (!entry) {
      ::closedir(stream_);
      // Keeps the destructor from closing the stream twice and lets further calls end at once.
      stream_ = nullptr;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    return std::string(entry->d_name);
  }
  return std::nullopt;
}

std::optional<fs::path> next_jar_file(FolderListing& listing) {
  while (auto name = listing.next_name()) {
    const auto dot = name->rfind('.');
    // The dot == 0 test drops a file named just ".jar".
    if (dot == std::string::npos || dot == 0 || std::string_view(*name).substr(dot + 1) != "jar") continue;
    fs::path path = listing.folder() / *name;
    struct stat info {};
    // lstat describes a link itself, where stat would report its target.
    if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) continue;
    return path;
  }
  return std::nullopt;
}

Result<std::string> read_text_file(const fs::path& path) {
  // Followed through a link (the file is only read), but never a FIFO.
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return fail(system_error_text(ec.value()));
  // Cleared so that a refusal which sets no errno is reported as EINVAL and not as some older
  // error.
  errno = 0;
  auto file = formats::open_regular_file(real);
  if (!file) return fail(system_error_text(errno != 0 ? errno : EINVAL));
  auto text = formats::read_up_to(*file, 0, static_cast<std::size_t>(file->size));
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail("文件不是有效的 UTF-8 文本");
  return text;
}

std::optional<std::string_view> resource_pack_entries(std::string_view options) {
  constexpr std::string_view kKey = "resourcePacks:";
  while (!options.empty()) {
    const auto end = options.find('\n');
    std::string_view line = options.substr(0, end);
    options = end == std::string_view::npos ? std::string_view() : options.substr(end + 1);
    // Only a carriage return before a newline goes: "resourcePacks:[]\r\n" gives "[]", but an
    // unfinished last line keeps its own.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    // The result is a view into the caller's text and must not outlive it.
    if (line.starts_with(kKey)) return line.substr(kKey.size());
  }
  return std::nullopt;
}

}  // namespace quendari::schematics
