/*
 * Reads an AI chat response in two stages: the body is JSON whose first choice carries a text, and
 * that text is parsed as JSON again for a summary and a list of picks. Failure at either stage
 * returns its own message, while missing or mistyped fields inside valid content fall back to
 * default texts.
 */
#include <nlohmann/json.hpp>

#include "assistant/ai_chat/chat_completion.hpp"
#include "content/mod_catalog_recommend.hpp"
#include "core/utf8.hpp"

namespace quendari::content {
namespace {

constexpr const char* kRecommendBodyInvalid = "AI 推荐响应无效";
constexpr const char* kNoContent = "AI 没有返回推荐";
constexpr const char* kContentInvalid = "AI 推荐格式无效，请重试。";
constexpr const char* kDefaultSummary = "已结合当前模组选择补充内容。";
constexpr const char* kDefaultReason = "适合当前实例的补充模组";

std::string text_or(const nlohmann::json& object, const char* name, const char* fallback) {
  if (object.is_object()) {
    auto it = object.find(name);
    if (it != object.end() && it->is_string())
      return std::string(utf8_prefix(it->get_ref<const std::string&>(), kRecommendTextChars));
  }
  return std::string(utf8_prefix(fallback, kRecommendTextChars));
}

}  // namespace

Result<RecommendAnswer> read_recommend_answer(std::string_view body) {
  auto answer = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) return fail(kRecommendBodyInvalid);
  auto content = ai_chat::first_choice_content(answer);
  if (!content) return fail(kNoContent);
  auto picks = nlohmann::json::parse(*content, nullptr, /*allow_exceptions=*/false);
  if (picks.is_discarded()) return fail(kContentInvalid);

  RecommendAnswer out;
  out.summary = text_or(picks, "summary", kDefaultSummary);
  // Valid JSON that is not an object still succeeds, with the default summary and no picks. The
  // same holds for a missing or mistyped list below.
  if (!picks.is_object()) return out;
  auto list = picks.find("recommendations");
  if (list == picks.end() || !list->is_array()) return out;
  for (const auto& element : *list) {
    // Every element counts toward the six, even one that is refused later.
    if (out.picks.size() == kRecommendMaxPicks) break;
    RecommendPick pick;
    if (element.is_object()) {
      auto id = element.find("project_id");
      // An element without a string project_id is still added, with that field left as it was
      // constructed, and takes one of the places.
      if (id != element.end() && id->is_string()) pick.project_id = id->get<std::string>();
    }
    pick.reason = text_or(element, "reason", kDefaultReason);
    out.picks.push_back(std::move(pick));
  }
  return out;
}

}  // namespace quendari::content
