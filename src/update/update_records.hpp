#pragma once
// The two records of the update cache, each with its file form: compact JSON
// in declaration order, read strictly (every key required but a failure's
// version, unknown keys skipped, a repeated key refused).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::update {

// ready.json: the package in package.bin.
struct CachedUpdate {
  std::uint8_t schema = 1;
  std::string version;
  std::string url;
  std::string signature;
  std::string platform = "linux";
  std::string arch = "x86_64";
  std::uint64_t size = 0;
};

// last-error.json: the last failed update operation.
struct UpdateFailure {
  std::optional<std::string> version;
  bool silent_update = false;
  std::string error;
  std::uint64_t failed_at = 0;
  std::string operation;  // "check", "prepare" or "install"
};

// The reader's refusal text when the bytes are no such record.
Result<CachedUpdate> read_cached_update(std::string_view bytes);
Result<UpdateFailure> read_update_failure(std::string_view bytes);
std::string cached_update_text(const CachedUpdate& record);
std::string update_failure_text(const UpdateFailure& record);

}  // namespace quendari::update
