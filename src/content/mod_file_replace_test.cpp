/*
 * Runs jar replacement and its start-up recovery against a real temporary folder, then compares
 * the whole of `mods`, names and contents, with what should be left. The fixture lays down one old
 * jar and one download. Tests steer the replacement through the fault hook, which can fail a step,
 * end the process there or change the folder just before it. The hook outlives a single call, so
 * it is cleared when a fixture goes.
 */
#include "content/mod_file_replace.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "content/content_test_support.hpp"
#include "tests/fakes/fake_server.hpp"

namespace quendari::content {
namespace {

using testing::read_file;
using testing::write_file;
using Contents = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// Fixed, so that the name of the staged copy can be predicted.
constexpr const char* kUuid = "0b4f8a52-3c6e-4d1f-9a7b-2e5c8d9f1a3b";

class ReplaceModFile : public ::testing::Test {
 protected:
  ReplaceModFile() {
    write_file(game / "mods" / "foo-1.0.jar", "old jar");
    write_file(download, "new jar");
  }
  // The hook is global and one test's lambda captures the fixture, so it must not outlive it.
  ~ReplaceModFile() override { set_replace_fault_hook(nullptr); }

  // Directory iteration also yields dot files, so a forgotten staged copy makes a comparison fail.
  Contents mods() const {
    Contents contents;
    for (const auto& entry : fs::directory_iterator(game / "mods")) {
      contents[entry.path().filename().string()] = read_file(entry.path());
    }
    return contents;
  }
  // The defaults describe a replacement that should succeed; a test changes only the argument it
  // is about.
  Status replace(const std::string& new_name = "foo-1.1.jar", const std::string& new_sha1 = fakes::sha1_hex("new jar")) {
    return replace_mod_file(game, "foo-1.0.jar", new_name, download, fakes::sha1_hex("old jar"), new_sha1, kUuid);
  }

