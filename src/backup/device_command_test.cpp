/*
 * Checks the backup_device answer with made-up fingerprint and store functions, so the outcome
 * does not depend on this machine's hardware or stored keys. The cases are key present, key
 * missing and no fingerprint.
 */
#include <gtest/gtest.h>

#include "backup/device_command.hpp"
#include "tests/fakes/commands/command_call.hpp"

namespace quendari::backup {
namespace {

using fakes::CommandFixture;

// As long as a real fingerprint, which is the 64 hex digits of a SHA-256.
const std::string kFingerprint(64, 'a');

TEST(BackupDevice, EnrolledMachineWithItsKey) {
  CommandFixture f;
  std::string asked;
  auto handler = backup_device_command([] { return Result<std::string>(kFingerprint); },
                                       [&](std::string_view name) {
                                         asked = name;
                                         return true;
                                       });
  auto answer = f.call_with(handler, "backup_device");
  ASSERT_TRUE(answer.has_value());
  // Comparing the dump also pins the order of the fields, which ordered_json keeps as inserted.
  EXPECT_EQ(answer->dump(), R"({"available":true,"fingerprint":")" + kFingerprint +
                                R"(","key_available":true,"protection":")" + kBackupProtection + R"("})");
  EXPECT_EQ(asked, "backup-master-" + kFingerprint);
}

// The fingerprint alone decides "available"; a missing key changes only "key_available".
TEST(BackupDevice, DeletedKeyEntryIsReportedAsUnavailable) {
  CommandFixture f;
  auto handler = backup_device_command([] { return Result<std::string>(kFingerprint); },
                                       [](std::string_view) { return false; });
  auto answer = f.call_with(handler, "backup_device");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ((*answer)["available"], true);
  EXPECT_EQ((*answer)["key_available"], false);
}

TEST(BackupDevice, FingerprintFailureIsAnAnswerNotARejection) {
  CommandFixture f;
  // Set by the probe if it runs; it must stay false, because the handler returns before looking up
  // a key.
  bool store_asked = false;
  auto handler =
      backup_device_command([]() -> Result<std::string> { return fail("设备没有有效 SMBIOS UUID，不能建立设备绑定"); },
                            [&](std::string_view) { return store_asked = true; });
  auto answer = f.call_with(handler, "backup_device");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->dump(), R"({"available":false,"error":"设备没有有效 SMBIOS UUID，不能建立设备绑定"})");
  EXPECT_FALSE(store_asked);
}

}  // namespace
}  // namespace quendari::backup
