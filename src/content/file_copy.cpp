/*
 * Copies a file block by block into a target it creates itself, and reports success once the data
 * is flushed and the descriptor closed. Once the target has been created, a failure unlinks it
 * again, so that no partial copy stays under that name.
 */
#include "content/file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/system_error.hpp"

namespace quendari::content {

Result<std::uint64_t> copy_fd_to_new_file(int source, const std::filesystem::path& target, CopyFault fault) {
  // O_EXCL makes an existing target fail here, before give_up can be reached, so a file that was
  // there already is not deleted.
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) return fail(last_system_error());
  // Takes the error as an argument because close and unlink may overwrite errno.
  auto give_up = [&](int error_number) -> Result<std::uint64_t> {
    ::close(out);
    ::unlink(target.c_str());
    return fail(system_error_text(error_number));
  };
  std::uint64_t copied = 0;
  char block[65536];
  for (;;) {
    ssize_t got = ::read(source, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    if (got == 0) break;
    // write may accept less than asked: after 40000 of 65536 bytes the next round offers the
    // remaining 25536.
    for (ssize_t done = 0; done < got;) {
      if (fault.error_number != 0 && copied >= fault.after_bytes) return give_up(fault.error_number);
      ssize_t put = ::write(out, block + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return give_up(errno);
      }
      done += put;
      copied += static_cast<std::uint64_t>(put);
    }
  }
  // Catches a fault point reached by the last write, such as 10 in a 10-byte file.
  if (fault.error_number != 0 && copied >= fault.after_bytes) return give_up(fault.error_number);
  if (::fsync(out) != 0) return give_up(errno);
  // give_up is not used here, as it would close the descriptor a second time.
  if (::close(out) != 0) {
    int error_number = errno;
    ::unlink(target.c_str());
    return fail(system_error_text(error_number));
  }
  return copied;
}

Result<std::uint64_t> copy_file_to_new(const std::filesystem::path& source, const std::filesystem::path& target,
                                       CopyFault fault) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return fail(last_system_error());
  // The callee leaves `in` open, so it is closed below on success and failure alike.
  auto copied = copy_fd_to_new_file(in, target, fault);
  ::close(in);
  return copied;
}

}  // namespace quendari::content
