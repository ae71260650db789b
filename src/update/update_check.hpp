#pragma once
// The update feed and the answer of a successful check: the strict reading of
// the feed document, its judgement against the running version and the
// check's JSON form.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace quendari::update {

struct ReleaseNotes {
  std::string version;
  std::vector<std::string> changes;
};

// The feed document as the update server writes it.
struct Feed {
  std::string latest_version;
  bool force_update = false;
  std::string download_url;
  bool silent_update = false;
  std::string signature;
  std::vector<std::string> release_notes;
  std::vector<ReleaseNotes> release_history;
};

struct UpdateCheck {
  std::string current_version;
  std::string latest_version;
  bool available = false;
  bool force_update = false;
  bool silent_update = false;
  std::string download_url;
  std::uint64_t checked_at = 0;
  std::vector<std::string> release_notes;
  std::vector<ReleaseNotes> release_history;
  // The package's minisign signature; kept for the download, never shown.
  std::string signature;
};

// A feed: every listed key of the right type, a required one present, none
// twice, nothing after the value; else "更新服务返回了无效信息".
Result<Feed> read_feed(std::string_view body);

// The check the feed describes for the running version, or the first fault.
Result<UpdateCheck> evaluate_update_feed(const Feed& feed, std::string_view running_version);

// The check as the interface receives it (the signature left out).
nlohmann::ordered_json update_check_json(const UpdateCheck& check);

}  // namespace quendari::update
