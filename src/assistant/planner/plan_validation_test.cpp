#include "assistant/planner/plan_validation.hpp"

#include <gtest/gtest.h>

#include "assistant/planner/read_grants.hpp"
#include "install/java_test_support.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::planner {
namespace {

namespace fs = std::filesystem;
using assistant::Action;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class PlanValidation : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.data_dir = dir_ / "data";
    fs::create_directories(state_.data_dir);
    fs::create_directories(home() / ".ssh");
    fs::create_directories(home() / ".local/share/other-launcher");
    fs::create_directories(dir_ / "sources/launcher");
    fakes::write_file(dir_ / "game/saves/世界/level.dat", "nbt");
    fakes::write_file(dir_ / "game/saves/世界/sub/level.dat", "nbt");
    state::Instance instance;
    instance.id = "a1";
    instance.name = "生存服";
    instance.game_dir = (dir_ / "game").string();
    (*state_.config.lock())->instances.push_back(instance);
  }
  fs::path home() const { return dir_ / "home"; }
  Status check(const std::vector<Action>& actions) { return validate_plan(state_, actions); }

  fakes::TempDir dir_;
  install::testing::ScopedEnv home_env_{"HOME", (dir_ / "home").string()};
  install::testing::ScopedEnv data_home_env_{"XDG_DATA_HOME", std::nullopt};
  state::AppState state_;
};