  // Must stay first: the two paths below are built from it, in declaration order.
  fakes::TempDir dir;
  fs::path game = dir / "game";
  fs::path download = dir / "downloads" / "foo-1.1.jar";
};

TEST_F(ReplaceModFile, EveryWayOut) {
  // When the name stays, the exchange puts the old jar under this name, which is where a failed
  // clean-up leaves it.
  const std::string staged_name = std::string(".quendari-new-") + kUuid;
  const std::string eio = "Input/output error (os error 5)";
  const std::string busy = "Device or resource busy (os error 16)";
  const std::string denied = "Permission denied (os error 13)";
  // The messages name the resolved path, so the expected texts must too, should the temporary
  // folder be reached through a link.
  const std::string canonical_mods = fs::canonical(game / "mods").string();
  struct Case {
    std::string new_name;
    std::map<ReplaceStep, int> faults;
    Status expected;
    Contents left;
  };
  const Contents old_only{{"foo-1.0.jar", "old jar"}};
  // Where the undo fails as well, the message carries the error of the first failed delete: EBUSY
  // in the last case, not the EACCES of the restore.
  const std::vector<Case> cases = {
      {"foo-1.1.jar", {}, ok(), {{"foo-1.1.jar", "new jar"}}},
      {"foo-1.1.jar", {{ReplaceStep::copy_staged, EIO}}, fail(eio), old_only},
      {"foo-1.1.jar", {{ReplaceStep::move_new_in, EIO}}, fail("更新未完成，已恢复原模组：" + eio), old_only},
      {"foo-1.1.jar", {{ReplaceStep::delete_old, EBUSY}},
       fail("旧模组正被占用，已恢复原模组。请退出游戏后重试：" + busy), old_only},
      {"foo-1.1.jar", {{ReplaceStep::delete_old, EBUSY}, {ReplaceStep::delete_new, EBUSY}},
       fail("更新替换后无法清理临时旧文件 " + canonical_mods + "/foo-1.0.jar，请关闭占用程序后移除：" + busy),
       {{"foo-1.0.jar", "old jar"}, {"foo-1.1.jar", "new jar"}}},
      {"foo-1.0.jar", {}, ok(), {{"foo-1.0.jar", "new jar"}}},
      {"foo-1.0.jar", {{ReplaceStep::move_new_in, EIO}}, fail("更新未完成，已恢复原模组：" + eio), old_only},
      {"foo-1.0.jar", {{ReplaceStep::delete_old, EBUSY}},
       fail("旧模组正被占用，已恢复原模组。请退出游戏后重试：" + busy), old_only},
      {"foo-1.0.jar", {{ReplaceStep::delete_old, EBUSY}, {ReplaceStep::restore_after_delete, EACCES}},
       fail("更新替换后无法清理临时旧文件 " + canonical_mods + "/" + staged_name + "，请关闭占用程序后移除：" + busy),
       {{staged_name, "old jar"}, {"foo-1.0.jar", "new jar"}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Each case starts from a fresh folder; the download is written only once, since a replacement
    // copies it and leaves it in place.
    fs::remove_all(game / "mods");
    write_file(game / "mods" / "foo-1.0.jar", "old jar");
    // Steps without an entry answer 0 and run normally.
    set_replace_fault_hook([faults = c.faults](ReplaceStep step) {
      auto it = faults.find(step);
      return it == faults.end() ? 0 : it->second;
    });
    EXPECT_EQ(replace(c.new_name), c.expected) << "case " << i;
    EXPECT_EQ(mods(), c.left) << "case " << i;
  }
}

// The launcher killed before a step: what start-up finds is one whole jar under
// its own name, old or new, and nothing hidden.
TEST_F(ReplaceModFile, AKillAtAnyStepLeavesOneJarAfterRecovery) {
  struct Case {
    std::string new_name;
    ReplaceStep killed_at;
    Contents left;
  };
  const Contents old_only{{"foo-1.0.jar", "old jar"}};
  const std::vector<Case> cases = {
      {"foo-1.1.jar", ReplaceStep::copy_staged, old_only},
      {"foo-1.1.jar", ReplaceStep::move_new_in, old_only},
      {"foo-1.1.jar", ReplaceStep::delete_old, {{"foo-1.1.jar", "new jar"}}},
      {"foo-1.0.jar", ReplaceStep::move_new_in, old_only},
      {"foo-1.0.jar", ReplaceStep::delete_old, {{"foo-1.0.jar", "new jar"}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    fs::remove_all(game / "mods");
    write_file(game / "mods" / "foo-1.0.jar", "old jar");
    // The replacement runs in a child, so it can die half-way while the parent, which has no hook
    // set, plays the next start-up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      set_replace_fault_hook([step = c.killed_at](ReplaceStep now) {
        // `_exit` runs no destructors, so no clean-up code can tidy the folder, just as in a kill.
        if (now == step) ::_exit(0);
        return 0;
      });
      (void)replace(c.new_name);
      ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 1 means the replacement returned without reaching the chosen step, so the case would
    // have proved nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "case " << i;
    recover_interrupted_mod_updates(game);
    EXPECT_EQ(mods(), c.left) << "case " << i;
  }
}

// Three refusals: the old jar has another hash, the staged copy has another hash, and the new name
// is taken from the start.
TEST_F(ReplaceModFile, ChecksBeforeTouchingAnything) {
  EXPECT_EQ(replace_mod_file(game, "foo-1.0.jar", "foo-1.1.jar", download, fakes::sha1_hex("other"),
                             fakes::sha1_hex("new jar"), kUuid),
            fail("模组文件已变化，更新已停止，未覆盖你的修改。"));
  EXPECT_EQ(replace("foo-1.1.jar", fakes::sha1_hex("something else")), fail("更新复制校验失败"));
  EXPECT_EQ(mods(), (Contents{{"foo-1.0.jar", "old jar"}}));
  write_file(game / "mods" / "foo-1.1.jar", "another jar");
  EXPECT_EQ(replace(), fail("更新目标已存在，请先检查实例中的重复模组。"));
  EXPECT_EQ(mods(), (Contents{{"foo-1.0.jar", "old jar"}, {"foo-1.1.jar", "another jar"}}));
}

TEST_F(ReplaceModFile, SameNameIsReplacedInPlace) {
  EXPECT_EQ(replace("foo-1.0.jar"), ok());
  EXPECT_EQ(mods(), (Contents{{"foo-1.0.jar", "new jar"}}));
  EXPECT_EQ(read_file(download), "new jar");
}

// The file appears after the early check for an existing target, so the rename itself has to
// refuse it, with EEXIST.
TEST_F(ReplaceModFile, AFilePlantedAtTheTargetSurvives) {
  set_replace_fault_hook([this](ReplaceStep step) {
    if (step == ReplaceStep::move_new_in) write_file(game / "mods" / "foo-1.1.jar", "planted");
    return 0;
  });
  EXPECT_EQ(replace(), fail("更新未完成，已恢复原模组：File exists (os error 17)"));
  EXPECT_EQ(mods(), (Contents{{"foo-1.0.jar", "old jar"}, {"foo-1.1.jar", "planted"}}));
}

}  // namespace
}  // namespace quendari::content
