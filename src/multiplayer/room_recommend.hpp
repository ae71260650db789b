#pragma once
// multiplayer_recommend: a player limit and a server memory for this machine.
// A conservative local answer bounds everything; the AI service may refine it
// within those bounds, and whenever it cannot be used the local answer stands.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "platform/memory_status.hpp"
#include "state/app_context.hpp"

namespace quendari::multiplayer {

inline constexpr const char* kRecommendModel = "gpt-5.6-sol";
inline constexpr unsigned kRecommendMaxTokens = 1200;
inline constexpr const char* kRecommendLocalReason = "AI 建议暂不可用，已按当前可用内存和逻辑核心数保守计算。";
inline constexpr const char* kRecommendDefaultReason = "根据当前硬件建议";
inline constexpr std::size_t kRecommendReasonChars = 80;
inline constexpr const char* kRecommendPrompt =
    "你是Minecraft联机配置助手。根据真实硬件与内存压力给出保守建议，不要承诺稳定帧率或TPS。返回JSON "
    "{max_players:1到20整数,memory_mb:至少512且不超过safe_memory_mb,reason:60个中文字以内}。maximum_players是"
    "硬性上限，不得超过。内存压力大时降低人数。世界联机同时运行客户端，需保留客户端内存。网络RTT不是带宽，不得据此"
    "虚构带宽。";

// What this machine can bear, computed locally.
struct RoomBounds {
  unsigned cores = 2;                  // logical processors; 2 when the system says 0
  std::uint64_t safe_memory_mb = 512;  // 512 to 8,192 in steps of 256
  std::uint64_t maximum_players = 1;   // 1 to 20
};

RoomBounds room_bounds(const platform::MemoryStatus& memory, unsigned logical_processors);

// The answer from the service's JSON (any value; non-objects count as empty),
// brought inside the bounds; keys in ascending order.
nlohmann::json recommendation_from_service(const nlohmann::json& service, const RoomBounds& bounds,
                                           const platform::MemoryStatus& memory);
// The answer when the service cannot be used.
nlohmann::json local_recommendation(const RoomBounds& bounds, const platform::MemoryStatus& memory);

Result<nlohmann::ordered_json> multiplayer_recommend_command(state::AppContext& ctx, const nlohmann::json& args);

}  // namespace quendari::multiplayer
