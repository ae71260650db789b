#pragma once
// Block models with their parents: textures merged child over parent, the
// nearest elements list, each name resolved once per preview.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "schematics/model_context.hpp"

namespace quendari::schematics {

// `chain` holds the names being resolved (a loop or more than 16 fails).
Result<ResolvedModel> resolve_block_model(ModelContext& context, const std::string& name,
                                          std::vector<std::string>& chain);

}  // namespace quendari::schematics
