/*
 * Turns the two update cache records into JSON text and back. Each reader hands read_whole_text a
 * parser for one record; inside it, read_record matches keys against a table and calls back with
 * the key's index, and a switch stores the value in its field. A key table, its bitset and its
 * switch therefore have to keep the same order. The writers use the same key names, so the readers
 * can take their output.
 */
#include "update/update_records.hpp"

#include <bitset>

#include <nlohmann/json.hpp>

#include "state/record_fields_reading.hpp"

namespace quendari::update {
using state::read_whole_text;

Result<CachedUpdate> read_cached_update(std::string_view bytes) {
  return read_whole_text(bytes, [](state::StrictJsonReader& r) {
    CachedUpdate record;
    static constexpr state::Keys<7> keys{"schema", "version", "url", "signature", "platform", "arch", "size"};
    state::read_record(r, "struct CachedUpdate", keys, std::bitset<7>().set(), [&](std::size_t i) {
      switch (i) {
        case 0: record.schema = state::read_unsigned_as<std::uint8_t>(r); break;
        case 1: record.version = r.read_string(); break;
        case 2: record.url = r.read_string(); break;
        case 3: record.signature = r.read_string(); break;
        case 4: record.platform = r.read_string(); break;
        case 5: record.arch = r.read_string(); break;
        default: record.size = state::read_unsigned_as<std::uint64_t>(r);
      }
    });
    return record;
  });
}

Result<UpdateFailure> read_update_failure(std::string_view bytes) {
  return read_whole_text(bytes, [](state::StrictJsonReader& r) {
    UpdateFailure record;
    static constexpr state::Keys<5> keys{"version", "silent_update", "error", "failed_at", "operation"};
    // A bitset string starts with the highest bit, so "11110" sets bits 4 to 1 and leaves bit 0,
    // the version, as the one key that may be missing.
    state::read_record(r, "struct UpdateFailure", keys, std::bitset<5>("11110"), [&](std::size_t i) {
      switch (i) {
        case 0:
          // A null leaves the optional empty, the same result as a missing key.
          if (!r.read_null()) record.version = r.read_string();
          break;
        case 1: record.silent_update = r.read_bool(); break;
        case 2: record.error = r.read_string(); break;
        case 3: record.failed_at = state::read_unsigned_as<std::uint64_t>(r); break;
        default: record.operation = r.read_string();
      }
    });
    return record;
  });
}

std::string cached_update_text(const CachedUpdate& record) {
  nlohmann::ordered_json j{{"schema", record.schema},       {"version", record.version},
                           {"url", record.url},             {"signature", record.signature},
                           {"platform", record.platform},   {"arch", record.arch},
                           {"size", record.size}};
  // Indent -1 keeps the text on one line, and replace writes U+FFFD for invalid UTF-8 where the
  // default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string update_failure_text(const UpdateFailure& record) {
  nlohmann::ordered_json j{{"version", record.version ? nlohmann::ordered_json(*record.version) : nullptr},
                           {"silent_update", record.silent_update},
                           {"error", record.error},
                           {"failed_at", record.failed_at},
                           {"operation", record.operation}};
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quendari::update
