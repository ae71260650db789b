/*
 * Exercises the agent import against real files and archives in temporary directories. Each test
 * builds its own `ImportFixture`, makes JARs in `picks`, imports them into the instance `inst` and
 * then compares the returned options, the stored options and the copies in `agents/`. The error
 * texts are compared literally, so rewording a message means changing these tests too.
 */
#include "launch/java_agent_import.hpp"

#include <zip.h>

#include <gtest/gtest.h>

#include "launch/launch_test_support.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::launch {
namespace {

namespace fs = std::filesystem;
using testing::LaunchFixture;
using testing::read_file;
using testing::write_file;

constexpr const char* kAgentManifest = "Manifest-Version: 1.0\r\nPremain-Class: demo.Agent\r\n\r\n";

// A JAR of exactly `total` bytes: the manifest and one stored padding entry
// whose length is chosen so the whole archive has that size.
void write_jar_of_size(const fs::path& path, std::uint64_t total) {
  // Runs twice on the same path; ZIP_TRUNCATE discards the archive of the first run.
  auto write_with_padding = [&](std::uint64_t padding) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // libzip does not copy these buffers and reads them only in `zip_close`, so they must outlive
    // the calls that add them.
    static std::string manifest = kAgentManifest;
    static std::string pad;
    pad.assign(static_cast<std::size_t>(padding), '\0');
    zip_source_t* m = zip_source_buffer(archive, manifest.data(), manifest.size(), 0);
    ASSERT_GE(zip_file_add(archive, "META-INF/MANIFEST.MF", m, ZIP_FL_ENC_RAW), 0);
    zip_source_t* p = zip_source_buffer(archive, pad.data(), pad.size(), 0);
    const zip_int64_t index = zip_file_add(archive, "pad.bin", p, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0);
    // Stored uncompressed, so each padding byte adds exactly one byte to the archive; zeros would
    // otherwise shrink to almost nothing.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    ASSERT_EQ(zip_close(archive), 0);
  };
  write_with_padding(0);
  // The size with empty padding is the fixed cost of the archive. If it were 300 bytes, a total of
  // 67108864 would need 67108564 bytes of padding. `total` must not be below this cost, as the
  // unsigned subtraction would wrap.
  const auto overhead = fs::file_size(path);
  write_with_padding(total - overhead);
  ASSERT_EQ(fs::file_size(path), total);
}

struct ImportFixture : LaunchFixture {
  fakes::TempDir picks;
  fs::path jar(const std::string& name, const std::string& manifest = kAgentManifest) {
    const auto path = picks / name;
    fakes::write_zip(path, {{"META-INF/MANIFEST.MF", manifest}, {"demo/Agent.class", "\xCA\xFE\xBA\xBE"}});
    return path;
  }
  // With the error code, a missing `agents/` gives an empty list instead of an exception, so tests
  // can also use this before anything was imported.
  std::vector<fs::path> copies() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state->data_dir / "agents", ec)) out.push_back(e.path());
    return out;
  }
};

TEST(ImportJavaAgent, NewEntryIsDisabledUnderThePickedName) {
  ImportFixture f;
  const auto source = f.jar("我的 Agent.jar");
  auto options = import_java_agent(*f.state, "inst", source);
  ASSERT_TRUE(options) << options.error();
  ASSERT_EQ(options->agents.size(), 1u);
  const Agent& added = options->agents[0];
  EXPECT_EQ(added.name, "我的 Agent.jar");
  EXPECT_FALSE(added.enabled);
  EXPECT_EQ(added.args, "");
  // 36 characters of UUID and 4 of `.jar`.
  ASSERT_EQ(added.file.size(), 36u + 4u);
  EXPECT_TRUE(added.file.ends_with(".jar"));
  // The version digit follows 8 digits, a hyphen, 4 digits and another hyphen: index 14.
  EXPECT_EQ(added.file[14], '4') << "a version 4 UUID";
  EXPECT_EQ(read_file(f.state->data_dir / "agents" / added.file), read_file(source));
  // Reads the options back from disk, so the returned value is also shown to be the stored one.
  EXPECT_EQ(load_launch_options(*f.state, "inst"), *options);

  // The same JAR again gives a second entry and a second copy.
  auto again = import_java_agent(*f.state, "inst", source);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->agents.size(), 2u);
  EXPECT_NE(again->agents[1].file, added.file);
  EXPECT_EQ(f.copies().size(), 2u);
}

