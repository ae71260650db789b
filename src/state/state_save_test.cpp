/*
 * Checks saving and looking up state against a real state file, including writes that are made to
 * fail. The fixture loads the state afresh for each of its tests, which then compare the memory
 * copy from config() with the bytes on disk. The last test needs no state and uses a headless app
 * to record the emitted event.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "core/system_error.hpp"
#include "platform/headless_app.hpp"
#include "state/record_reader.hpp"
#include "state/record_writer.hpp"
#include "state/state_file.hpp"
#include "state/state_file_test_support.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::state {
namespace {

using fakes::read_file;
using fakes::write_file;

Instance make_instance(std::string id, std::string name) {
  Instance i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.version = "1.21.1";
  i.loader = "原版";
  // Reads `i.name`, because the parameter `name` has already been moved from.
  i.game_dir = "/g/" + i.name;
  i.created_at = 1;
  return i;
}

class StateSaveTest : public StateFileTest {
 protected:
  void SetUp() override {
    StateFileTest::SetUp();
    auto loaded = load_state(dir_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    state_ = *loaded;
  }

  // Returns a copy and releases the lock on return, so a test can go on to call functions that
  // take the lock themselves.
  Database config() {
    auto guard = state_->config.lock();
    EXPECT_TRUE(guard.has_value());
    return **guard;
  }

  std::shared_ptr<AppState> state_;
};

// The form's "SomeoneElse" must be dropped for the name already in memory, while the other edited
// settings go through.
TEST_F(StateSaveTest, SaveStateWritesTheSettingsButKeepsThePlayerName) {
  Settings settings = config().settings;
  settings.player_name = "SomeoneElse";
  settings.model = "other-model";
  settings.download_threads = 8;
  ASSERT_TRUE(save_state(*state_, settings).has_value());

  Database db = config();
  EXPECT_EQ(db.settings.player_name, "golden_user");
  EXPECT_EQ(db.settings.model, "other-model");
  EXPECT_EQ(db.settings.download_threads, 8u);
  EXPECT_EQ(read_file(state_path()), state_file_text(db));
}

TEST_F(StateSaveTest, FailedSaveLeavesMemoryAsItWas) {
  const Database before = config();
  const std::string file_before = read_file(state_path());
  Settings settings = before.settings;
  settings.model = "never-kept";
  // The fault hits the flush step, so the new text must not reach the state file, and the edited
  // copy must not replace the one in memory.
  inject_atomic_write_fault(AtomicWriteStep::flush, EIO);
  auto saved = save_state(*state_, settings);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), system_error_text(EIO));
  EXPECT_EQ(config(), before);
  EXPECT_EQ(read_file(state_path()), file_before);
}

// Unlike save_state, persist_state writes what is already in memory and has nothing to roll back.
// After the failed second write memory holds two instances, while the file still holds one.
TEST_F(StateSaveTest, PersistWritesMemoryAndAFailedPersistKeepsTheChange) {
  {
    // The inner scope ends the guard before persist_state takes the same lock.
    auto guard = state_->config.lock();
    ASSERT_TRUE(guard.has_value());
    (*guard)->instances.push_back(make_instance("i1", "first"));
  }
  ASSERT_TRUE(persist_state(*state_).has_value());
  EXPECT_EQ(read_file(state_path()), state_file_text(config()));

  const std::string file_before = read_file(state_path());
  {
    auto guard = state_->config.lock();
    ASSERT_TRUE(guard.has_value());
    (*guard)->instances.push_back(make_instance("i2", "second"));
  }
  inject_atomic_write_fault(AtomicWriteStep::rename, ENOSPC);
  auto persisted = persist_state(*state_);
  ASSERT_FALSE(persisted.has_value());
  EXPECT_EQ(persisted.error(), system_error_text(ENOSPC));
  EXPECT_EQ(config().instances.size(), 2u);
  EXPECT_EQ(read_file(state_path()), file_before);
}

TEST_F(StateSaveTest, BrokenConfigLockIsReported) {
  // From here on lock() fails, and all three functions must answer with the same text and leave
  // the file alone.
  state_->config.mark_broken();
  const std::string file_before = read_file(state_path());
  auto persisted = persist_state(*state_);
  ASSERT_FALSE(persisted.has_value());
  EXPECT_EQ(persisted.error(), "配置锁定失败");
  auto saved = save_state(*state_, Settings{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "配置锁定失败");
  auto found = instance_by_id(*state_, "x");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "配置锁定失败");
  EXPECT_EQ(read_file(state_path()), file_before);
}

// Ids are compared case-sensitively, and of two equal ids the earlier one in the list wins.
TEST_F(StateSaveTest, InstanceByIdTakesTheFirstExactMatch) {
  {
    auto guard = state_->config.lock();
    ASSERT_TRUE(guard.has_value());
    (*guard)->instances = {make_instance("other", "zero"), make_instance("Same", "first"),
                           make_instance("Same", "second")};
  }
  auto found = instance_by_id(*state_, "Same");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->name, "first");

  auto case_differs = instance_by_id(*state_, "same");
  ASSERT_FALSE(case_differs.has_value());
  EXPECT_EQ(case_differs.error(), "找不到这个实例，请刷新列表。");
}

TEST(InstancesChanged, EmitsTheEventWithANullPayload) {
  platform::HeadlessApp app;
  ASSERT_TRUE(emit_instances_changed(app).has_value());
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "instances-changed");
  EXPECT_TRUE(events[0].second.is_null());
}

}  // namespace
}  // namespace quendari::state
