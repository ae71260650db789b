#pragma once
// A selection's blocks as a surface model: "world.obj" with the visible block
// faces as quadrilaterals, "world.mtl" with one flat colour per palette entry,
// and the readme "说明.txt"; one block is one unit.
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"
#include "platform/runtime/runtime.hpp"
#include "worlds/archive_export.hpp"
#include "worlds/selection_blocks.hpp"

namespace quendari::worlds {

inline constexpr const char* kModelTooManyFaces = "模型表面超过 80 万个面，请缩小选区后重试。";
inline constexpr std::uint64_t kModelMaxFaces = 800'000;

inline constexpr const char* kModelObjFile = "world.obj";
inline constexpr const char* kModelMtlFile = "world.mtl";
inline constexpr const char* kModelReadmeFile = "说明.txt";

// Writes the three files into `dir` (each created or truncated), reporting one
// step of "读取并导出存档" per layer. A failure leaves what was written for the
// caller to remove. `face_limit` is the 800,000 faces a model may have.
Status export_world_obj(const SelectionBlocks& blocks, const std::filesystem::path& dir,
                        const runtime::CancelFlag& cancel, ExportProgress& progress,
                        std::uint64_t face_limit = kModelMaxFaces);

}  // namespace quendari::worlds
