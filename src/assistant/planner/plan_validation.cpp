#include "assistant/planner/plan_validation.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "assistant/data_folder_view.hpp"
#include "assistant/planner/read_grants.hpp"
#include "core/unicode_trim.hpp"
#include "core/utf8.hpp"
#include "install/instance_name.hpp"
#include "platform/memory_status.hpp"
#include "state/file_safety.hpp"
#include "state/state_file.hpp"
#include "themes/theme_library.hpp"

namespace quendari::planner {
namespace {

using assistant::Action;

constexpr const char* kTooManyActions = "AI 计划超过 8 个动作，请拆成更小的请求。";
constexpr const char* kReadPathsMisused = "额外只读目录仅可用于需要确认的只读诊断。";
constexpr const char* kNewMisused = "new 只能用于启动、调整、改名或打开本计划刚安装的实例。";
constexpr const char* kNewMisusedContent = "new 只能用于本计划刚安装的实例。";
constexpr const char* kNothingToSelect = "没有可选择的实例，请先创建或导入";
constexpr const char* kMissingInstance = "计划缺少实例 ID";
constexpr const char* kReadonlyCodeRefused = "此平台不支持只读代码沙箱，请使用内置只读工具";
constexpr const char* kRunCodeRefused = "Linux 版暂不支持任意代码沙箱。可使用游戏安装、启动和应用内设置操作。";
constexpr const char* kNoWorld = "请明确选择一个已存在的世界存档";
constexpr const char* kNoSourcePath = "请填写来源文件夹的完整路径。";

constexpr std::array<std::string_view, 5> kLoaders = {"vanilla", "fabric", "quilt", "forge", "neoforge"};
constexpr std::array<std::string_view, 3> kContentKinds = {"mods", "shaders", "resources"};
constexpr std::size_t kMaxVersionBytes = 120;
constexpr std::size_t kMaxSearchChars = 120;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool matches_version_pattern(std::string_view version) {
  if (version.empty() || version.size() > kMaxVersionBytes) return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '+' || c == '-';
  });
}

struct InstanceRule {
  const char* missing = kMissingInstance;
  const char* new_misused = kNewMisused;
  bool accepts_new = true;
};

class Validator {
 public:
  explicit Validator(state::AppState& state) : state_(state) {}

  Status check(const Action& a) {
    if (!a.read_paths.empty()) {
      if (a.kind != "readonly_code") return fail(kReadPathsMisused);
      auto granted = validate_read_grants(a.read_paths);
      if (!granted) return fail(granted.error());
      return fail(kReadonlyCodeRefused);
    }
    const std::string_view kind = a.kind;
    if (kind == "install") return check_install(a);
    if (kind == "launch" || kind == "open_folder" || kind == "diagnose_mods") return instance_ref(a, {});
    if (kind == "archive") return instance_ref(a, {.accepts_new = false});
    if (kind == "rename") {
      Q_TRY(instance_ref(a, {}));
      if (!a.name) return fail("重命名缺少名称");
      return install::validate_instance_name(*a.name);
    }
    if (kind == "memory") {
      Q_TRY(instance_ref(a, {}));
      if (!a.memory_mb) return fail("计划缺少内存值");
      return platform::check_memory_mb(*a.memory_mb);
    }
    if (kind == "theme") return themes::resolve_theme_action(state_.data_dir, a.name, a.content);
    if (kind == "open_cloud") return ok();
    if (kind == "open_multiplayer") {
      if (!a.instance_id || *a.instance_id == "selected") return ok();
      return existing_instance(*a.instance_id);
    }
    if (kind == "write_file") return check_write_file(a);
    if (kind == "backup_world") return check_backup_world(a);
    if (kind == "scan_external" || kind == "import_external") return check_external(a);
    if (kind == "install_content") return check_install_content(a);
    if (kind == "readonly_code") return fail(kReadonlyCodeRefused);
    if (kind == "run_code") return fail(kRunCodeRefused);
    return fail(fmt::format("AI 请求了不支持的动作：{}。未执行任何操作。", a.kind));
  }

 private:
  Status existing_instance(const std::string& id) {
    auto instance = state::instance_by_id(state_, id);
    if (!instance) return fail(instance.error());
    return ok();
  }

  Status instance_ref(const Action& a, const InstanceRule& rule) {
    if (!a.instance_id) return fail(rule.missing);
    const auto& id = *a.instance_id;
    if (id == "new") {
      if (!rule.accepts_new || !install_seen_) return fail(rule.new_misused);
      return ok();
    }
    if (id == "selected") {
      auto config = state_.config.lock();
      if (!config) return fail(state::kConfigLockFailed);
      if ((**config).instances.empty()) return fail(kNothingToSelect);
      return ok();
    }
    return existing_instance(id);
  }

