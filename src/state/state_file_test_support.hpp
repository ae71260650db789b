/*
 * Fixture that places the data folder one level below a scratch root, so tests can keep link
 * targets outside it, and pins the environment variables behind the default player name.
 */
#pragma once
// A scratch data folder for the state-file tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>

#include "state/atomic_write_faults.hpp"
#include "state/state_file_faults.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::state {

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path();
    dir_ = root_ / "data";
    std::filesystem::create_directories(dir_);
    ::setenv("USER", "golden_user", 1);
    ::unsetenv("USERNAME");
  }
  void TearDown() override {
    // The metadata fault is held for the whole process, so one left set by a test that stopped
    // early would fail the next load.
    inject_atomic_write_fault(AtomicWriteStep::none, 0);
    inject_state_metadata_fault(0);
  }

  std::filesystem::path state_path() const { return dir_ / "state.json"; }
  // Names of the entries of the data folder.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  fakes::TempDir scratch_;
  std::filesystem::path root_;
  std::filesystem::path dir_;
};

}  // namespace quendari::state
