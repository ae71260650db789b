// schematic_list, schematic_import and schematic_delete through the
// dispatcher, on game folders made here.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/digest_hex.hpp"
#include "schematics/import_faults.hpp"
#include "schematics/schematics_test_support.hpp"
#include "state/file_safety.hpp"

namespace quendari::schematics {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::MachineMemory;
using testing::SchematicInstance;

// A file of `size` bytes that takes no disk space.
void sparse_file(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Keeps the order of the answer, so comparing the result also checks the sorting.
std::vector<std::string> listed_names(const nlohmann::ordered_json& answer) {
  std::vector<std::string> names;
  for (const auto& item : answer["items"]) names.push_back(item["name"]);
  return names;
}

// Joins an instance whose commands go through `call` with a separate folder for the files to
// import. The import faults outlive a single test object, so they are cleared on both sides: one
// test's link error or hook, which may refer to that test's locals, must not reach the next.
struct Library : SchematicInstance {
  fakes::TempDir outside;
  Library() { inject_import_faults({}); }
  ~Library() { inject_import_faults({}); }
  Result<nlohmann::ordered_json> list() { return call("schematic_list", json{{"id", "inst"}}); }
  Result<nlohmann::ordered_json> import(const std::vector<std::string>& paths) {
    return call("schematic_import", json{{"id", "inst"}, {"paths", paths}});
  }
  Result<nlohmann::ordered_json> remove(const std::string& name) {
    return call("schematic_delete", json{{"id", "inst"}, {"name", name}});
  }
  std::string source(const std::string& name, const std::string& bytes) {
    fakes::write_file(outside / name, bytes);
    return (outside / name).string();
  }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form gives an empty list for a folder that does not exist; the names are
    // sorted below because directory order is unspecified.
    for (const auto& entry : fs::directory_iterator(folder(), ec)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(SchematicList, MissingFolderListsEmptyAndIsNotCreated) {
  Library f;
  auto answer = f.list();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE((*answer)["items"].empty());
  EXPECT_EQ((*answer)["folder"], f.folder().string());
  EXPECT_EQ((*answer)["running"], false);
  EXPECT_FALSE(fs::exists(f.folder()));
}

// The directory, the link and the FIFO carry an accepted extension, so it is their type and not
// their name that has to keep them out of the list.
TEST(SchematicList, OnlyPlainSchematicFilesSortedByLowerCaseName) {
  Library f;
  f.put("b.schem", "b");
  f.put("A.litematic", "a");
  f.put("notes.txt", "n");
  fs::create_directories(f.folder() / "d.schem");
  fs::create_symlink(f.folder() / "b.schem", f.folder() / "l.schem");
  ASSERT_EQ(::mkfifo((f.folder() / "f.schem").c_str(), 0600), 0);
  auto answer = f.list();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(listed_names(*answer), (std::vector<std::string>{"A.litematic", "b.schem"}));
  // The answer is ordered_json, so this pins the order of the keys and not just their presence.
  std::vector<std::string> keys;
  for (const auto& item : (*answer)["items"][0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "bytes", "modified", "format", "signature", "previewable", "reason"}));
  EXPECT_EQ((*answer)["items"][0]["format"], "litematic");
}

// Two sizes sit one byte above a limit: 8,388,609 is 8 MiB + 1 and 16,777,217 is 16 MiB + 1. With
// the 8 MiB profile both are refused; with the 16 MiB one `large.schem` can be previewed but still
// carries a reason, for its missing thumbnail.
TEST(SchematicList, ReasonsFollowTheSizeAndTheMachinesProfile) {
  Library f;
  sparse_file(f.folder() / "empty.schem", 0);
  sparse_file(f.folder() / "large.schem", 8'388'609);
  sparse_file(f.folder() / "huge.schem", 16'777'217);
  sparse_file(f.folder() / "small.schem", 100);
  struct Expected {
    const char* name;
    bool previewable;
    json reason;
  };
  // A failed ASSERT in a lambda leaves just the lambda, so trouble with the first profile does not
  // keep the second from being checked.
  const auto check = [&](const std::vector<Expected>& expected) {
    auto answer = f.list();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ((*answer)["items"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& item = (*answer)["items"][i];
      EXPECT_EQ(item["name"], expected[i].name);
      EXPECT_EQ(item["previewable"], expected[i].previewable) << expected[i].name;
      EXPECT_EQ(json(item["reason"]), expected[i].reason) << expected[i].name;
    }
  };
  {
    MachineMemory light(4'096, 2'048);
    check({{"empty.schem", false, "文件为空，无法生成预览。"},
           {"huge.schem", false, "文件超过本机当前 8 MB 详细预览限制，只提供文件管理。"},
           {"large.schem", false, "文件超过本机当前 8 MB 详细预览限制，只提供文件管理。"},
           {"small.schem", true, nullptr}});
  }
  MachineMemory large(32'768, 16'000);
  check({{"empty.schem", false, "文件为空，无法生成预览。"},
         {"huge.schem", false, "文件超过本机当前 16 MB 详细预览限制，只提供文件管理。"},
         {"large.schem", true, "文件较大，省略缩略图；可按需打开详细查看。"},
         {"small.schem", true, nullptr}});
}

// Builds the hashed input by hand, so a change to the byte layout in file_state_signature shows up
// here.
TEST(SchematicList, SignatureIsNameSizeAndTimeAndChangesWithATouch) {
  Library f;
  const auto path = f.put("a.schem", "12345");
  const timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  std::string input = "a.schem";
  // The size 5 as eight bytes, lowest first. The explicit length is needed, since a plain literal
  // would end at its first zero byte.
  input += std::string("\x05\0\0\0\0\0\0\0", 8);
  __extension__ using Nanos = unsigned __int128;
  // The time comes to 1,700,000,000,123,456,789 ns, which fits in 64 bits, so the upper eight of
  // the sixteen bytes pushed below are zero.
  const Nanos nanos = static_cast<Nanos>(1'700'000'000) * 1'000'000'000u + 123'456'789u;
  for (int i = 0; i < 16; ++i) input.push_back(static_cast<char>(static_cast<std::uint64_t>(nanos >> (8 * i)) & 0xFF));
  auto answer = f.list();
  ASSERT_TRUE(answer) << answer.error();
  const auto& item = (*answer)["items"][0];
  EXPECT_EQ(item["signature"], sha256_hex(input));
  EXPECT_EQ(item["modified"], 1'700'000'000'123);
  EXPECT_EQ(item["bytes"], 5);

  // Name and size stay as they were, so the time alone has to change the signature.
  const timespec later[2] = {{1'700'000'001, 0}, {1'700'000'001, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_NE(f.list().value()["items"][0]["signature"], item["signature"]);
}

TEST(SchematicList, RefusesMoreThan4096Files) {
  Library f;
  fs::create_directories(f.folder());
  for (int i = 0; i < 4'096; ++i) sparse_file(f.folder() / (std::to_string(i) + ".schem"), 0);
  // Exactly 4,096 files still list; the next one makes the whole listing fail instead of
  // shortening it.
  ASSERT_TRUE(f.list());
  sparse_file(f.folder() / "last.schem", 0);
  auto answer = f.list();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "原理图超过 4096 个，请先在文件夹中整理后再打开。");
}

TEST(SchematicList, LimitsArePerProfile) {
  Library f;
  // Each row holds total and available memory and the limits expected from them. The file size
  // limit and the two thumbnail limits below are the same for each row.
  for (const auto& [total, available, preview_bytes, volume, blocks, faces] :
       {std::tuple{4'096, 2'048, 8'388'608, 262'144, 100'000, 60'000},
        std::tuple{12'000, 6'000, 16'777'216, 1'048'576, 250'000, 100'000},
        std::tuple{32'768, 16'000, 16'777'216, 2'097'152, 500'000, 200'000}}) {
    MachineMemory machine(total, available);
    auto answer = f.list();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["limits"].dump(), nlohmann::ordered_json({{"max_file_bytes", 67'108'864},
                                                                   {"max_preview_bytes", preview_bytes},
                                                                   {"max_volume", volume},
                                                                   {"max_blocks", blocks},
                                                                   {"max_faces", faces},
                                                                   {"thumbnail_max_volume", 262'144},
                                                                   {"thumbnail_max_bytes", 8'388'608}})
                                              .dump());
  }
}

// b is given before a, so `names` in request order differs from sorted order. The exact folder
// listing also shows that no temporary file is left.
TEST(SchematicImport, FilesLandInTheGivenOrder) {
  Library f;
  const auto b = f.source("b.schem", "second file");
  const auto a = f.source("a.litematic", "first");
  auto answer = f.import({b, a});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"imported":2,"names":["b.schem","a.litematic"],"errors":[]})");
  EXPECT_EQ(fakes::read_file(f.folder() / "b.schem"), "second file");
  EXPECT_EQ(fakes::read_file(f.folder() / "a.litematic"), "first");
  EXPECT_EQ(f.folder_names(), (std::vector<std::string>{"a.litematic", "b.schem"}));
}

// Where a case pairs a good file with a bad one, the good one comes first, so a command that
// copied while still checking would leave good.schem behind; the folder is compared after each
// case.
TEST(SchematicImport, ChecksAreAllOrNothing) {
  Library f;
  f.put("existing.schem", "kept");
  const auto good = f.source("good.schem", "x");
  const auto upper = f.source("A.SCHEM", "x");
  const auto lower = f.source("a.schem", "x");
  const auto existing = f.source("existing.schem", "new");
  const auto reserved = f.source("aux.schem", "x");
  const auto empty = f.source("empty.schem", "");
  sparse_file(f.outside / "big.schem", 67'108'865);
  fs::create_directories(f.outside / "dir.schem");
  fs::create_symlink(good, f.outside / "link.schem");
  std::vector<std::string> five;
  for (int i = 0; i < 5; ++i) {
    // Each file is below the 64 MiB limit, so it is the sum that fails, at the fifth file: 5 × 60
    // = 300 MiB.
    sparse_file(f.outside / ("s" + std::to_string(i) + ".schem"), 60 * 1'048'576);
    five.push_back((f.outside / ("s" + std::to_string(i) + ".schem")).string());
  }
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::string message;
  };
  // `same name twice` is refused at the upper-case file because its lower-case form is already in
  // the selection, hence A.SCHEM in the message. For the link and the missing file the end of the
  // text is taken from refuse_reparse_point itself, so the test does not depend on its wording.
  const Case cases[] = {
      {"no paths", {}, "每次可导入 1–32 个原理图。"},
      {"33 paths", std::vector<std::string>(33, good), "每次可导入 1–32 个原理图。"},
      {"relative", {good, "good.schem"}, "请选择完整的原理图文件路径。"},
      {"same name twice", {good, lower, upper}, "已存在同名文件 A.SCHEM，请重命名后再导入。"},
      {"existing name", {good, existing}, "已存在同名文件 existing.schem，请重命名后再导入。"},
      {"reserved", {good, reserved}, "这个文件名是系统保留名称，请重命名后导入。"},
      {"link", {good, (f.outside / "link.schem").string()},
       "无法读取 link.schem：" + state::refuse_reparse_point(f.outside / "link.schem").error()},
      {"folder", {good, (f.outside / "dir.schem").string()}, "只能导入普通文件，不能导入文件夹或符号链接。"},
      {"empty", {good, empty}, "empty.schem 为空或超过 64 MB，未导入。"},
      {"64 MiB + 1", {good, (f.outside / "big.schem").string()}, "big.schem 为空或超过 64 MB，未导入。"},
      {"300 MiB", five, "一次导入的总大小不能超过 256 MB。"},
      {"missing", {good, (f.outside / "gone.schem").string()},
       "无法读取 gone.schem：" + state::refuse_reparse_point(f.outside / "gone.schem").error()},
  };
  for (const auto& c : cases) {
    auto answer = f.import(c.paths);
    ASSERT_FALSE(answer) << c.what;
    EXPECT_EQ(answer.error(), c.message) << c.what;
    EXPECT_EQ(f.folder_names(), std::vector<std::string>{"existing.schem"}) << c.what;
  }
  EXPECT_EQ(fakes::read_file(f.folder() / "existing.schem"), "kept");
}

// The hook changes things after the checks have passed. b.schem grows from 4 to 13 bytes, which
// import_one notices by the length, and c.schem turns up in the target folder, where the exclusive
// link or create refuses the name.
TEST(SchematicImport, ASourceThatChangesFailsAloneAndAnAppearingTargetIsKept) {
  Library f;
  const auto a = f.source("a.schem", "aaaa");
  const auto b = f.source("b.schem", "bbbb");
  const auto c = f.source("c.schem", "cccc");
  inject_import_faults({0, [&] {
                          fakes::write_file(b, "bbbb and more");
                          fakes::write_file(f.folder() / "c.schem", "made meanwhile");
                        }});
  auto answer = f.import({a, b, c});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["imported"], 1);
  EXPECT_EQ((*answer)["names"], json::array({"a.schem"}));
  EXPECT_EQ((*answer)["errors"],
            json::array({"b.schem：源文件在导入时发生变化，请重试。",
                         "c.schem：无法保存原理图（同名文件不会被覆盖）：File exists (os error 17)"}));
  EXPECT_EQ(fakes::read_file(f.folder() / "c.schem"), "made meanwhile");
  // b.schem is absent and so are the temporary files, although two of the three imports failed.
  EXPECT_EQ(f.folder_names(), (std::vector<std::string>{"a.schem", "c.schem"}));
}

// EPERM stands for a file system without hard links and leads to the plain copy; EIO is a real
// failure and has to be reported without trying the copy.
TEST(SchematicImport, LinkFailuresFallBackOnlyWhereLinksAreUnsupported) {
  Library f;
  const auto a = f.source("a.schem", "content");
  inject_import_faults({EPERM, {}});
  auto copied = f.import({a});
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ((*copied)["names"], json::array({"a.schem"}));
  EXPECT_EQ(fakes::read_file(f.folder() / "a.schem"), "content");

  const auto b = f.source("b.schem", "content");
  inject_import_faults({EIO, {}});
  auto failed = f.import({b});
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_EQ((*failed)["errors"],
            json::array({"b.schem：无法保存原理图（同名文件不会被覆盖）：Input/output error (os error 5)"}));
  EXPECT_EQ(f.folder_names(), (std::vector<std::string>{"a.schem"}));
}

TEST(SchematicDelete, RemovesOnePlainFile) {
  Library f;
  f.put("a.schem", "x");
  f.put("b.schem", "y");
  fs::create_directories(f.folder() / "d.schem");
  fs::create_symlink(f.folder() / "b.schem", f.folder() / "l.schem");
  auto removed = f.remove("a.schem");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->is_null());
  struct Case {
    const char* name;
    const char* message;
  };
  // The last case repeats the removal that succeeded above and gets the same answer as a link.
  const Case cases[] = {
      {"l.schem", "找不到原理图或文件包含不安全的链接，请刷新列表。"},
      {"d.schem", "原理图必须是普通文件，不能使用符号链接。"},
      {"../x.schem", "请选择 .schem、.schematic 或 .litematic 文件，文件名不能包含路径或特殊字符。"},
      {"a.schem", "找不到原理图或文件包含不安全的链接，请刷新列表。"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.remove(c.name).error(), c.message) << c.name;
  // Deleting through the link was refused, so both the link and the file it points to remain.
  EXPECT_EQ(f.folder_names(), (std::vector<std::string>{"b.schem", "d.schem", "l.schem"}));
}

TEST(SchematicLibrary, ImportAndDeleteRefusedWhileTheGameRuns) {
  Library f;
  f.put("a.schem", "x");
  const auto b = f.source("b.schem", "y");
  (*f.state->processes.lock())->emplace("inst", state::RunningGame{"inst", 4242});
  EXPECT_EQ(f.import({b}).error(), "请先保存并退出游戏，再导入或删除原理图。");
  EXPECT_EQ(f.remove("a.schem").error(), "请先保存并退出游戏，再导入或删除原理图。");
  // Listing changes nothing in the folder, so it still works and reports the running game.
  EXPECT_EQ(f.list().value()["running"], true);
  EXPECT_EQ(f.folder_names(), std::vector<std::string>{"a.schem"});
}

// The delete is dispatched while this test holds the lock, so the dispatch itself must not block
// and the reply comes through `answers` later.
TEST(SchematicLibrary, ImportAndDeleteWaitForTheOperationLock) {
  Library f;
  f.put("a.schem", "x");
  auto held = f.state->operation_lock.lock();
  fakes::Answers answers;
  fakes::dispatch_command(f.ctx(), "schematic_delete", json{{"id", "inst"}, {"name", "a.schem"}}, answers.reply());
  // Gives a delete that ignored the lock time to show itself before the two checks below.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(answers.count(), 0u);
  EXPECT_TRUE(fs::exists(f.folder() / "a.schem"));
  held.release();
  // The reply is awaited before the file is looked at, because the delete finishes in its own time
  // after the release.
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_FALSE(fs::exists(f.folder() / "a.schem"));
}

}  // namespace
}  // namespace quendari::schematics
