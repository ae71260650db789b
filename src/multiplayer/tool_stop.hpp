#pragma once
// The stop checks of the tool's preparation: the caller's cancel flag and,
// for a host, the LAN-world check (a round that is not the last). The
// download and the unpacking look only at a flag, so while the preparation
// runs a helper thread raises that flag when the caller cancels or a LAN
// round fails, and keeps the LAN round's message.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/result.hpp"
#include "multiplayer/lan_check.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::multiplayer {

class ToolStop {
 public:
  ToolStop(runtime::CancelFlag cancel, const LanCheck* lan, std::chrono::milliseconds poll);
  ~ToolStop();
  ToolStop(const ToolStop&) = delete;
  ToolStop& operator=(const ToolStop&) = delete;

  // Raised on the caller's cancel or a failed LAN round.
  const runtime::CancelFlag& flag() const { return flag_; }
  // The checks, now.
  Status check();
  // What a step that saw the flag fails with: the LAN round's message when
  // that raised it, else the cancel text.
  std::string reason();

 private:
  void record(const std::string& message);

  runtime::CancelFlag cancel_;
  const LanCheck* lan_;
  runtime::CancelFlag flag_ = runtime::make_cancel_flag();
  std::mutex mutex_;
  std::condition_variable ended_;
  bool ending_ = false;
  std::optional<std::string> lan_failure_;
  std::thread helper_;
};

}  // namespace quendari::multiplayer
