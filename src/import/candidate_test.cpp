/*
 * Takes candidates through their JSON form and back, then checks what the readers refuse. The
 * first test sends the same record through the text reader and the value reader, since both must
 * rebuild it exactly. The second changes one thing at a time and expects the one shared error
 * text.
 */
#include "import/candidate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quendari::import {
namespace {

// ready follows from reason: without a reason the sample is ready, with one it is not.
Candidate sample(std::optional<std::string> reason = std::nullopt) {
  return Candidate{"ab12", "1.20.1-Fabric", "1.20.1-Fabric", "Fabric", "/g/.minecraft", "/g/.minecraft/versions/x",
                   false, !reason, true, reason};
}

TEST(CandidateRecord, TheValueFormReadsBackInBothShapes) {
  for (const auto& c : {sample(), sample("缺少核心 JAR：1.20.1，请在原启动器补全。")}) {
    const auto value = candidate_to_value(c);
    EXPECT_EQ(value.size(), 10u);
    EXPECT_EQ(value.begin().key(), "key");
    auto object = read_candidates(nlohmann::ordered_json::array({value}).dump());
    ASSERT_TRUE(object) << object.error();
    EXPECT_EQ(object->front(), c);
    // The array of the ten values in field order reads the same.
    nlohmann::json array = nlohmann::json::array();
    // The value keeps field order, so the array does too; dumping and parsing turns each ordered
    // value into the plain JSON type.
    for (const auto& [key, v] : value.items()) array.push_back(nlohmann::json::parse(v.dump()));
    auto from_array = candidates_from_value(nlohmann::json::array({array}));
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(from_array->front(), c);
  }
  EXPECT_TRUE(candidate_to_value(sample())["reason"].is_null());
}

TEST(CandidateRecord, ReadingRefusesWhatIsNotACandidate) {
  auto value = nlohmann::json::parse(candidate_to_value(sample()).dump());
  auto without_reason = value;
  without_reason.erase("reason");
  without_reason["extra"] = 1;
  auto read = candidates_from_value(nlohmann::json::array({without_reason}));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->front().reason, std::nullopt);

  auto without_key = value;
  without_key.erase("key");
  auto wrong_type = value;
  wrong_type["ready"] = "yes";
  auto short_array = nlohmann::json::array({"k", "n"});
  for (const auto& bad : {without_key, wrong_type, short_array, nlohmann::json(5)}) {
    EXPECT_EQ(candidates_from_value(nlohmann::json::array({bad})), fail(kCandidateUnreadable)) << bad.dump();
  }
  // The bare object is refused because the reader wants a list around it.
  EXPECT_EQ(candidates_from_value(value), fail(kCandidateUnreadable));

  // A key given twice, even with the same value, is refused.
  std::string text = "[" + value.dump();
  // The text ends in the object's closing brace here, so inserting one place before the end puts
  // the second name inside the object.
  text.insert(text.size() - 1, ",\"name\":\"other\"");
  text += "]";
  EXPECT_EQ(read_candidates(text), fail(kCandidateUnreadable));
  EXPECT_EQ(read_candidates("[{"), fail(kCandidateUnreadable));
}

}  // namespace
}  // namespace quendari::import
