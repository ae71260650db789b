/*
 * Parses a chat-completions body twice, because the model's reply is itself a JSON document
 * carried as text inside the service's answer. The first fault ends the reading with a text for
 * the user, so a verdict exists only once its summary has passed the checks. Laying a verdict over
 * a record is a separate, pure step that leaves storing the result to the caller.
 */
#include "launch/game_error_ai_answer.hpp"

#include <nlohmann/json.hpp>

#include "assistant/ai_chat/chat_completion.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"

namespace quendari::launch {
namespace {

constexpr const char* kBodyNotJson = "AI 返回格式无效，原初步分析已保留。";
constexpr const char* kNoText = "AI 没有返回分析文本，原初步分析已保留。";
constexpr const char* kContentNotJson = "AI 分析格式无效，原初步分析已保留。";
constexpr const char* kBadSummary = "AI 分析结论缺失或过长，原初步分析已保留。";

// Unicode scalar values of valid UTF-8 (the JSON reader accepts nothing else).
std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes look like 10xxxxxx, so counting the others counts characters: "错" is
  // three bytes and counts once.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// The first `limit` text elements of an array member, each cut to 400 characters.
std::vector<std::string> texts_of(const nlohmann::json& answer, const char* name, std::size_t limit) {
  std::vector<std::string> out;
  auto it = answer.find(name);
  if (it == answer.end() || !it->is_array()) return out;
  for (const auto& element : *it) {
    // The limit counts kept texts, not positions: with a limit of 3, [1, "一", null, "二"] still
    // gives both texts.
    if (out.size() == limit) break;
    if (element.is_string()) out.emplace_back(utf8_prefix(element.get_ref<const std::string&>(), kAiItemMaxChars));
  }
  return out;
}

}  // namespace

Result<AiVerdict> read_ai_verdict(std::string_view body) {
  auto answer = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (answer.is_discarded()) return fail(kBodyNotJson);
  auto content = ai_chat::first_choice_content(answer);
  if (!content) return fail(kNoText);
  auto verdict = nlohmann::json::parse(*content, nullptr, /*allow_exceptions=*/false);
  if (verdict.is_discarded()) return fail(kContentNotJson);
  if (!verdict.is_object()) return fail(kBadSummary);

  auto summary = verdict.find("summary");
  if (summary == verdict.end() || !summary->is_string()) return fail(kBadSummary);
  const auto& text = summary->get_ref<const std::string&>();
  // Trimming serves the emptiness test only.
  if (trim_unicode_whitespace(text).empty() || scalar_count(text) > kAiSummaryMaxChars) return fail(kBadSummary);

  return AiVerdict{text, texts_of(verdict, "causes", kAiMaxCauses),
                   texts_of(verdict, "suggestions", kAiMaxSuggestions)};
}

GameErrorRecord apply_ai_verdict(GameErrorRecord record, const AiVerdict& verdict) {
  record.summary = verdict.summary;
  record.analysis_kind = "ai";
  // The old findings go even when the verdict names no cause, so the list can end up empty.
  record.findings.clear();
  for (const auto& cause : verdict.causes) record.findings.push_back({"可能原因", cause, ""});
  record.suggestions = verdict.suggestions;
  return record;
}

}  // namespace quendari::launch
