/*
 * Runs delete_instance against a real folder tree in a temporary directory and checks both what
 * disappears and what must survive. The fixture lists one managed instance with a world, an
 * options file and a runtime folder; tests then change the list, the locks, the hooks or the disk
 * before calling remove(). Refusals are judged by files left in place, completed deletions by the
 * disk and the in-memory list.
 */
#include "install/instance_deletion.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "install/failure_records_hook.hpp"
#include "install/instance_test_support.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"
#include "tests/fakes/world_lock_holder.hpp"

namespace quendari::install {
namespace {

namespace fs = std::filesystem;
using testing::entry_names;
using testing::InstanceData;
using testing::write_text;
using Names = std::vector<std::string>;

class InstanceDeletion : public ::testing::Test {
 protected:
  InstanceDeletion() {
    instance = data.add_managed("Fabric");
    write_text(game() / "saves" / "world" / "level.dat", "nbt");
    write_text(game() / "options.txt", "fov:70");
    write_text(runtime_dir() / "natives" / "x.so", "so");
  }
  // Hooks outlive the fixture and some capture it or test locals by reference, so leaving one set
  // would let a later test call into destroyed objects.
  ~InstanceDeletion() override {
    set_instance_removal_hook(nullptr);
    set_failure_record_remover(nullptr);
  }

  fs::path game() const { return instance.game_dir; }
  fs::path runtime_dir() const { return data.data() / "runtime" / instance.id; }
  fs::path archives() const { return data.data() / "archives"; }
  Status remove(const std::string& id, const std::string& confirmation) {
    return delete_instance(*data.state, id, confirmation);
  }
  Status remove() { return remove(instance.id, state::display_path(game())); }

