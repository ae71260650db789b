/*
 * Streams the archive named by a link file into the work folder, piece by piece, so its size never
 * has to fit in memory. The address is checked when the link is read and again after redirects,
 * before the target file is opened. Every failure returns at once, and the descriptor is closed by
 * its owner.
 */
#include "import/pack_link_download.hpp"

#include <fcntl.h>

#include "core/system_error.hpp"
#include "import/file_writing.hpp"
#include "import/pack_download_client.hpp"
#include "import/pack_download_url.hpp"
#include "import/pack_link.hpp"
#include "net/http_status.hpp"
#include "platform/unique_fd.hpp"

namespace quendari::import {
namespace {

constexpr const char* kLinkCancelled = "已取消下载";
constexpr const char* kLinkUnreachable = "无法连接整合包链接";
constexpr const char* kLinkTooLarge = "整合包超过 4 GB";
constexpr const char* kLinkBroken = "整合包下载中断";

}  // namespace

Result<std::filesystem::path> download_pack_link(const state::AppState& state, const std::filesystem::path& link_file,
                                                 const std::filesystem::path& work_folder,
                                                 const runtime::CancelFlag& cancel, std::uint64_t max_bytes) {
  auto address = read_pack_link(link_file);
  if (!address) return fail(std::move(address.error()));
  auto client = pack_download_client(state);
  if (!client) return fail(std::move(client.error()));
  auto transfer = client->open(net::Request::get(*address), pack_request_options(state, cancel));
  if (!transfer) {
    // Cancellation keeps its own text; every other reason for a failed open is reported as
    // unreachable.
    return fail(transfer.error().kind == net::HttpErrorKind::cancelled ? kLinkCancelled : kLinkUnreachable);
  }
  const auto& head = transfer->head();
  if (auto trusted = check_pack_download_url(head.final_url); !trusted) return fail(std::move(trusted.error()));
  // Only 4xx and 5xx are refused. A redirect that was not followed passes here, and its body is
  // stored as the content.
  if (head.status >= 400 && head.status <= 599) {
    return fail(net::http_status_message("下载整合包", static_cast<std::uint16_t>(head.status)));
  }

  const auto target = work_folder / kLinkedPackFileName;
  // Scratch inside the install's own folder, removed with it: not flushed.
  platform::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  // O_NOFOLLOW makes the open fail if a symbolic link already stands at the target.
  if (!out.valid()) return fail(last_system_error());
  std::uint64_t total = 0;
  for (;;) {
    auto piece = transfer->next();
    if (!piece) return fail(piece.error().kind == net::HttpErrorKind::cancelled ? kLinkCancelled : kLinkBroken);
    // An empty optional inside a successful result marks the end of the body.
    if (!*piece) break;
    total += (*piece)->size();
    // Tested before the write, so the file never grows past max_bytes; exactly max_bytes is still
    // accepted.
    if (total > max_bytes) return fail(kLinkTooLarge);
    Q_TRY(write_all(out.get(), **piece));
  }
  return target;
}

}  // namespace quendari::import
