/*
 * Builds a scratch device folder step by step and checks the answer after each change, from no
 * folder at all to a node with read and write permission.
 */
#include "platform/gtk/gpu_render_node.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/fakes/files.hpp"
#include "tests/fakes/temp_dir.hpp"

namespace quendari::platform {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fakes::write_file(file, "");
  fs::permissions(file, perms);
}

TEST(GpuRenderNode, OnlyAnOpenableRenderNodeCounts) {
  fakes::TempDir scratch;
  const fs::path dri = scratch.path() / "dri";
  EXPECT_FALSE(gpu_render_node_present(dri));  // no folder at all

  // Neither by-path nor card0 starts with "renderD", so their permissions are not even looked at.
  fs::create_directories(dri / "by-path");
  touch(dri / "card0");  // a display node alone draws nothing off screen
  EXPECT_FALSE(gpu_render_node_present(dri));

  touch(dri / "renderD128", fs::perms::none);
  // Where the file is readable despite its empty mode, the refusal cannot be tested.
  if (access((dri / "renderD128").c_str(), R_OK) != 0) {  // root opens anything
    EXPECT_FALSE(gpu_render_node_present(dri));
  }

  fs::permissions(dri / "renderD128", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(gpu_render_node_present(dri));
}

}  // namespace
}  // namespace quendari::platform
