#pragma once
// Names for the numeric blocks of saves written before 1.13, from the table
// the build embeds (legacy_block_table.json: "<id>:<data>" to a block state).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quendari::worlds {

// The table's block state for the pair, or nothing: ids above 255, data values
// the game never used for that id, and every pair when the embedded table
// cannot be parsed. The text lives as long as the process.
const std::string* find_legacy_block(std::uint16_t id, std::uint8_t data);

// The same as a result: the block state, or "旧版方块 <id>:<data> 没有可靠的
// 转换映射…" naming the pair. Ids come as 16-bit numbers because structure files
// store them so; only 0-255 can be in the table.
Result<std::string> legacy_block_name(std::uint16_t id, std::uint8_t data);

// How many rows the parsed table holds (0 when it could not be parsed).
std::size_t legacy_block_table_size();

}  // namespace quendari::worlds