TEST_F(PlanValidation, TheActionContract) {
  const Action install{.kind = "install", .name = "新实例", .version = "1.20.1"};
  const Action launch_new{.kind = "launch", .instance_id = "new"};
  const Action open_cloud{.kind = "open_cloud"};
  const std::string sources = (dir_ / "sources/launcher").string();
  const char* grant_full = "外部只读目录须使用完整路径，且不能是凭据或内部缓存目录。";
  const char* grant_broad = "请选择具体的来源文件夹，不要授权整个磁盘、用户目录或凭据目录。";
  const char* new_text = "new 只能用于启动、调整、改名或打开本计划刚安装的实例。";
  const char* no_world = "请明确选择一个已存在的世界存档";
  const char* protected_write = "不能修改密钥、内部缓存或凭据文件。";

  struct Case {
    const char* what;
    std::vector<Action> actions;
    std::string text;  // empty: valid
  };
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"eight", std::vector<Action>(8, open_cloud), ""},
      {"nine", std::vector<Action>(9, open_cloud), "AI 计划超过 8 个动作，请拆成更小的请求。"},
      // instances
      {"new before an install", {launch_new, install}, new_text},
      {"new after an install",
       {install, launch_new, {.kind = "rename", .instance_id = "new", .name = "b"},
        {.kind = "memory", .instance_id = "new", .memory_mb = 0}, {.kind = "open_folder", .instance_id = "new"},
        {.kind = "diagnose_mods", .instance_id = "new"},
        {.kind = "install_content", .instance_id = "new", .name = "sodium", .content_kind = "mods"}},
       ""},
      {"archive never takes new", {install, {.kind = "archive", .instance_id = "new"}}, new_text},
      {"content new without install", {{.kind = "install_content", .instance_id = "new", .name = "x", .content_kind = "mods"}},
       "new 只能用于本计划刚安装的实例。"},
      {"launch without instance", {{.kind = "launch"}}, "计划缺少实例 ID"},
      {"unknown instance", {{.kind = "archive", .instance_id = "zz"}}, "找不到这个实例，请刷新列表。"},
      {"selected", {{.kind = "launch", .instance_id = "selected"}}, ""},
      // install
      {"vanilla by default", {install}, ""},
      {"loader in capitals", {{.kind = "install", .name = "a", .version = "1.20.1", .loader = "Fabric"}},
       "计划使用了不支持的加载器。"},
      {"install without name", {{.kind = "install", .version = "1.20.1"}}, "安装计划缺少实例名"},
      {"install blank name", {{.kind = "install", .name = "  ", .version = "1.20.1"}}, "名称须为 1–60 个字符。"},
      {"install without version", {{.kind = "install", .name = "a"}}, "安装计划缺少版本"},
      {"install bad version", {{.kind = "install", .name = "a", .version = "1.20 1"}}, "安装版本不合法。"},
      {"install version of 121", {{.kind = "install", .name = "a", .version = std::string(121, '1')}}, "安装版本不合法。"},
      // rename, memory
      {"rename without name", {{.kind = "rename", .instance_id = "a1"}}, "重命名缺少名称"},
      {"memory without value", {{.kind = "memory", .instance_id = "a1"}}, "计划缺少内存值"},
      {"memory 100", {{.kind = "memory", .instance_id = "a1", .memory_mb = 100}}, "内存须为 0（自动）或 512–32768 MB。"},
      {"memory 4096", {{.kind = "memory", .instance_id = "a1", .memory_mb = 4096}}, ""},
      // pages
      {"multiplayer without instance", {{.kind = "open_multiplayer"}}, ""},
      {"multiplayer with new", {install, {.kind = "open_multiplayer", .instance_id = "new"}}, "找不到这个实例，请刷新列表。"},
      // write_file
      {"write without path", {{.kind = "write_file", .content = "x"}}, "写入计划缺少路径"},
      {"write out of the folder", {{.kind = "write_file", .path = "../x", .content = "x"}}, "路径不能跳出工作目录。"},
      {"write 256 KiB", {{.kind = "write_file", .path = "notes/a.txt", .content = std::string(262144, 'a')}}, ""},
      {"write a byte more", {{.kind = "write_file", .path = "notes/a.txt", .content = std::string(262145, 'a')}},
       "文件内容缺失或超过限制。"},
      {"write nothing", {{.kind = "write_file", .path = "notes/a.txt"}}, "文件内容缺失或超过限制。"},
      {"write state.json", {{.kind = "write_file", .path = "state.json", .content = "{}"}}, protected_write},
      {"write a migration copy", {{.kind = "write_file", .path = "state-before-0.3.json", .content = "{}"}},
       protected_write},
      {"write a file backup", {{.kind = "write_file", .path = "file-backups/x", .content = "{}"}}, protected_write},
      {"write a key", {{.kind = "write_file", .path = "keys/a.pem", .content = "k"}}, protected_write},
      // backup_world
      {"backup without instance", {{.kind = "backup_world", .path = "世界"}}, "备份缺少实例"},
      {"backup selected", {{.kind = "backup_world", .instance_id = "selected"}}, ""},
      {"backup without world", {{.kind = "backup_world", .instance_id = "a1"}}, "备份缺少存档名"},
      {"backup a world", {{.kind = "backup_world", .instance_id = "a1", .path = "世界"}}, ""},
      {"backup two components", {{.kind = "backup_world", .instance_id = "a1", .path = "世界/sub"}}, no_world},
      {"backup no such world", {{.kind = "backup_world", .instance_id = "a1", .path = "none"}}, no_world},
      {"backup climbing out", {{.kind = "backup_world", .instance_id = "a1", .path = "../x"}}, "路径不能跳出工作目录。"},
      // external sources
      {"scan without path", {{.kind = "scan_external"}}, "请填写来源文件夹的完整路径。"},
      {"scan a folder", {{.kind = "scan_external", .path = sources}}, ""},
      {"scan the root", {{.kind = "scan_external", .path = "/"}}, grant_broad},
      {"scan home", {{.kind = "scan_external", .path = home().string()}}, grant_broad},
      {"scan relative", {{.kind = "scan_external", .path = "sources"}}, grant_full},
      {"scan ssh", {{.kind = "scan_external", .path = (home() / ".ssh").string()}}, grant_full},
      {"scan .local", {{.kind = "scan_external", .path = (home() / ".local").string()}}, grant_full},
      {"scan a launcher's data", {{.kind = "scan_external", .path = (home() / ".local/share/other-launcher").string()}},
       ""},
      {"import bad name", {{.kind = "import_external", .name = "", .path = sources}}, "名称须为 1–60 个字符。"},
      {"import bad version", {{.kind = "import_external", .version = "a/b", .path = sources}}, "来源版本名称不合法。"},
      {"import", {{.kind = "import_external", .name = "迁移", .version = "1.20.1", .path = sources}}, ""},
      // install_content
      {"content without instance", {{.kind = "install_content", .name = "x", .content_kind = "mods"}},
       "安装内容缺少实例 ID"},
      {"content without kind", {{.kind = "install_content", .instance_id = "a1", .name = "x"}},
       "缺少 content_kind（mods/shaders/resources）"},
      {"content bad kind", {{.kind = "install_content", .instance_id = "a1", .name = "x", .content_kind = "maps"}},
       "content_kind 须为 mods、shaders 或 resources。"},
      {"content without name", {{.kind = "install_content", .instance_id = "a1", .content_kind = "mods"}},
       "安装内容缺少名称或搜索词"},
      {"content blank", {{.kind = "install_content", .instance_id = "a1", .name = "   ", .content_kind = "mods"}},
       "内容搜索词须为 1–120 个字符。"},
      {"content 120 characters",
       {{.kind = "install_content", .instance_id = "a1", .name = repeat("光", 120), .content_kind = "shaders"}}, ""},
      {"content 121 characters",
       {{.kind = "install_content", .instance_id = "a1", .name = repeat("光", 121), .content_kind = "shaders"}},
       "内容搜索词须为 1–120 个字符。"},
      // code and unknown kinds
      {"readonly code", {{.kind = "readonly_code", .code = "print(1)"}}, "此平台不支持只读代码沙箱，请使用内置只读工具"},
      {"readonly code with grants", {{.kind = "readonly_code", .read_paths = {sources}}},
       "此平台不支持只读代码沙箱，请使用内置只读工具"},
      {"readonly code with a bad grant", {{.kind = "readonly_code", .read_paths = {"relative"}}}, grant_full},
      {"run code", {{.kind = "run_code", .code = "ls"}},
       "Linux 版暂不支持任意代码沙箱。可使用游戏安装、启动和应用内设置操作。"},
      {"read paths elsewhere", {{.kind = "launch", .read_paths = {sources}, .instance_id = "zz"}},
       "额外只读目录仅可用于需要确认的只读诊断。"},
      {"unknown kind", {{.kind = "delete_world"}}, "AI 请求了不支持的动作：delete_world。未执行任何操作。"},
      // themes
      {"theme by name", {{.kind = "theme", .name = "deep"}}, ""},
      {"theme unknown", {{.kind = "theme", .name = "nope"}}, "找不到这个主题"},
      {"theme nothing", {{.kind = "theme"}}, "请选择主题"},
  };
  for (const auto& c : cases) {
    auto result = check(c.actions);
    if (c.text.empty()) {
      EXPECT_TRUE(result) << c.what << ": " << result.error();
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), c.text) << c.what;
    }
  }

  (*state_.config.lock())->instances.clear();
  auto nothing_to_select = check({{.kind = "launch", .instance_id = "selected"}});
  ASSERT_FALSE(nothing_to_select);
  EXPECT_EQ(nothing_to_select.error(), "没有可选择的实例，请先创建或导入");
}

