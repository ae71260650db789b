#pragma once
// Which models a block state draws: its properties, and the matching
// entries of its blockstate file ("variants" first, then "multipart").
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "schematics/model_context.hpp"

namespace quendari::schematics {

struct BlockState {
  std::string name;                               // namespaced, without properties
  std::map<std::string, std::string> properties;  // a later key replaces an earlier one
};

// "oak_stairs[facing=east,half=bottom]" read as a state.
BlockState parse_block_state(std::string_view text);

// The model references (JSON objects as the file holds them) in drawing order.
std::vector<nlohmann::json> select_model_references(const nlohmann::json& blockstates, const BlockState& state);

// Reads the state's blockstate file and selects; "没有匹配的方块状态模型" when
// nothing applies.
Result<std::vector<nlohmann::json>> model_references(ModelContext& context, const BlockState& state);

}  // namespace quendari::schematics
