/*
 * Fetches one pack file by trying its addresses in order until one delivers the listed bytes. An
 * attempt streams into a temporary file beside the target while size and digests are tracked, and
 * a rename puts it in place once the checks have passed. After a failed attempt the temporary file
 * is unlinked, and the error reported is that of the last attempt.
 */
#include "import/pack_file_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "core/system_error.hpp"
#include "core/uuid.hpp"
#include "import/file_writing.hpp"
#include "import/pack_download_client.hpp"
#include "import/pack_download_url.hpp"
#include "import/pack_file_digests.hpp"
#include "net/http_status.hpp"
#include "platform/unique_fd.hpp"
#include "state/file_safety.hpp"

namespace quendari::import {
namespace fs = std::filesystem;
namespace {

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A digest missing from the index gives an empty string, which no computed hex text equals, so
// such a file is refused.
std::string expected_digest(const PackFile& file, const char* name) {
  auto it = file.hashes.find(name);
  return it == file.hashes.end() ? std::string() : ascii_lower(it->second);
}

// One address, steps 1 to 9: the file is in place when this succeeds.
Status fetch_from(const PackFile& file, const std::string& address, const fs::path& target, const fs::path& temp,
                  const net::Client& client, const net::RequestOptions& options) {
  auto transfer = client.open(net::Request::get(address), options);
  if (!transfer) {
    return fail(transfer.error().kind == net::HttpErrorKind::cancelled ? kPackFileCancelled : kPackFileUnreachable);
  }
  const auto& head = transfer->head();
  // Redirects may have moved the request, so the address that answered is checked before any of
  // its body is read here.
  if (auto trusted = check_pack_download_url(head.final_url); !trusted) return fail(std::move(trusted.error()));
  // A redirect that was not followed gets past this test with its 3xx status; its body is then
  // left to the size and digest checks.
  if (head.status >= 400 && head.status <= 599) {
    return fail(net::http_status_message("下载整合包文件", static_cast<std::uint16_t>(head.status)));
  }
  platform::UniqueFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out.valid()) return fail(last_system_error());
  PackFileDigests digests;
  std::uint64_t count = 0;
  for (;;) {
    auto piece = transfer->next();
    if (!piece) {
      return fail(piece.error().kind == net::HttpErrorKind::cancelled ? kPackFileCancelled : kPackFileBroken);
    }
    if (!*piece) break;
    count += (*piece)->size();
    // Compared before the write, so a piece that runs past the listed size never reaches the file.
    if (count > kPackFileMaxBytes || count > file.file_size) return fail(kPackFileSizeMismatch);
    digests.update(**piece);
    Q_TRY(write_all(out.get(), **piece));
  }
  // Not flushed here: the install flushes the whole instance folder once,
  // before the instance is listed.
  if (::close(out.release()) != 0) return fail(last_system_error());
  // A body that ends early gets this message too; the size message is for one that runs over.
  if (count != file.file_size || digests.sha1_hex() != expected_digest(file, "sha1") ||
      digests.sha512_hex() != expected_digest(file, "sha512")) {
    return fail(kPackFileDigestMismatch);
  }
  // A stopped install writes nothing more into the folder it is removing.
  if (runtime::is_cancelled(options.cancel)) return fail(kPackFileCancelled);
  // Both paths share a folder, so the rename swaps the finished file in as one step and the target
  // is never seen half written.
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_system_error());
  return ok();
}

}  // namespace

Status download_pack_file(const PackFile& file, const fs::path& game_dir, const net::Client& client,
                          const net::RequestOptions& options) {
  auto target = state::confine_relative_path(game_dir, file.path);
  if (!target) return fail(std::move(target.error()));
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return fail(system_error_text(ec.value()));
  // One random name serves all attempts of this call, each truncating it anew, and keeps parallel
  // downloads into the same folder apart.
  const fs::path temp = target->parent_path() / (kPackTempPrefix + new_uuid_v4());
  std::string last_error;
  for (const auto& address : file.downloads) {
    auto fetched = fetch_from(file, address, *target, temp, client, options);
    if (fetched) return ok();
    last_error = std::move(fetched.error());
    ::unlink(temp.c_str());
    // An attempt can fail for another reason just as the flag is set, so the flag itself decides
    // whether the next address is tried.
    if (runtime::is_cancelled(options.cancel)) break;
  }
  return fail(fmt::format("{}：{}", file.path, last_error));
}

}  // namespace quendari::import