TEST_F(PlanValidation, ReadGrants) {
  const std::string a = (dir_ / "sources/launcher").string();
  auto twice = validate_read_grants({a, a + "/", a});
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(*twice, std::vector<fs::path>{fs::canonical(a)});
  EXPECT_EQ(validate_read_grants(std::vector<std::string>(9, a)).error(), "每次最多授权 8 个外部只读目录。");
  const std::string missing = (dir_ / "gone").string();
  EXPECT_EQ(validate_read_grants({missing}).error(), "无法读取目录「" + missing + "」，请检查路径与系统权限。");
  fakes::write_file(dir_ / "file.txt", "x");
  EXPECT_EQ(validate_read_grants({(dir_ / "file.txt").string()}).error(),
            "请选择具体的来源文件夹，不要授权整个磁盘、用户目录或凭据目录。");
  // A link to the home folder is the home folder.
  fs::create_symlink(home(), dir_ / "home-link");
  EXPECT_EQ(validate_read_grants({(dir_ / "home-link").string()}).error(),
            "请选择具体的来源文件夹，不要授权整个磁盘、用户目录或凭据目录。");
}

TEST_F(PlanValidation, AutomaticPlansAndJobSteps) {
  EXPECT_FALSE(plan_is_auto_executable({}));
  EXPECT_TRUE(plan_is_auto_executable({{.kind = "open_cloud"}, {.kind = "diagnose_mods", .instance_id = "a1"}}));
  EXPECT_FALSE(plan_is_auto_executable({{.kind = "open_cloud"}, {.kind = "launch", .instance_id = "a1"}}));
  EXPECT_FALSE(plan_is_auto_executable({{.kind = "open_folder", .instance_id = "a1", .elevated = true}}));
  EXPECT_FALSE(plan_is_auto_executable({{.kind = "open_folder", .read_paths = {"/x"}, .instance_id = "a1"}}));
  EXPECT_EQ(plan_job_steps({{.kind = "install"}, {.kind = "launch"}, {.kind = "open_cloud"}}),
            (std::vector<std::string>{"下载并校验游戏文件", "准备兼容的 Java", "创建并保存实例", "启动游戏进程", "打开云存档"}));
}

}  // namespace
}  // namespace quendari::planner
