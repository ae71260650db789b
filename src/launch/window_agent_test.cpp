/*
 * Follows the window agent jar from its embedded bytes, through its archive entries, to a copy
 * deployed under a data directory and run by a real JVM. entries_of unpacks the jar for the test
 * that inspects names and class versions; the deployment tests call deploy_window_agent and look
 * at the JVM's output or at the file on disk. The last test covers the arithmetic that turns a
 * monitor into a window size.
 */
#include <gtest/gtest.h>

#include "formats/zip_stream_reader.hpp"
#include "launch/java_agent_args.hpp"
#include "launch/launch_java_support.hpp"
#include "launch/launch_test_support.hpp"
#include "launch/window_size.hpp"
#include "tests/fakes/standin_game.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

struct JarEntry {
  std::string name;
  std::string content;
};

// Returns the entries in archive order, which callers rely on when they index or compare them. A
// jar that cannot be opened is recorded as a failure and gives an empty list, so a caller must
// check the size before indexing.
std::vector<JarEntry> entries_of(const fs::path& jar) {
  std::vector<JarEntry> out;
  auto archive = formats::ZipStreamReader::open(jar);
  EXPECT_TRUE(archive);
  for (std::uint64_t i = 0; archive && i < archive->entry_count(); ++i) {
    JarEntry entry{archive->entry(i)->name, {}};
    // Content over 1 MiB is refused, which fails the test instead of comparing a truncated entry.
    // The callback appends, so an entry delivered in several pieces is still whole.
    EXPECT_TRUE(archive->stream(i, 1 << 20, formats::ZipStreamReader::Overrun::refuse, "too large", [&](std::string_view b) {
      entry.content.append(b);
      return ok();
    }));
    out.push_back(std::move(entry));
  }
  return out;
}

TEST(WindowAgent, EmbeddedJarIsTheBuiltOne) {
  EXPECT_EQ(kWindowAgentJar, read_file(QUENDARI_WINDOW_AGENT_JAR));
}

TEST(WindowAgent, ManifestEntriesAndClassVersions) {
  const auto entries = entries_of(QUENDARI_WINDOW_AGENT_JAR);
  // Stops the test here on a short list, because the next lines index the first two entries.
  ASSERT_GE(entries.size(), 7u);
  EXPECT_EQ(entries[0].name, "META-INF/MANIFEST.MF");
  EXPECT_NE(entries[0].content.find("Manifest-Version: 1.0\r\n"), std::string::npos);
  // Matching through the line end keeps a longer class name with the same beginning from passing.
  EXPECT_NE(entries[0].content.find("Premain-Class: app.tolvaren.agent.WindowAgent\r\n"), std::string::npos);
  EXPECT_EQ(entries[1].name, "META-INF/LICENSE-ASM.txt");
  EXPECT_NE(entries[1].content.find("ASM"), std::string::npos);
  std::vector<std::string> ours;
  std::size_t asm_classes = 0;
  for (const auto& e : entries) {
    EXPECT_EQ(e.name.find("org/objectweb"), std::string::npos) << e.name;
    // Class files store the names they refer to as plain text, so a substring search also finds
    // references left inside the bytecode.
    EXPECT_EQ(e.content.find("org/objectweb"), std::string::npos) << e.name << " still names the original package";
    if (!e.name.ends_with(".class")) continue;
    ASSERT_GE(e.content.size(), 8u);
    EXPECT_EQ(e.content.substr(0, 4), "\xCA\xFE\xBA\xBE");
    // The major version is big-endian in bytes 6 and 7, after the magic and the minor version;
    // bytes 00 34 give 52, which is Java 8. The casts keep bytes from 0x80 up from being
    // sign-extended.
    const int major = (static_cast<unsigned char>(e.content[6]) << 8) | static_cast<unsigned char>(e.content[7]);
    EXPECT_LE(major, 52) << e.name << " must load on Java 8";
    if (e.name.starts_with("app/tolvaren/agent/")) ours.push_back(e.name);
    if (e.name.starts_with("app/tolvaren/internal/asm/")) ++asm_classes;
  }
  // Compares names and order at once, so an added, missing or moved agent class fails.
  EXPECT_EQ(ours, (std::vector<std::string>{"app/tolvaren/agent/WindowAgent$MaximizeAfterShow.class",
                                            "app/tolvaren/agent/WindowAgent$ShowWindowClass.class",
                                            "app/tolvaren/agent/WindowAgent$Transformer.class",
                                            "app/tolvaren/agent/WindowAgent.class"}));
  EXPECT_GT(asm_classes, 20u);
}

TEST(WindowAgent, RealJavaMaximisesAfterEveryShow) {
  if (!fs::exists(testing::real_java())) GTEST_SKIP() << "no JDK 17";
  testing::LaunchFixture f;
  auto arg = deploy_window_agent(f.state->data_dir);
  ASSERT_TRUE(arg);
  const std::string class_path = fakes::standin_game_jar().string() + ":" + fakes::standin_library_jar().string() + ":" +
                                 fakes::standin_glfw_jar().string();
  // The agent argument must precede the main class, since the JVM hands whatever follows that
  // class to the program.
  const std::string out = testing::run_java({*arg, "-cp", class_path, fakes::kStandinMainClass, "--standin-window"});
  EXPECT_NE(out.find("[Tolvaren] GLFW maximize hook ready\n"), std::string::npos) << out;
  // The four lines must be adjacent: each window is maximized straight after its own show and
  // before the next window appears.
  EXPECT_NE(out.find("glfw: show 7\nglfw: maximize 7\nglfw: show 8\nglfw: maximize 8\n"), std::string::npos) << out;
}

TEST(WindowAgent, ChangedFileOnDiskIsRewritten) {
  testing::LaunchFixture f;
  const auto path = f.state->data_dir / "agents" / kWindowAgentFile;
  auto first = deploy_window_agent(f.state->data_dir);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "-javaagent:" + path.string());
  // The second variant keeps every original byte and adds one, so a check of the beginning alone
  // would miss it.
  for (const std::string& changed : {std::string("junk"), std::string(kWindowAgentJar) + "x"}) {
    write_file(path, changed);
    ASSERT_TRUE(deploy_window_agent(f.state->data_dir));
    EXPECT_EQ(read_file(path), kWindowAgentJar);
  }
}

TEST(WindowSize, MonitorInLogicalPixelsLessTheTaskbar) {
  EXPECT_EQ(maximized_window_size(platform::MonitorGeometry{2560, 1440, 1.5}), (WindowSize{1706, 896}));
  EXPECT_EQ(maximized_window_size(platform::MonitorGeometry{1920, 1080, 1}), (WindowSize{1920, 1016}));
  // 50 less 64 would be negative, so the height is held at 0.
  EXPECT_EQ(maximized_window_size(platform::MonitorGeometry{100, 50, 1}), (WindowSize{100, 0}));
  EXPECT_EQ(maximized_window_size(std::nullopt), (WindowSize{1280, 736}));
  platform::HeadlessApp headless;
  EXPECT_EQ(main_window_monitor(headless), std::nullopt) << "no window, no monitor";
}

}  // namespace
}  // namespace quendari::launch
