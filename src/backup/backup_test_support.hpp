#pragma once
// Shared by the backup tests: a fixed device key, worlds on disk and
// instances in the state.
#include <filesystem>
#include <string>
#include <string_view>

#include "backup/backup_service.hpp"
#include "backup/device_key.hpp"
#include "core/digest_hex.hpp"
#include "state/state_file.hpp"
#include "platform/memory_secret_store.hpp"
#include "state/credentials.hpp"
#include "tests/fakes/commands/command_call.hpp"
#include "tests/fakes/fake_backup_service.hpp"
#include "tests/fakes/files.hpp"
#include "tests/fakes/nbt_builder.hpp"
#include "tests/fakes/region_builder.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::backup {

// A device key from a fixed seed; another name gives another device.
inline DeviceKey test_device_key(std::string_view name = "test machine") {
  Key32 seed;
  for (std::size_t i = 0; i < seed.size(); ++i) seed.bytes[i] = static_cast<unsigned char>(i * 7 + name.size());
  return device_key_from_seed(sha256_hex(name), seed).value();
}

inline std::string level_dat_bytes() {
  fakes::NbtBytes nbt;
  nbt.root().entry(10, "Data").entry(8, "LevelName").text("world").end().end();
  return fakes::gzip_bytes(nbt.str());
}

// A world folder that passes the world check.
inline std::filesystem::path make_world(const std::filesystem::path& dir) {
  fakes::write_file(dir / "level.dat", level_dat_bytes());
  return dir;
}

// Short limits so time-outs and pauses cost tests little.
inline BackupLimits quick_backup_limits(std::chrono::milliseconds request = std::chrono::seconds(3)) {
  return BackupLimits{std::chrono::seconds(2), request, std::chrono::milliseconds(200)};
}

struct BackupCommandFixture : fakes::CommandFixture {
  fakes::TempDir dir;
  std::shared_ptr<platform::MemorySecretStore> store = std::make_shared<platform::MemorySecretStore>();

  BackupCommandFixture() {
    state->data_dir = dir / "data";
    std::filesystem::create_directories(state->data_dir);
    state::reset_credentials_for_testing(store);
  }
  ~BackupCommandFixture() {
    state::reset_credentials_for_testing(nullptr);
    set_backup_limits(BackupLimits{});
  }

  // Points the backup service's host at `service`.
  void use(const fakes::FakeBackupService& service) {
    state->net_overrides = service.overrides();
    set_backup_limits(quick_backup_limits());
  }

  // A managed instance (its game folder in the data folder, as the launcher
  // makes them); answers its "saves" folder.
  std::filesystem::path add_instance(const std::string& id, const std::string& name, bool managed = true) {
    state::Instance instance;
    instance.id = id;
    instance.name = name;
    instance.game_dir = (state->data_dir / "instances" / id).string();
    instance.managed = managed;
    (**state->config.lock()).instances.push_back(instance);
    std::filesystem::create_directories(std::filesystem::path(instance.game_dir) / "saves");
    return std::filesystem::path(instance.game_dir) / "saves";
  }
};

}  // namespace quendari::backup
