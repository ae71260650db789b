/*
 * Turns the small JSON file in a game folder into a loopback address that requests can use.
 * read_bridge_file limits what is read, parse_bridge_file accepts or rejects the record as a
 * whole, and bridge_endpoint then applies the rules on port and host. The first two report every
 * failure as an empty result; bridge_endpoint gives it a message for the user.
 */
#include "multiplayer/bridge_file.hpp"

#include <bitset>

#include "content/bounded_file.hpp"
#include "core/unicode_trim.hpp"
#include "state/strict_json_reader.hpp"

namespace quendari::multiplayer {
namespace {

constexpr std::uint64_t kLargestBridgeFile = 4096;

// Null counts as absent. A number outside 32 bits, or a negative one, raises the reader's error,
// which makes parse_bridge_file reject the file.
std::optional<std::uint32_t> optional_u32(state::StrictJsonReader& reader) {
  if (reader.read_null()) return std::nullopt;
  return static_cast<std::uint32_t>(reader.read_unsigned(UINT32_MAX, "u32"));
}

std::optional<std::string> optional_text(state::StrictJsonReader& reader) {
  if (reader.read_null()) return std::nullopt;
  return reader.read_string();
}

}  // namespace

std::optional<BridgeFile> parse_bridge_file(std::string_view text) {
  BridgeFile out;
  try {
    state::StrictJsonReader reader(text);
    reader.begin_object("struct BridgeFile");
    std::bitset<5> seen;
    bool has_port = false;
    while (auto key = reader.next_key()) {
      static constexpr std::string_view keys[] = {"version", "pid", "mod", "port", "host"};
      std::size_t index = 0;
      while (index < 5 && keys[index] != *key) ++index;
      reader.read_colon();
      if (index == 5) {
        // The value of an unknown key must still be consumed, or the reader would not stand at the
        // next key; this lets the mod add fields.
        reader.skip_value();
        continue;
      }
      // A repeated known key rejects the file, so neither value silently wins.
      if (seen[index]) return std::nullopt;
      seen[index] = true;
      // The case numbers are positions in keys, so the array, this switch, the bitset size and the
      // two comparisons with 5 must change together.
      switch (index) {
        case 0: out.version = optional_u32(reader); break;
        case 1: out.pid = optional_u32(reader); break;
        case 2: out.mod = optional_text(reader); break;
        case 3:
          // Read without the null option, since a port is required. The reader refuses anything
          // above 65535, so the cast loses nothing.
          out.port = static_cast<std::uint16_t>(reader.read_unsigned(0xFFFF, "u16"));
          has_port = true;
          break;
        default: out.host = optional_text(reader); break;
      }
    }
    reader.end_object();
    // Refuses text after the closing brace, as in a record followed by a stray x.
    reader.finish();
    // Tracked apart from the value, because 0 is both the default and a number the file may hold;
    // that case gets its own message in bridge_endpoint.
    if (!has_port) return std::nullopt;
  } catch (const state::JsonReadError&) {
    return std::nullopt;
  }
  return out;
}

std::optional<BridgeFile> read_bridge_file(const std::filesystem::path& game_dir) {
  // Opened without blocking and read only when it is a regular file: a FIFO
  // put there by anyone counts as "not ready", never as a hung command.
  auto text = content::read_file_below(game_dir / kBridgeFileName, kLargestBridgeFile + 1);
  if (!text) return std::nullopt;
  return parse_bridge_file(*text);
}

Result<BridgeEndpoint> bridge_endpoint(const std::filesystem::path& game_dir) {
  auto file = read_bridge_file(game_dir);
  if (!file) return fail(kBridgeNotReady);
  if (file->port == 0) return fail(kBridgePortInvalid);
  const auto host = trim_unicode_whitespace(file->host.value_or("127.0.0.1"));
  if (host != "127.0.0.1" && host != "localhost") return fail(kBridgeHostRefused);
  return BridgeEndpoint{"http://127.0.0.1:" + std::to_string(file->port), *file};
}

}  // namespace quendari::multiplayer
