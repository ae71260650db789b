// Installing the outside tool's reviewed release against a fake code host:
// the archive is built here with libarchive and its record pins what was built.
#include "multiplayer/tool_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "core/digest_hex.hpp"
#include "multiplayer/terracotta_status.hpp"
#include "multiplayer/tool_files.hpp"
#include "tests/fakes/fake_server.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::multiplayer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kToolHost = "code.tool.example";
constexpr const char* kToolExe = "terracotta-0.4.2-linux-x86_64";
constexpr const char* kToolLib = "libeasytier.so";

struct TarMember {
  std::string name;
  std::string content;
  bool symlink = false;
};

// Members are written in the order given and may repeat a name, which the duplicate case relies
// on. The file lives in a temporary folder that goes away once its bytes are returned.
std::string make_tool_archive(const std::vector<TarMember>& members) {
  quendari::fakes::TempDir dir;
  const auto file = dir.path() / "a.tar.gz";
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_filename(writer, file.c_str());
  for (const auto& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    // A link has no content: its size is zero and no data follows its header.
    if (member.symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, "elsewhere");
      archive_entry_set_size(entry, 0);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
    }
    archive_entry_set_perm(entry, 0644);
    archive_write_header(writer, entry);
    if (!member.symlink) archive_write_data(writer, member.content.data(), member.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return quendari::fakes::read_file(file);
}

// The literal is split after \x7F because a hex escape takes in every hex digit that follows, and
// the E would count as one. The whole is 21 + 3,000 = 3,021 bytes.
const std::string kExeBytes = std::string("\x7F" "ELF stand-in program") + std::string(3000, 'x');
const std::string kLibBytes = "library bytes";

// The archive's size and digest come from the bytes passed in, while the members are always pinned
// to the two constants above. An archive with wrong members therefore passes the download check
// and fails only when it is unpacked.
TerracottaRelease release_for(const std::string& archive_bytes) {
  TerracottaRelease release;
  release.version = "0.4.2";
  release.library_version = "v2.5.0-terracotta.2";
  release.platform = "linux-x86_64";
  release.archive_name = "terracotta-0.4.2-linux-x86_64-pkg.tar.gz";
  release.archive_url = std::string("https://") + kToolHost + "/releases/download/v0.4.2/" + release.archive_name;
  release.archive_size = archive_bytes.size();
  release.archive_sha256 = sha256_hex(archive_bytes);
  // The executable must come first, since the first member is the one that gets mode 0755.
  release.members = {{kToolExe, kExeBytes.size(), sha256_hex(kExeBytes)}, {kToolLib, kLibBytes.size(), sha256_hex(kLibBytes)}};
  return release;
}

class ToolInstall : public ::testing::Test {
 protected:
  ToolInstall() : server(quendari::fakes::FakeServer::Options{.hosts = {kToolHost}}) {
    // The client can only be built once the server exists, as it takes the server's overrides;
    // until then it holds a null placeholder.
    client = *net::ClientBuilder().overrides(server.overrides()).build();
    // Five seconds in place of the default three minutes, so a download that hangs fails the test
    // soon. The poll interval keeps its default of 150 ms.
    waits.request = 5s;
    waits.body = 5s;
  }
  // The bytes given here replace any body in the route, so a case sets only the status, length or
  // transfer behaviour.
  void serve(const std::string& bytes, quendari::fakes::Route route = {}) {
    route.body = bytes;
    server.route(kToolHost, path(), std::move(route));
  }
  std::string path() const { return "/releases/download/v0.4.2/terracotta-0.4.2-linux-x86_64-pkg.tar.gz"; }
  Result<fs::path> install(const TerracottaRelease& release) {
    return install_terracotta(data.path(), client, release, cancel, waits);
  }
  fs::path installed() const { return terracotta_release_dir(data.path(), "0.4.2", "linux-x86_64"); }
  // A missing folder gives an empty list, not an exception. The names are sorted because directory
  // iteration has no fixed order.
  std::vector<std::string> version_folder() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data.path() / "components" / "terracotta" / "0.4.2", ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  quendari::fakes::TempDir data;
  quendari::fakes::FakeServer server;
  net::Client client{nullptr};
  runtime::CancelFlag cancel = runtime::make_cancel_flag();
  ToolInstallWaits waits;
};

TEST_F(ToolInstall, FreshFolderDownloadsOnceAndVerifies) {
  // The unlisted member comes first, so the reader has to skip its data to reach the pinned ones.
  const auto archive = make_tool_archive({{"README-upstream", "ignored"}, {kToolExe, kExeBytes}, {kToolLib, kLibBytes}});
  const auto release = release_for(archive);
  serve(archive);
  auto got = install(release);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, installed());
  EXPECT_EQ(version_folder(), std::vector<std::string>{"linux-x86_64"}) << "the staging folder was renamed";
  EXPECT_EQ(quendari::fakes::read_file(installed() / kToolExe), kExeBytes);
  struct stat st {};
  ASSERT_EQ(::stat((installed() / kToolExe).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_FALSE(fs::exists(installed() / "README-upstream")) << "other members are skipped";
  EXPECT_EQ(fs::file_size(installed() / "LICENSE"), 34522u);
  EXPECT_EQ(fs::file_size(installed() / "EASYTIER-LICENSE"), 7652u);
  EXPECT_TRUE(fs::exists(installed() / "README.md"));
  EXPECT_NE(quendari::fakes::read_file(installed() / "SOURCES.txt").find("v2.5.0-terracotta.2"), std::string::npos);
  EXPECT_EQ(server.count(path()), 1u);

  ASSERT_TRUE(install(release));
  EXPECT_EQ(server.count(path()), 1u) << "an installed copy that matches is not downloaded again";

  auto bytes = quendari::fakes::read_file(installed() / kToolExe);
  // One flipped bit leaves the size as it was, so only the SHA-256 can reveal the change.
  bytes[10] ^= 1;
  fs::remove(installed() / kToolExe);
  quendari::fakes::write_file(installed() / kToolExe, bytes);
  ASSERT_TRUE(install(release));
  EXPECT_EQ(server.count(path()), 2u);
  EXPECT_EQ(quendari::fakes::read_file(installed() / kToolExe), kExeBytes);
  // The damaged folder was renamed, not deleted, so the version folder now holds the new copy and
  // the old one. The shorter name sorts first.
  const auto names = version_folder();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "linux-x86_64");
  EXPECT_TRUE(names[1].starts_with("linux-x86_64.invalid-")) << names[1];
  // The suffix is a UUID without hyphens, 32 characters long.
  EXPECT_EQ(names[1].size(), std::string("linux-x86_64.invalid-").size() + 32);
  EXPECT_EQ(quendari::fakes::read_file(data.path() / "components/terracotta/0.4.2" / names[1] / kToolExe), bytes)
      << "the old folder is kept";
}

TEST_F(ToolInstall, ALinkInPlaceOfTheToolFolderIsRefused) {
  const auto archive = make_tool_archive({{kToolExe, kExeBytes}, {kToolLib, kLibBytes}});
  serve(archive);
  fs::create_directories(data.path() / "components");
  fs::create_directories(data.path() / "elsewhere");
  // The link leads to an ordinary, writable folder, so following it would succeed. The refusal has
  // to come from the link itself, before any request is made and with nothing created in its
  // target.
  fs::create_directory_symlink(data.path() / "elsewhere", data.path() / "components" / "terracotta");
  EXPECT_EQ(install(release_for(archive)).error(), kToolDirNotPlain);
  EXPECT_EQ(server.count(path()), 0u);
  EXPECT_TRUE(fs::is_empty(data.path() / "elsewhere"));
}

TEST_F(ToolInstall, DownloadsThatAreNotThePinnedArchive) {
  const auto archive = make_tool_archive({{kToolExe, kExeBytes}, {kToolLib, kLibBytes}});
  const auto release = release_for(archive);
  std::string other = archive;
  // The length stays the same, so neither the size limit nor the final size comparison can catch
  // this body; the digest has to.
  other[other.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    std::string body;
    quendari::fakes::Route route;
    std::string error;
  };
  // The first two bodies are the same and one byte too long. With an announced length the answer's
  // head is enough to refuse it; in chunks no length is known, and the running total catches it.
  // The short body drops the first byte of the archive, passes both limits and fails the final
  // comparison.
  const std::vector<Case> cases = {
      {"announced one byte above the pin", archive + "x", {.announced_length = archive.size() + 1},
       kToolDownloadInvalid},
      {"unannounced and one byte over", archive + "x", {.chunked = true}, kToolTooLarge},
      {"same size, other bytes", other, {}, kToolDigestMismatch},
      {"one byte short", archive.substr(1), {}, kToolDigestMismatch},
      {"not found", archive, {.status = 404}, kToolDownloadInvalid},
  };
  for (const auto& c : cases) {
    serve(c.body, c.route);
    auto got = install(release);
    EXPECT_EQ(got ? "installed" : got.error(), c.error) << c.name;
    EXPECT_FALSE(fs::exists(installed())) << c.name;
    // The version folder is created before the download, so it may exist, but no staging folder
    // may be left in it.
    EXPECT_EQ(version_folder(), std::vector<std::string>{}) << c.name << ": nothing written";
  }
}

TEST_F(ToolInstall, ArchiveContentTable) {
  struct Case {
    const char* name;
    std::vector<TarMember> members;
    std::string error;  // empty: installs
  };
  // The order of members decides where a case fails. The repeated executable is refused as the
  // third entry, after both files have been written to staging. The longer executable has 3,022
  // bytes against 3,021 pinned and fails before its content is read, while the one of equal size
  // is read and fails its digest. A lone executable unpacks well and fails the check of the whole
  // folder.
  const std::vector<Case> cases = {
      {"a member twice", {{kToolExe, kExeBytes}, {kToolLib, kLibBytes}, {kToolExe, kExeBytes}}, kToolArchiveMismatch},
      {"a member as a link", {{kToolExe, kExeBytes}, {kToolLib, "", true}}, kToolArchiveMismatch},
      {"a member of another size", {{kToolExe, kExeBytes + "!"}, {kToolLib, kLibBytes}}, kToolArchiveMismatch},
      {"a member with other bytes", {{kToolExe, std::string(kExeBytes.size(), 'y')}, {kToolLib, kLibBytes}},
       kToolFileMismatch},
      {"a member missing", {{kToolExe, kExeBytes}}, kToolMissingFiles},
      {"extra members", {{"extra.txt", "x"}, {kToolLib, kLibBytes}, {"dir/more", "y"}, {kToolExe, kExeBytes}}, ""},
  };
  for (const auto& c : cases) {
    // Each case starts without an installed copy, which would otherwise be accepted without a
    // download.
    fs::remove_all(data.path() / "components");
    const auto archive = make_tool_archive(c.members);
    serve(archive);
    // The release is pinned to this case's own archive, so each download succeeds and the error
    // comes from unpacking.
    auto got = install(release_for(archive));
    EXPECT_EQ(got ? std::string() : got.error(), c.error) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(version_folder(), std::vector<std::string>{}) << c.name << ": the staging folder is removed";
    } else {
      EXPECT_TRUE(terracotta_installed(installed(), release_for(archive))) << c.name;
    }
  }
}

TEST_F(ToolInstall, CancelDuringAStalledDownload) {
  const auto archive = make_tool_archive({{kToolExe, kExeBytes}, {kToolLib, kLibBytes}});
  // The server sends 100 bytes and then goes quiet, which leaves the reader waiting in the middle
  // of the body.
  serve(archive, {.stall_after = 100});
  // The copied flag shares its state with the fixture's, so storing true here reaches the running
  // download.
  std::thread canceller([flag = cancel] {
    std::this_thread::sleep_for(300ms);
    flag->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  auto got = install(release_for(archive));
  // Subtracting the thread's 300 ms leaves roughly the time from setting the flag to the return.
  const auto cancelled_after = std::chrono::steady_clock::now() - start - 300ms;
  canceller.join();
  EXPECT_EQ(got ? "installed" : got.error(), kToolCancelled);
  // The flag is looked at every 150 ms, so 400 ms leaves room for more than two intervals and
  // still lies far below the 5 second body limit, which would give a different error.
  EXPECT_LT(cancelled_after, 400ms);
  EXPECT_EQ(version_folder(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quendari::multiplayer
