/*
 * Runs the identity reader against a throwaway directory tree that stands in for the file system
 * root, so the results do not depend on the machine's own firmware or machine id. Each test writes
 * just the files it wants to be found. The bounded read is tested separately, with lambdas in
 * place of real file access.
 */
#include "platform/machine_identity.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "core/uuid.hpp"

namespace quendari::platform {
namespace {

namespace fs = std::filesystem;

// The fixture creates the directories but no files, so a test that writes nothing sees every
// identity file as missing.
class MachineIdentityTest : public ::testing::Test {
 protected:
  // The random UUID in the name keeps tests that run at the same time out of each other's trees.
  MachineIdentityTest() : root(fs::temp_directory_path() / ("qd-identity-" + new_uuid_v4())) {
    fs::create_directories(root / "sys/class/dmi/id");
    fs::create_directories(root / "etc");
  }
  ~MachineIdentityTest() override { fs::remove_all(root); }
  void write(const fs::path& relative, const std::string& text) { std::ofstream(root / relative) << text; }
  fs::path root;
};

TEST_F(MachineIdentityTest, FirmwareUuidAndSerialWhereReadable) {
  write("sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8052-b4c04f4e3332\n");
  write("sys/class/dmi/id/product_serial", "ABC123\n");
  // Present as well, to show that the firmware's UUID wins over it.
  write("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  auto id = read_machine_identity(root);
  ASSERT_TRUE(id.has_value()) << id.error();
  // The trailing newline is expected: the reader does not trim.
  EXPECT_EQ(id->uuid, "4c4c4544-0042-3510-8052-b4c04f4e3332\n");
  EXPECT_EQ(id->serial, "ABC123\n");
}

TEST_F(MachineIdentityTest, SerialMayBeMissing) {
  write("sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8052-b4c04f4e3332\n");
  auto id = read_machine_identity(root);
  ASSERT_TRUE(id.has_value());
  // A missing serial does not make the whole read fail, nor does it lead to the machine id.
  EXPECT_EQ(id->serial, "");
}

TEST_F(MachineIdentityTest, FallsBackToTheMachineIdWithoutFirmwareUuid) {
  write("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  auto id = read_machine_identity(root);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->uuid, "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  EXPECT_EQ(id->serial, "");
}

TEST_F(MachineIdentityTest, AnEmptyFirmwareUuidIsReportedAsRead) {
  // Readable but blank: the caller decides it is no valid UUID; no silent fallback.
  write("sys/class/dmi/id/product_uuid", "");
  write("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  auto id = read_machine_identity(root);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->uuid, "");
}

TEST_F(MachineIdentityTest, NothingReadableFails) {
  EXPECT_FALSE(read_machine_identity(root).has_value());
}

// Both places hold a FIFO, so the fallback has to refuse one too. Neither has a writer, so a
// blocking open would hang the test instead of failing it.
TEST_F(MachineIdentityTest, SpecialFilesAreRefused) {
  ASSERT_EQ(::mkfifo((root / "sys/class/dmi/id/product_uuid").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root / "etc/machine-id").c_str(), 0600), 0);
  EXPECT_FALSE(read_machine_identity(root).has_value());
}

TEST(MachineIdentityWithin, GivesUpOnAHangingRead) {
  auto started = std::chrono::steady_clock::now();
  auto id = read_machine_identity_within(std::chrono::milliseconds(50), [] {
    // The sleep of 600 ms outlasts the 500 ms checked below, so a caller that waited for the
    // worker to end would fail the test. The limit of 50 ms leaves 450 ms of slack for a slow
    // machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return Result<MachineIdentity>(MachineIdentity{"late", ""});
  });
  EXPECT_FALSE(id.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));

  // With a generous limit, the answer of the callback must come through unchanged.
  auto quick = read_machine_identity_within(std::chrono::seconds(5),
                                            [] { return Result<MachineIdentity>(MachineIdentity{"u", "s"}); });
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(quick->uuid, "u");
}

}  // namespace
}  // namespace quendari::platform
