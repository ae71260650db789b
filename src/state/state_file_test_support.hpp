#pragma once
// A scratch data folder and file helpers for the state-file tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "state/atomic_write_faults.hpp"
#include "state/state_file_faults.hpp"

namespace quendari::state::testing {

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quendari-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "data";
    std::filesystem::create_directories(dir_);
    ::setenv("USER", "golden_user", 1);
    ::unsetenv("USERNAME");
  }
  void TearDown() override {
    inject_atomic_write_fault(AtomicWriteStep::none, 0);
    inject_state_metadata_fault(0);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path state_path() const { return dir_ / "state.json"; }
  // Names of the entries of the data folder.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  std::filesystem::path root_;
  std::filesystem::path dir_;
};

}  // namespace quendari::state::testing