  InstanceData data;
  state::Instance instance;
};

TEST_F(InstanceDeletion, RemovesFolderRuntimeRecordsEntryAndFailureRecord) {
  const std::string id = instance.id;
  // Only the first two names have the form id, hyphen, number, .json and go away; the others miss
  // the hyphen, end in .bak or start with x, so a looser match would delete too much.
  for (const std::string& name : {id + "-100.json", id + "-200.json", id + "100.json", id + "-100.json.bak",
                                 "x" + id + "-1.json"}) {
    write_text(archives() / name, "{}");
  }
  auto other = data.add_managed("Quilt");
  std::vector<std::string> failures_removed;
  set_failure_record_remover([&](std::string_view removed) {
    failures_removed.emplace_back(removed);
    return ok();
  });
  ASSERT_EQ(remove(), ok());
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_FALSE(fs::exists(runtime_dir()));
  Names kept{"x" + id + "-1.json", id + "-100.json.bak", id + "100.json"};
  // entry_names sorts its answer, so the expected names are sorted too: after the shared id, '-'
  // comes before '1', and the name starting with x follows the hexadecimal ids.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(entry_names(archives()), kept);
  EXPECT_EQ(data.listed(), std::vector<state::Instance>{other});
  EXPECT_EQ(data.saved(), data.listed());
  EXPECT_EQ(failures_removed, Names{id});
  EXPECT_TRUE(fs::is_directory(other.game_dir));
}

// The records' table could not be taken: everything else is gone, and the
// message says so.
TEST_F(InstanceDeletion, AFailureRecordTableThatCannotBeTakenIsReportedLast) {
  set_failure_record_remover([](std::string_view) { return fail("故障记录锁定失败"); });
  EXPECT_EQ(remove(), fail("故障记录锁定失败"));
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_TRUE(data.listed().empty());
}

TEST_F(InstanceDeletion, AMissingRuntimeFolderIsFine) {
  fs::remove_all(runtime_dir());
  ASSERT_EQ(remove(), ok());
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_TRUE(data.listed().empty());
}

TEST_F(InstanceDeletion, RefusalsTouchNothing) {
  const std::string shown = state::display_path(game());
  std::string upper_case = shown;
  for (char& c : upper_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string what;
    std::function<std::pair<std::string, std::string>()> arrange;  // id and confirmation path
    std::string error;
  };
  // Lists only the changed copy and confirms with that copy's own path, so the refusal has to come
  // from a rule other than the path comparison.
  auto relisted = [&](state::Instance changed) -> std::pair<std::string, std::string> {
    (*data.state->config.lock())->instances = {changed};
    return {changed.id, state::display_path(changed.game_dir)};
  };
  const Case cases[] = {
      {"letter case", [&] { return std::pair{instance.id, upper_case}; }, "实例路径已变化，请重新确认要永久删除的目录。"},
      {"trailing separator", [&] { return std::pair{instance.id, shown + "/"}; },
       "实例路径已变化，请重新确认要永久删除的目录。"},
      {"doubled separator",
       [&] { return std::pair{instance.id, (data.data() / "instances").string() + "//" + instance.id}; },
       "实例路径已变化，请重新确认要永久删除的目录。"},
      {"unmanaged",
       [&] {
         auto changed = instance;
         changed.managed = false;
         return relisted(changed);
       },
       "此实例引用其他启动器的目录。请使用移出列表；如需永久删除，请先复制为独立托管实例。"},
      {"upper-case uuid",
       [&] {
         auto changed = instance;
         for (char& c : changed.id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return relisted(changed);
       },
       "实例标识无效，无法安全地永久删除。"},
      {"unhyphenated uuid",
       [&] {
         auto changed = instance;
         std::erase(changed.id, '-');
         return relisted(changed);
       },
       "实例标识无效，无法安全地永久删除。"},
      {"elsewhere in the data folder",
       [&] {
         auto changed = instance;
         // Still inside the data folder and named by the id, yet under cache instead of instances,
         // so lying below the data folder is not enough.
         changed.game_dir = (data.data() / "cache" / instance.id).string();
         return relisted(changed);
       },
       "实例路径不属于独立托管目录，已拒绝永久删除。"},
      {"shared folder",
       [&] {
         auto twin = instance;
         twin.id = new_uuid_v4();
         (*data.state->config.lock())->instances = {instance, twin};
         return std::pair{instance.id, shown};
       },
       "此实例目录与其他实例共享或重叠，已拒绝永久删除。"},
      {"nested folder",
       [&] {
         auto inner = instance;
         inner.id = new_uuid_v4();
         // The other instance lives in this one's saves folder, so deleting the outer folder would
         // take the inner one along; comparing paths for equality would miss it.
         inner.game_dir = (game() / "saves").string();
         (*data.state->config.lock())->instances = {instance, inner};
         return std::pair{instance.id, shown};
       },
       "此实例目录与其他实例共享或重叠，已拒绝永久删除。"},
  };
  write_text(archives() / (instance.id + "-1.json"), "{}");
  // Each round starts from the one good entry again, or a case would inherit the list its
  // predecessor left.
  for (const auto& c : cases) {
    (*data.state->config.lock())->instances = {instance};
    auto [id, confirmation] = c.arrange();
    EXPECT_EQ(remove(id, confirmation), fail(c.error)) << c.what;
    EXPECT_TRUE(fs::exists(game() / "saves" / "world" / "level.dat")) << c.what;
    EXPECT_TRUE(fs::exists(runtime_dir())) << c.what;
    EXPECT_EQ(entry_names(archives()).size(), 1u) << c.what;
  }
}

TEST_F(InstanceDeletion, RefusedWhileRunningOrBusy) {
  (*data.state->processes.lock())->emplace(instance.id, state::RunningGame{});
  EXPECT_EQ(remove(), fail("请先停止游戏，再永久删除实例。"));
  (*data.state->processes.lock())->clear();
  {
    // The operation lock is held only to the end of this block, so the unknown-id call below meets
    // a free lock.
    auto held = data.state->operation_lock.try_lock();
    EXPECT_EQ(remove(), fail("任务正在执行，请稍后再永久删除实例。"));
  }
  // The confirmation matches nothing either, yet the answer names the missing instance: the lookup
  // is answered before the paths are compared.
  EXPECT_EQ(remove(new_uuid_v4(), "x"), fail("找不到这个实例，请刷新列表。"));
  EXPECT_TRUE(fs::exists(game()));
}

TEST_F(InstanceDeletion, AWorldHeldByTheGameIsRefused) {
  write_text(archives() / (instance.id + "-1.json"), "{}");
  fakes::WorldLockHolder holder(game() / "saves" / "world" / "session.lock");
  ASSERT_TRUE(holder.held());
  auto refused = remove();
  holder.release();
  EXPECT_EQ(refused, fail("存档正被其他进程使用，请先退出游戏。"));
  EXPECT_TRUE(fs::exists(game() / "saves" / "world" / "level.dat"));
  EXPECT_TRUE(fs::exists(runtime_dir()));
  EXPECT_EQ(entry_names(archives()).size(), 1u);
  EXPECT_EQ(data.listed().size(), 1u);
  // Once the game let go, the deletion goes through.
  EXPECT_EQ(remove(), ok());
}

TEST_F(InstanceDeletion, AFailedRemovalIsFinishedByARetry) {
  // Only the runtime folder's removal fails. The game folder is already gone by then, which fixes
  // the order: game folder first, runtime folder second.
  set_instance_removal_hook([&](const fs::path& folder) { return folder == runtime_dir() ? EBUSY : 0; });
  EXPECT_EQ(remove(), fail("永久删除未完成，部分文件可能已移除；请关闭占用此目录的程序后重试："
                           "Device or resource busy (os error 16)"));
  EXPECT_FALSE(fs::exists(game()));
  // The entry stays until both folders are gone; without it the retry could not find the instance
  // by its id.
  EXPECT_EQ(data.listed().size(), 1u);
  set_instance_removal_hook(nullptr);
  EXPECT_EQ(remove(), ok());
  EXPECT_FALSE(fs::exists(runtime_dir()));
  EXPECT_TRUE(data.listed().empty());
  EXPECT_TRUE(data.saved().empty());
}

TEST_F(InstanceDeletion, ALinkPlantedAfterTheChecksIsNotFollowed) {
  write_text(data.dir / "outside" / "keep.txt", "precious");
  // The hook runs once the checks are over, so the link appears just before the removal; returning
  // 0 lets the removal go on, which has to drop the link itself and leave its target.
  set_instance_removal_hook([&](const fs::path& folder) {
    if (folder == game()) fs::create_directory_symlink(data.dir / "outside", game() / "planted");
    return 0;
  });
  EXPECT_EQ(remove(), ok());
  EXPECT_FALSE(fs::exists(game()));
  EXPECT_EQ(testing::read_bytes(data.dir / "outside" / "keep.txt"), "precious");
}

TEST_F(InstanceDeletion, ALinkInsideIsRefusedBeforeAnythingGoes) {
  write_text(data.dir / "outside" / "keep.txt", "precious");
  fs::create_directory_symlink(data.dir / "outside", game() / "link");
  auto refused = remove();
  // Only the refusal is checked, not its text. A link present from the start stops the deletion
  // before options.txt or the list entry is touched.
  EXPECT_FALSE(refused.has_value());
  EXPECT_TRUE(fs::exists(game() / "options.txt"));
  EXPECT_EQ(data.listed().size(), 1u);
}

}  // namespace
}  // namespace quendari::install
