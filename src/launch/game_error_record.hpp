#pragma once
// An analysed game failure and its parts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quendari::launch {

struct GameErrorFinding {
  std::string title;
  std::string detail;
  std::string evidence;
  bool operator==(const GameErrorFinding&) const = default;
};

struct GameErrorLog {
  std::string file;
  std::string text;
  std::uint64_t modified = 0;
  bool operator==(const GameErrorLog&) const = default;
};

// An analysed game failure waiting for the interface to pick it up.
struct GameErrorRecord {
  std::string token;
  std::string instance_id;
  std::string instance_name;
  std::optional<std::int32_t> code;
  std::uint64_t started_at = 0;
  std::uint64_t created_at = 0;
  std::string title;
  std::string summary;
  std::vector<GameErrorFinding> findings;
  std::vector<std::string> suggestions;
  std::vector<GameErrorLog> logs;
  std::string analysis_kind;
  // Never serialised: set once the interface has been handed the record.
  bool acknowledged = false;
  bool operator==(const GameErrorRecord&) const = default;
};

}  // namespace quendari::launch