  Status check_install(const Action& a) {
    if (!a.name) return fail("安装计划缺少实例名");
    Q_TRY(install::validate_instance_name(*a.name));
    if (!a.version) return fail("安装计划缺少版本");
    if (!matches_version_pattern(*a.version)) return fail("安装版本不合法。");
    if (!one_of(kLoaders, a.loader.value_or("vanilla"))) return fail("计划使用了不支持的加载器。");
    install_seen_ = true;
    return ok();
  }

  Status check_write_file(const Action& a) {
    if (!a.path) return fail("写入计划缺少路径");
    auto root = assistant::resolve_app_data_root(state_.data_dir);
    if (!root) return fail(root.error());
    auto target = state::confine_relative_path(*root, *a.path);
    if (!target) return fail(target.error());
    // Keys, the state file and the assistant's own backups are never a plan's to write.
    if (assistant::is_protected_write_target(*a.path)) return fail(kProtectedWrite);
    if (!a.content || a.content->size() > kMaxWriteFileBytes) return fail("文件内容缺失或超过限制。");
    return ok();
  }

  Status check_backup_world(const Action& a) {
    if (!a.instance_id) return fail("备份缺少实例");
    // The world is checked once the player has chosen the instance.
    if (*a.instance_id == "selected") return ok();
    auto instance = state::instance_by_id(state_, *a.instance_id);
    if (!instance) return fail(instance.error());
    if (!a.path) return fail("备份缺少存档名");
    auto world = state::confine_relative_path(instance->game_dir, "saves/" + *a.path);
    if (!world) return fail(world.error());
    if (a.path->empty() || a.path->find('/') != std::string::npos) return fail(kNoWorld);
    struct stat st {};
    const auto level = *world / "level.dat";
    if (::stat(level.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kNoWorld);
    return ok();
  }

  Status check_external(const Action& a) {
    if (!a.path) return fail(kNoSourcePath);
    auto granted = validate_read_grants({*a.path});
    if (!granted) return fail(granted.error());
    if (a.kind != "import_external") return ok();
    if (a.name) Q_TRY(install::validate_instance_name(*a.name));
    if (a.version && !state::is_valid_version_id(*a.version)) return fail("来源版本名称不合法。");
    return ok();
  }

  Status check_install_content(const Action& a) {
    Q_TRY(instance_ref(a, {.missing = "安装内容缺少实例 ID", .new_misused = kNewMisusedContent}));
    if (!a.content_kind) return fail("缺少 content_kind（mods/shaders/resources）");
    if (!one_of(kContentKinds, *a.content_kind)) return fail("content_kind 须为 mods、shaders 或 resources。");
    if (!a.name) return fail("安装内容缺少名称或搜索词");
    if (trim_unicode_whitespace(*a.name).empty() || utf8_scalar_count(*a.name) > kMaxSearchChars)
      return fail("内容搜索词须为 1–120 个字符。");
    return ok();
  }

  state::AppState& state_;
  bool install_seen_ = false;
};

}  // namespace

Status validate_plan(state::AppState& state, const std::vector<Action>& actions) {
  if (actions.size() > kMaxPlanActions) return fail(kTooManyActions);
  Validator validator(state);
  for (const auto& action : actions) Q_TRY(validator.check(action));
  return ok();
}

bool plan_is_auto_executable(const std::vector<Action>& actions) {
  constexpr std::array<std::string_view, 4> harmless = {"open_cloud", "open_folder", "diagnose_mods",
                                                        "open_multiplayer"};
  return !actions.empty() && std::all_of(actions.begin(), actions.end(), [&](const Action& a) {
    return one_of(harmless, a.kind) && a.read_paths.empty() && a.elevated != true;
  });
}

std::vector<std::string> plan_step_labels(std::string_view kind) {
  if (kind == "install") return {"下载并校验游戏文件", "准备兼容的 Java", "创建并保存实例"};
  if (kind == "import_external") return {"检查来源实例", "复制并导入实例", "刷新实例列表"};
  if (kind == "install_content") return {"从 Modrinth 搜索并安装内容"};
  if (kind == "theme") return {"保存并应用主题"};
  if (kind == "launch") return {"启动游戏进程"};
  if (kind == "memory") return {"调整实例内存"};
  if (kind == "rename") return {"重命名实例"};
  if (kind == "archive") return {"移出实例列表"};
  if (kind == "open_folder") return {"打开实例目录"};
  if (kind == "open_cloud") return {"打开云存档"};
  if (kind == "write_file") return {"备份并写入文件"};
  if (kind == "backup_world") return {"压缩、加密并上传存档"};
  if (kind == "scan_external") return {"只读扫描来源实例"};
  if (kind == "diagnose_mods") return {"读取模组清单与崩溃日志"};
  if (kind == "open_multiplayer") return {"打开联机设置向导"};
  return {};
}

std::vector<std::string> plan_job_steps(const std::vector<Action>& actions) {
  std::vector<std::string> steps;
  for (const auto& action : actions)
    for (auto& label : plan_step_labels(action.kind)) steps.push_back(std::move(label));
  return steps;
}

}  // namespace quendari::planner
