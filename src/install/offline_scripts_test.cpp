/*
 * Checks the script builders byte for byte, then writes real scripts into a temporary data folder
 * and runs one. The fixture pairs that folder with the process-wide executable override, which a
 * test may set and the destructor clears. Without an override the script is expected to name the
 * test program itself.
 */
#include "install/offline_scripts.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "install/instance_test_support.hpp"
#include "install/java_test_support.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using testing::InstanceData;
using testing::read_bytes;

constexpr const char* kId = "0f8c2a4e-1b7d-4c3e-9a5f-6d2b8e1c7a90";

TEST(OfflineScripts, WindowsBuildersBytes) {
  EXPECT_EQ(build_powershell_script(R"(C:\Program Files\O'Brien\app.exe)", kId),
            "\xEF\xBB\xBF# Quendari 离线启动，不含令牌。\r\n"
            "& 'C:\\Program Files\\O''Brien\\app.exe' --launch-offline '0f8c2a4e-1b7d-4c3e-9a5f-6d2b8e1c7a90'\r\n"
            "exit $LASTEXITCODE\r\n");
  // "%~dp0" ends at its own 0; the 0 after it is the first character of the id.
  EXPECT_EQ(build_cmd_wrapper(kId),
            "@echo off\r\n"
            "powershell.exe -NoLogo -NoProfile -ExecutionPolicy Bypass -File "
            "\"%~dp00f8c2a4e-1b7d-4c3e-9a5f-6d2b8e1c7a90.ps1\"\r\n");
  // The quote in O'Brien becomes four characters: close, backslash, quote, reopen.
  EXPECT_EQ(build_shell_script("/opt/O'Brien/q", "id"),
            "#!/bin/sh\n# Quendari 离线启动，不含令牌。\nexec '/opt/O'\\''Brien/q' --launch-offline 'id'\n");
}

class OfflineScriptFiles : public ::testing::Test {
 protected:
  // The override outlives the fixture object, so leaving it set would make
  // TheRealExecutableByDefault depend on test order.
  ~OfflineScriptFiles() override { set_script_executable_for_test({}); }
  InstanceData data;
};

TEST_F(OfflineScriptFiles, TheScriptStartsTheExecutableWithItsArguments) {
  // A stand-in launcher in a folder whose name holds a space and a quote; it
  // records the arguments it was given, one per line.
  const fs::path exe = data.dir / "O'Brien apps" / "quendari launcher";
  const fs::path record = data.dir / "argv.txt";
  // "$@" leaves out the program's own name, so the record holds just the two arguments the script
  // passes.
  testing::write_script(exe, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + "'");
  set_script_executable_for_test(exe);
  state::Instance instance;
  instance.id = kId;
  ASSERT_EQ(write_offline_launch_script(*data.state, instance), ok());
  const fs::path script = offline_script_path(*data.state, kId);
  EXPECT_EQ(script.parent_path(), data.data() / "launch-scripts");
  EXPECT_EQ(script.stem().string(), kId);
  EXPECT_EQ(script.extension().string(), ".sh");
  struct stat info {};
  ASSERT_EQ(::stat(script.c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(std::system(("'" + script.string() + "'").c_str()), 0);
  EXPECT_EQ(read_bytes(record), "--launch-offline\n" + std::string(kId) + "\n");
  // Writing again gives the same bytes.
  const auto first = read_bytes(script);
  ASSERT_EQ(write_offline_launch_script(*data.state, instance), ok());
  EXPECT_EQ(read_bytes(script), first);
}

TEST_F(OfflineScriptFiles, UnsuitableIdsWriteNothing) {
  // One id for each way to fail: a space, a dot, a percent sign, no characters at all, and a
  // letter outside ASCII.
  for (const char* id : {"a b", "a.b", "50%", "", "ä"}) {
    state::Instance instance;
    instance.id = id;
    EXPECT_EQ(write_offline_launch_script(*data.state, instance), fail(kScriptIdUnsuitable)) << id;
  }
  // The id is refused before the first write, so not even the folder appears.
  EXPECT_FALSE(fs::exists(data.data() / "launch-scripts"));
}

TEST_F(OfflineScriptFiles, TheRealExecutableByDefault) {
  state::Instance instance;
  instance.id = "abc_DEF-1";
  ASSERT_EQ(write_offline_launch_script(*data.state, instance), ok());
  const auto text = read_bytes(offline_script_path(*data.state, instance.id));
  // The path is compared without escaping, which holds while the test program's own path has no
  // single quote.
  EXPECT_NE(text.find("exec '" + fs::read_symlink("/proc/self/exe").string() + "' --launch-offline 'abc_DEF-1'"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace quendari::install
