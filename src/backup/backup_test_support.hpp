#pragma once
// Shared by the backup tests: a fixed device key, worlds on disk, instances
// in the state, and the fixture of the tests against the loopback service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "backup/backup_service.hpp"
#include "backup/device_key.hpp"
#include "backup/device_registration.hpp"
#include "core/digest_hex.hpp"
#include "platform/memory_secret_store.hpp"
#include "platform/runtime/runtime.hpp"
#include "state/credentials.hpp"
#include "state/state_file.hpp"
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
inline void use_quick_backup_limits(state::AppState& state,
                                    std::chrono::milliseconds request = std::chrono::seconds(3)) {
  state.timeouts.backup_connect = std::chrono::seconds(2);
  state.timeouts.backup_request = request;
  state.timeouts.backup_retry_pause = std::chrono::milliseconds(200);
}

struct BackupCommandFixture : fakes::CommandFixture {
  fakes::TempDir dir;
  std::shared_ptr<platform::MemorySecretStore> store = std::make_shared<platform::MemorySecretStore>();

  BackupCommandFixture() {
    state->data_dir = dir / "data";
    std::filesystem::create_directories(state->data_dir);
    state::reset_credentials_for_testing(store);
  }
  ~BackupCommandFixture() { state::reset_credentials_for_testing(nullptr); }

  // Points the backup service's host at `service`.
  void use(const fakes::FakeBackupService& service) {
    state->net_overrides = service.overrides();
    use_quick_backup_limits(*state);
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

// A test against the loopback service: the command fixture pointed at it,
// a fixed device key and a cancel flag for the jobs run directly.
struct BackupServiceTest : ::testing::Test {
  BackupCommandFixture f;
  fakes::FakeBackupService service;
  DeviceKey key = test_device_key();
  runtime::CancelFlag cancel = runtime::make_cancel_flag();

  void SetUp() override { f.use(service); }

  // Registers `key` with the service, as enrolment does.
  void register_key() { ASSERT_TRUE(backup_register(*f.state, default_backup_url(), key, "")); }

  // The final "job-progress" event of a job, once it came.
  std::optional<nlohmann::ordered_json> final_event(const std::string& id,
                                                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (const auto& [name, payload] : f.app->events()) {
        if (name == "job-progress" && payload["id"] == id && payload["done"] == true) return payload;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

}  // namespace quendari::backup
