// The write_file and theme actions, carried out on their own and through a plan.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assistant/planner/plan_run.hpp"
#include "assistant/planner/planner_test_support.hpp"
#include "state/atomic_write_faults.hpp"
#include "state/file_safety.hpp"
#include "themes/builtin_themes.hpp"
#include "themes/theme_library.hpp"

namespace quendari::planner {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using assistant::Action;

// The wording is the same whether or not a file was replaced, so the tests look into the backup
// folders to tell the two apart.
constexpr const char* kWrittenNotes = "已写入 notes/a.txt；原文件如存在，已保存在应用数据目录/file-backups。";
// Expected from the action when it runs directly and also from the check made while a plan is
// prepared.
constexpr const char* kProtectedText = "不能修改密钥、内部缓存或凭据文件。";

// The backup folders holding a copy.
std::vector<fs::path> backup_folders(const fs::path& data) {
  // A folder counts only once it holds "original". The early return matters because
  // directory_iterator throws on a folder that does not exist.
  std::vector<fs::path> out;
  if (!fs::exists(data / "file-backups")) return out;
  for (const auto& entry : fs::directory_iterator(data / "file-backups"))
    if (fs::exists(entry.path() / "original")) out.push_back(entry.path());
  return out;
}

// A complete theme that passes the contrast check; tests start from it and change one field, such
// as the text colour, to provoke a refusal.
json theme_with(const std::string& id, const std::string& name = "助手主题") {
  return {{"schemaVersion", 1}, {"id", id}, {"name", name}, {"author", "Quendari AI"}, {"radius", 12},
          {"colors",
           {{"background", "#f3f5f8"}, {"surface", "#ffffff"}, {"sidebar", "#e9edf3"}, {"text", "#17253b"},
            {"muted", "#536278"}, {"accent", "#3459d6"}, {"onAccent", "#ffffff"}, {"border", "#d6dee9"}}}};
}

// Runs the actions directly on a PlanRun made for each call, which skips the checks a plan goes
// through. That lets a test reach the refusals of the action itself.
class FileAndThemeActions : public AssistantTest {
 protected:
  // The fault is set by a free function and not through the fixture, so it would outlast a test
  // that left early and could hit a later one.
  void TearDown() override {
    state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
    AssistantTest::TearDown();
  }
  PlanRun plan_run() { return PlanRun{*f.app, f.state, "job-actions", runtime::make_cancel_flag(), std::nullopt}; }
  ActionOutcome write(const std::string& path, const std::string& content) {
    auto run = plan_run();
    return run_write_file_action(run, Action{.kind = "write_file", .path = path, .content = content});
  }
  ActionOutcome theme(std::optional<std::string> name, std::optional<std::string> content) {
    auto run = plan_run();
    return run_theme_action(run, Action{.kind = "theme", .name = std::move(name), .content = std::move(content)});
  }
  fs::path data() const { return f.state->data_dir; }
  // Loaded anew on each call, so a test sees what the last action saved; a copy taken earlier does
  // not follow later changes.
  themes::Library library() { return themes::load_theme_library(data()).value(); }
};

// Each row starts from an emptied data folder, arranges its target, writes once and then goes
// through the same checks. The size of big is 16 × 1024 × 1024 bytes, the largest original still
// replaced; the row with one byte more is refused.
TEST_F(FileAndThemeActions, WriteFile) {
  const std::string big(16'777'216, 'o');
  struct Case {
    const char* what;
    std::string path;
    std::string content;
    std::function<void(const fs::path& target)> arrange;
    std::string error;  // empty: written
    bool backed_up = false;
  };
  // The content limit is tried just past its edge: 262,145 is 256 × 1024 + 1. The protected paths
  // each get an existing file first, so the row also shows that the old content survives.
  const std::vector<Case> cases = {
      {"a new file", "notes/a.txt", "新内容", {}, ""},
      {"16 MiB replaced", "notes/a.txt", "新内容", [&](const fs::path& t) { fakes::write_file(t, big); }, "", true},
      {"16 MiB and a byte", "notes/a.txt", "新内容", [&](const fs::path& t) { fakes::write_file(t, big + "o"); },
       "原文件超过 16 MB，请手动备份后修改。"},
      {"a folder", "notes/a.txt", "x", [](const fs::path& t) { fs::create_directories(t); }, "目标不是文件。"},
      {"a FIFO", "notes/a.txt", "x",
       [](const fs::path& t) {
         // mkfifo does not create missing parent folders.
         fs::create_directories(t.parent_path());
         // Opening a FIFO for reading blocks while nobody writes to it, so the action has to learn
         // the file type without such an open.
         ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0);
       },
       "目标不是文件。"},
      {"the backup cannot be written", "notes/a.txt", "x",
       [](const fs::path& t) {
         // The old file is in place before the fault is armed. EIO then has to come back as the
         // error text, with the target still unchanged.
         fakes::write_file(t, "旧内容");
         state::inject_atomic_write_fault(state::AtomicWriteStep::write, EIO);
       },
       "Input/output error (os error 5)"},
      {"over 256 KiB", "notes/a.txt", std::string(262'145, 'a'), {}, "单次写入限制 256 KB。"},
      {"the state file", "state.json", "{}", [](const fs::path& t) { fakes::write_file(t, "{\"old\":1}"); }, kProtectedText},
      {"a migration copy", "state-before-0.3.json", "{}", [](const fs::path& t) { fakes::write_file(t, "old"); },
       kProtectedText},
      {"a file backup", "file-backups/x", "{}", [](const fs::path& t) { fakes::write_file(t, "old"); }, kProtectedText},
      {"a key", "keys/a.pem", "k", [](const fs::path& t) { fakes::write_file(t, "old"); }, kProtectedText},
  };
  for (const auto& c : cases) {
    fs::remove_all(data());
    fs::create_directories(data());
    const fs::path target = data() / c.path;
    if (c.arrange) c.arrange(target);
    // lstat does not follow links and does not open the target, so it works for the folder and the
    // FIFO as well.
    struct stat before {};
    const bool existed = ::lstat(target.c_str(), &before) == 0;
    // Only a regular file is read; reading the FIFO here would block the test itself.
    const std::string old = existed && S_ISREG(before.st_mode) ? fakes::read_file(target) : std::string();
    const auto started = std::chrono::steady_clock::now();
    auto written = write(c.path, c.content);
    // Disarmed before the checks, so neither a failed assertion nor the next row meets the fault.
    state::inject_atomic_write_fault(state::AtomicWriteStep::none, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.what;
    if (!c.error.empty()) {
      ASSERT_FALSE(written) << c.what;
      EXPECT_EQ(written.error(), c.error) << c.what;
      // A refusal must leave no trace: the old content stays, and no backup copy appears either.
      if (existed && S_ISREG(before.st_mode)) {
        EXPECT_EQ(fakes::read_file(target), old) << c.what;
      }
      EXPECT_TRUE(backup_folders(data()).empty()) << c.what;
      continue;
    }
    ASSERT_TRUE(written) << c.what << ": " << written.error();
    EXPECT_EQ(*written, kWrittenNotes) << c.what;
    EXPECT_EQ(fakes::read_file(target), c.content) << c.what;
    const auto folders = backup_folders(data());
    ASSERT_EQ(folders.size(), c.backed_up ? 1u : 0u) << c.what;
    if (!c.backed_up) continue;
    EXPECT_EQ(folders[0].filename().string().size(), 36u);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 16 MiB strings on a mismatch.
    EXPECT_TRUE(fakes::read_file(folders[0] / "original") == old) << c.what;
    // The manifest is compared as exact text, spacing included. dump() adds the quotes and escapes
    // to the path, and the constant timestamp holds only while the test clock stands at that
    // second.
    EXPECT_EQ(fakes::read_file(folders[0] / "manifest.json"),
              "{\n  \"target\": " + json(state::display_path(fs::canonical(target))).dump() +
                  ",\n  \"timestamp\": 1700000000\n}");
  }
}

TEST_F(FileAndThemeActions, AReplacedFileKeepsItsModeAndPlansRefuseProtectedPaths) {
  const fs::path target = data() / "config" / "options.txt";
  fakes::write_file(target, "old");
  // Mode 0640. A replacement that swaps in a new file gets a new mode unless the old one is
  // carried over.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write("config/options.txt", "new"));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A plan holding such a write never reaches the executor.
  for (const auto& [path, content, text] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"state.json", "{}", kProtectedText}, {"notes/b.txt", std::string(262'145, 'a'), "文件内容缺失或超过限制。"}}) {
    script({plan_answer({{"message", "写入"},
                         {"actions", json::array({{{"kind", "write_file"}, {"path", path}, {"content", content}}})}})});
    // The refusal comes from asking, before there is a plan id to execute. For the oversized text
    // the wording also differs from the action's own, which shows which check answered.
    auto refused = ask("写入 " + path);
    ASSERT_FALSE(refused) << path;
    EXPECT_EQ(refused.error(), text) << path;
  }

  // Through a plan the write is carried out.
  script({plan_answer({{"message", "写入"},
                       {"actions", json::array({{{"kind", "write_file"}, {"path", "notes/a.txt"}, {"content", "计划内容"}}})}})});
  auto plan = ask("写一个笔记");
  ASSERT_TRUE(plan) << plan.error();
  const std::string id = (*plan)["id"];
  ASSERT_TRUE(f.call("execute_plan", {{"id", id}, {"automatic", false}}));
  // The plan's id is also its job id, so the end of the job is awaited under it before the file is
  // read.
  auto report = wait_for_job_end(id);
  ASSERT_TRUE(report);
  EXPECT_EQ((*report)["label"], kWrittenNotes);
  EXPECT_EQ(fakes::read_file(data() / "notes/a.txt"), "计划内容");
}

// The steps share one library and build on each other, so their order matters: the id made by the
// first save is used by the second, and the count to twenty starts from that one theme.
TEST_F(FileAndThemeActions, Theme) {
  const auto builtins_before = themes::builtin_themes();
  auto saved = theme(std::nullopt, theme_with("ore").dump());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "主题已保存并应用");
  auto lib = library();
  ASSERT_EQ(lib.themes.size(), 1u);
  // The given id "ore" is not kept. The saved one is "ai-" and 32 lowercase hex digits, 3 + 32 =
  // 35 characters.
  const std::string id = lib.themes[0]["id"];
  ASSERT_EQ(id.size(), 35u);
  EXPECT_TRUE(id.starts_with("ai-"));
  EXPECT_EQ(id.substr(3).find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(lib.selected, id);
  EXPECT_EQ(themes::builtin_themes(), builtins_before);
  // One save gives one event, and it carries the whole library, not just the new theme.
  auto changed = events_named("launcher-theme-changed");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], themes::theme_library_json(lib));

  // The same id replaces; the twenty-first drops the oldest.
  ASSERT_TRUE(theme(std::nullopt, theme_with(id, "改过的").dump()));
  lib = library();
  ASSERT_EQ(lib.themes.size(), 1u);
  EXPECT_EQ(lib.themes[0]["name"], "改过的");
  // Nineteen themes join the one already there. The next save makes twenty-one, so the first, with
  // the generated id, goes and "ai-t1" moves to the front.
  for (int i = 1; i < 20; ++i) ASSERT_TRUE(theme(std::nullopt, theme_with("ai-t" + std::to_string(i)).dump()));
  ASSERT_EQ(library().themes.size(), 20u);
  ASSERT_TRUE(theme(std::nullopt, theme_with("ai-last").dump()));
  lib = library();
  ASSERT_EQ(lib.themes.size(), 20u);
  EXPECT_EQ(lib.themes.front()["id"], "ai-t1");
  EXPECT_EQ(lib.themes.back()["id"], "ai-last");

  // A name alone selects.
  ASSERT_TRUE(theme("deep", std::nullopt));
  EXPECT_EQ(library().selected, "deep");

  // A contrast failure leaves the file alone.
  const std::string file = fakes::read_file(themes::theme_library_path(data()));
  json dim = theme_with("ai-dim");
  // Near-white text on the near-white background gives a contrast of about 1.04:1.
  dim["colors"]["text"] = "#f0f0f0";
  auto refused = theme(std::nullopt, dim.dump());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "主题文字对比度不足 4.5:1，请调整配色");
  EXPECT_EQ(fakes::read_file(themes::theme_library_path(data())), file);

  // The page cannot be told: the library is saved all the same.
  f.app->add_sink([](const std::string& event, const nlohmann::ordered_json&) {
    // The sink stays in place for the rest of the test, so this step comes last. Its failure is
    // reported, yet the selection is already stored.
    if (event == "launcher-theme-changed") throw std::runtime_error("page gone");
  });
  auto unannounced = theme("moss", std::nullopt);
  ASSERT_FALSE(unannounced);
  EXPECT_EQ(unannounced.error(), "主题已保存，请重新打开主题页面应用");
  EXPECT_EQ(library().selected, "moss");
}

}  // namespace
}  // namespace quendari::planner
