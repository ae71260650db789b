/*
 * Checks what `backup_device` answers when the device can be identified, when its key is gone and
 * when it cannot be identified. The handler is built from two functions, one giving the
 * fingerprint and one telling whether a named key exists, so each test sets the outcome with
 * lambdas. Each registers it on a dispatcher of its own.
 */
#include <gtest/gtest.h>

#include "app/builtin_commands.hpp"
#include "app/command_test_support.hpp"

namespace quendari::app {
namespace {

using testing::CommandFixture;

// The parentheses matter: with braces this would be the two characters "@a" instead of 64 letters.
const std::string kFingerprint(64, 'a');

TEST(BackupDevice, EnrolledMachineWithItsKey) {
  CommandFixture f;
  Dispatcher d;
  std::string asked;
  d.register_handler("backup_device", backup_device_command([] { return Result<std::string>(kFingerprint); },
                                                            [&](std::string_view name) {
                                                              asked = name;
                                                              return true;
                                                            }));
  auto answer = f.call(d, "backup_device");
  ASSERT_TRUE(answer.has_value());
  // Comparing the dumped text also fixes the order of the fields.
  EXPECT_EQ(answer->dump(), R"({"available":true,"fingerprint":")" + kFingerprint +
                                R"(","key_available":true,"protection":")" + kBackupProtection + R"("})");
  EXPECT_EQ(asked, "backup-master-" + kFingerprint);
}

TEST(BackupDevice, DeletedKeyEntryIsReportedAsUnavailable) {
  CommandFixture f;
  Dispatcher d;
  d.register_handler("backup_device", backup_device_command([] { return Result<std::string>(kFingerprint); },
                                                            [](std::string_view) { return false; }));
  auto answer = f.call(d, "backup_device");
  ASSERT_TRUE(answer.has_value());
  // A missing key does not make the device unavailable; the two fields are independent.
  EXPECT_EQ((*answer)["available"], true);
  EXPECT_EQ((*answer)["key_available"], false);
}

TEST(BackupDevice, FingerprintFailureIsAnAnswerNotARejection) {
  CommandFixture f;
  Dispatcher d;
  // Set by the lambda's assignment, whose value is also its return value.
  bool store_asked = false;
  d.register_handler("backup_device",
                     backup_device_command([]() -> Result<std::string> { return fail("设备没有有效 SMBIOS UUID，不能建立设备绑定"); },
                                           [&](std::string_view) { return store_asked = true; }));
  auto answer = f.call(d, "backup_device");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->dump(), R"({"available":false,"error":"设备没有有效 SMBIOS UUID，不能建立设备绑定"})");
  // The key's name contains the fingerprint, so without one there is nothing to look up.
  EXPECT_FALSE(store_asked);
}

}  // namespace
}  // namespace quendari::app
