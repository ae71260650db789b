#pragma once
// Handles on the transports that carry a room's players. Each owns its task
// and shares an active flag with it; the task clears the flag when it ends by
// itself. Dropping a handle never waits:
//   relay:      clears the flag and aborts the task at once;
//   p2p, tool:  send true on the stop channel and leave the task to end itself.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/guarded.hpp"
#include "multiplayer/invite.hpp"
#include "multiplayer/link_task.hpp"
#include "platform/runtime/channels.hpp"

namespace quendari::multiplayer {

using ActiveFlag = std::shared_ptr<std::atomic<bool>>;
inline ActiveFlag make_active_flag() { return std::make_shared<std::atomic<bool>>(true); }
// The outside tool's last error text, shared with its watcher task.
using SharedErrorText = std::shared_ptr<Guarded<std::optional<std::string>>>;

class RelayHandle {
 public:
  RelayHandle(Invite invite, ActiveFlag active, LinkTask task);
  bool active() const;
  const Invite& invite() const;

 private:
  struct Parts;
  struct Drop {
    void operator()(Parts* parts) const;
  };
  std::unique_ptr<Parts, Drop> parts_;
};

class P2pHandle {
 public:
  P2pHandle(Invite invite, ActiveFlag active, runtime::WatchSender stop, LinkTask task);
  bool active() const;
  const Invite& invite() const;
  // Sends true on the stop channel, as dropping does.
  void request_stop();
  LinkTask& task();

 private:
  struct Parts;
  struct Drop {
    void operator()(Parts* parts) const;
  };
  std::unique_ptr<Parts, Drop> parts_;
};

class TerracottaHandle {
 public:
  TerracottaHandle(std::string room_code, std::string address, ActiveFlag active, SharedErrorText last_error,
                   runtime::WatchSender stop, LinkTask watcher, std::uint64_t expires);
  bool active() const;
  std::uint64_t expires() const;
  // The recorded error text; none when nothing was recorded or its lock is unusable.
  std::optional<std::string> last_error() const;
  void request_stop();
  LinkTask& task();

 private:
  struct Parts;
  struct Drop {
    void operator()(Parts* parts) const;
  };
  std::unique_ptr<Parts, Drop> parts_;
};

}  // namespace quendari::multiplayer
