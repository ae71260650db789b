// Which Java a launch accepts: the version record's requirement against the
// chosen executable, probed through small scripts that answer "-version".
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launch/launch_identity.hpp"
#include "launch/launch_test_support.hpp"
#include "state/app_state.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path fake_java(const fs::path& dir, const std::string& name, const std::string& banner) {
  const fs::path script = dir / name / "bin" / "java";
  // The banner goes to standard error, where java -version prints. An empty one leaves a script
  // that runs, prints nothing and exits with 0. The text sits in single quotes for the shell, so a
  // banner must not contain one.
  testing::write_file(script, "#!/bin/sh\n" + (banner.empty() ? std::string() : "echo '" + banner + "' >&2\n"));
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(LaunchJava, RequirementComesFromTheRecordElseEight) {
  EXPECT_EQ(required_java_major(json{{"javaVersion", {{"majorVersion", 21}}}}), 21u);
  EXPECT_EQ(required_java_major(json::object()), 8u);
  EXPECT_EQ(required_java_major(json{{"javaVersion", {{"majorVersion", -3}}}}), 8u);
  // A quoted "17" is a string, and no conversion is tried.
  EXPECT_EQ(required_java_major(json{{"javaVersion", {{"majorVersion", "17"}}}}), 8u);
}

TEST(LaunchJava, ChosenJavaIsProbedAndCheckedAgainstTheRequirement) {
  testing::LaunchFixture f;
  struct Case {
    const char* banner;
    std::uint64_t required;
    std::optional<std::string> refusal;
  };
  // Java 25 passes for 21 because newer majors are accepted from 17 on. Java 17 fails for 16,
  // where only the same major will do. "1.8.0_401" has to be read as 8, not 1. The empty banner
  // gives major 0.
  const Case cases[] = {
      {"openjdk version \"25\" 2025-09-16", 21, std::nullopt},
      {"openjdk version \"17.0.9\" 2023-10-17", 21, "所选 Java 17 不兼容所需 Java 21，请在其他设置中重新选择或改用自动选择。"},
      {"openjdk version \"17.0.9\" 2023-10-17", 16, "所选 Java 17 不兼容所需 Java 16，请在其他设置中重新选择或改用自动选择。"},
      {"java version \"1.8.0_401\"", 8, std::nullopt},
      {"openjdk version \"17.0.9\" 2023-10-17", 8, "所选 Java 17 不兼容所需 Java 8，请在其他设置中重新选择或改用自动选择。"},
      {"", 17, "所选 Java 0 不兼容所需 Java 17，请在其他设置中重新选择或改用自动选择。"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The version record and the chosen path are enough here: with java_path set, settle_java
    // returns before it looks at ctx.online or obtains a runtime.
    LaunchContext ctx;
    ctx.version = json{{"javaVersion", {{"majorVersion", c.required}}}};
    // Each case gets its own folder (j0, j1, ...), so an answer remembered for an earlier path
    // cannot stand in for this one.
    ctx.options.java_path = fake_java(f.dir.path(), "j" + std::to_string(n++), c.banner).string();
    auto settled = settle_java(*f.state, ctx);
    if (c.refusal) {
      ASSERT_FALSE(settled) << c.banner;
      EXPECT_EQ(settled.error(), *c.refusal);
    } else {
      ASSERT_TRUE(settled) << c.banner << ": " << settled.error();
      EXPECT_EQ(ctx.java_executable, fs::path(ctx.options.java_path));
    }
  }
}

TEST(LaunchMemory, InstanceValueAsItIsElseAutomaticWithTheExactFabricName) {
  LaunchContext ctx;
  LaunchEnvironment env;
  env.memory = [] { return Result<platform::MemoryStatus>(platform::MemoryStatus{16384, 12000, "normal"}); };
  ctx.instance.memory_mb = 100;  // no bounds applied at launch
  ASSERT_TRUE(settle_memory(env, ctx));
  EXPECT_EQ(ctx.heap_mb, 100u);

  ctx.instance.memory_mb = 0;
  // Only the exact spelling "Fabric" raises the heap to 4096; "fabric" gets the same 3072 as no
  // loader.
  const std::vector<std::pair<std::string, std::uint32_t>> loaders = {{"Fabric", 4096}, {"fabric", 3072}, {"", 3072}};
  for (const auto& [loader, heap] : loaders) {
    ctx.instance.loader = loader;
    ASSERT_TRUE(settle_memory(env, ctx));
    EXPECT_EQ(ctx.heap_mb, heap) << loader;
  }
  // memory_mb is still 0, so the failing reading is reached. With a value set, settle_memory would
  // return before calling it.
  env.memory = [] { return Result<platform::MemoryStatus>(fail(platform::kMemoryUnreadableMessage)); };
  auto refused = settle_memory(env, ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), platform::kMemoryUnreadableMessage);
}

}  // namespace
}  // namespace quendari::launch
