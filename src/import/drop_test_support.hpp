#pragma once
// A launcher with instances for the file-drop tests, and the files a user
// drops, written at test time.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "import/import_runtime.hpp"
#include "install/instance_test_support.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/zip_fixture.hpp"

namespace quendari::import::testing {

namespace fs = std::filesystem;

struct DropWorld : install::testing::InstanceData {
  fakes::CommandFixture commands;
  fs::path drops = dir / "drops";

  DropWorld() {
    commands.state = state;
    fs::create_directories(drops);
  }
  std::shared_ptr<ImportRuntime> runtime() { return commands.app->state<ImportRuntime>(); }
  Result<nlohmann::ordered_json> call(std::string_view name, const nlohmann::json& args) {
    return commands.call(name, args);
  }
  Result<nlohmann::ordered_json> inspect(const fs::path& path) { return call("drop_inspect", {{"path", path.string()}}); }
  std::string token_of(const fs::path& path) {
    auto answer = inspect(path);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? (*answer)["token"].get<std::string>() : std::string();
  }

  // A JAR holding the marker entries, in the drop folder.
  fs::path jar(const std::string& name, const std::vector<std::string>& markers, const std::string& folder = "") {
    std::vector<fakes::ZipEntry> entries{{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}};
    for (const auto& marker : markers) entries.push_back({marker, "{}"});
    const auto path = drops / folder / name;
    fs::create_directories(path.parent_path());
    fakes::write_zip(path, entries);
    return path;
  }
  fs::path file(const std::string& name, std::string_view bytes) {
    fakes::write_file(drops / name, bytes);
    return drops / name;
  }
  void mark_running(const std::string& id) { (*state->processes.lock())->emplace(id, state::RunningGame{}); }
};

// A listening Unix socket at `path`; closed with the object.
struct SocketFile {
  int fd = -1;
  explicit SocketFile(const fs::path& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~SocketFile() { ::close(fd); }
};

// A file of `size` bytes that takes no space.
inline fs::path sparse_file(const fs::path& path, std::uint64_t size) {
  fakes::write_file(path, "");
  fs::resize_file(path, size);
  return path;
}

}  // namespace quendari::import::testing