// Tests both sides of the limit: the exact size is accepted, and one appended byte is refused by
// the size check before the archive is opened. The name `big.zip` also shows that the extension is
// not examined.
TEST(ImportJavaAgent, SizeLimitIsExact) {
  ImportFixture f;
  const auto source = f.picks / "big.zip";
  write_jar_of_size(source, kAgentJarMaxBytes);
  auto accepted = import_java_agent(*f.state, "inst", source);
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->agents.at(0).name, "big.zip");

  {
    // The inner block closes the stream, so the extra byte is on disk before the next import.
    std::ofstream grow(source, std::ios::binary | std::ios::app);
    grow << 'x';
  }
  EXPECT_EQ(import_java_agent(*f.state, "inst", source).error(), "请选择不超过 64 MB 的普通 JAR 文件");
}

TEST(ImportJavaAgent, RefusalTable) {
  ImportFixture f;
  const auto valid = f.jar("valid.jar");
  fs::create_directories(f.picks / "folder.jar");
  // Points to a valid JAR, so the refusal comes from the link itself: `lstat` does not follow it.
  fs::create_symlink(valid, f.picks / "link.jar");
  write_file(f.picks / "text.jar", "just text, not an archive");
  fakes::write_zip(f.picks / "bare.jar", {{"demo/Agent.class", "x"}});
  // `Agent-Class` and `Launcher-Agent-Class` are other ways to start an agent and do not replace
  // `Premain-Class`.
  const auto runtime_only = f.jar("runtime.jar", "Manifest-Version: 1.0\nLauncher-Agent-Class: demo.Agent\nAgent-Class: demo.Agent\n");
  // In a manifest a leading space continues the previous line, so this is no attribute of its own.
  const auto indented = f.jar("indented.jar", "Manifest-Version: 1.0\n Premain-Class: demo.Agent\n");

  struct Case {
    fs::path source;
    std::string error;
  };
  const Case cases[] = {
      {f.picks / "folder.jar", "请选择不超过 64 MB 的普通 JAR 文件"},
      {f.picks / "link.jar", "请选择不超过 64 MB 的普通 JAR 文件"},
      {f.picks / "text.jar", "Agent 不是有效 JAR"},
      {f.picks / "bare.jar", "JAR 缺少清单"},
      {runtime_only, "此 JAR 没有 Premain-Class，不能作为 Java Agent 附加。"},
      {indented, "此 JAR 没有 Premain-Class，不能作为 Java Agent 附加。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import_java_agent(*f.state, "inst", c.source).error(), c.error) << c.source;
  }
  // Kept out of the table because only the error number is compared, not the system's wording.
  // Number 2 is ENOENT, from the first `lstat`.
  auto missing = import_java_agent(*f.state, "inst", f.picks / "missing.jar");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
  // These refusals all come before the copy, so neither a JAR nor an options file may appear.
  EXPECT_TRUE(f.copies().empty());
  EXPECT_FALSE(fs::exists(f.options_file()));
}

TEST(ImportJavaAgent, PremainAttributeInAnyLetterCase) {
  EXPECT_TRUE(has_premain_class("Manifest-Version: 1.0\r\npremain-class: a.B\r\n"));
  // An empty value is enough, since only the name and its colon are compared.
  EXPECT_TRUE(has_premain_class("PREMAIN-CLASS:"));
  EXPECT_FALSE(has_premain_class("Premain-Class"));
  EXPECT_FALSE(has_premain_class(" Premain-Class: a.B"));
  EXPECT_FALSE(has_premain_class("X-Premain-Class: a.B"));

  ImportFixture f;
  EXPECT_TRUE(import_java_agent(*f.state, "inst", f.jar("lower.jar", "manifest-version: 1.0\npremain-class: a.B\n")));
}

TEST(ImportJavaAgent, SixteenAgentsAreTheLimit) {
  ImportFixture f;
  const auto source = f.jar("a.jar");
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(import_java_agent(*f.state, "inst", source));
  auto sixteenth = import_java_agent(*f.state, "inst", source);
  ASSERT_TRUE(sixteenth);
  EXPECT_EQ(sixteenth->agents.size(), 16u);
  // Taken when the list is full, to show that the refused import leaves the stored options
  // unchanged.
  const std::string before = read_file(f.options_file());
  EXPECT_EQ(import_java_agent(*f.state, "inst", source).error(), "最多附加 16 个 Agent");
  EXPECT_EQ(read_file(f.options_file()), before);
  // 16 accepted copies and the one made before the seventeenth import reached the limit check.
  EXPECT_EQ(f.copies().size(), 17u) << "the refused copy stays in agents/";
}

// The instance is first looked up when its options are loaded, which happens after the JAR was
// copied.
TEST(ImportJavaAgent, UnknownInstanceIsFoundOutAfterTheCopy) {
  ImportFixture f;
  EXPECT_EQ(import_java_agent(*f.state, "nope", f.jar("a.jar")).error(), "找不到这个实例，请刷新列表。");
  EXPECT_EQ(f.copies().size(), 1u);
}

}  // namespace
}  // namespace quendari::launch
