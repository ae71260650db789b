/*
 * Checks that installing the file drop twice on one window leaves one handler on each of its two
 * drag signals. Without a DISPLAY the test starts its own binary through a virtual X server script
 * and judges that run by its exit code. With one, it works on a real GTK window.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gtk/gtk_shell_internal.hpp"
#include "platform/headless_app.hpp"
#include "tests/fakes/child_process.hpp"
#include "tests/fakes/files.hpp"

namespace quendari::platform {
namespace {

// Needs a display: without one the test runs itself again under a virtual X server.
TEST(GtkFileDrop, ASecondInstallLeavesTheWindowWithOneHook) {
  if (!std::getenv("DISPLAY")) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    // The filter keeps the child run to this suite, and the time limit is 60 seconds.
    auto result = fakes::run_child({"bash", (fakes::source_dir() / "tests/window/with_xvfb.sh").string(), "1280x1024x24",
                                    self.string(), "--gtest_filter=GtkFileDrop.*"},
                                   fakes::current_environment(), {}, std::chrono::seconds(60));
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    return;
  }
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  HeadlessApp app;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  install_file_drop(GTK_WINDOW(window), app);
  install_file_drop(GTK_WINDOW(window), app);
  EXPECT_NE(gtk_drag_dest_get_target_list(window), nullptr);
  for (const char* signal : {"drag-drop", "drag-data-received"}) {
    const guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
    ASSERT_NE(id, 0u) << signal;
    // Each handler is counted by disconnecting it.
    guint handlers = 0;
    // The search matches on the signal id alone, whatever the callback or data, and returns 0 when
    // none is left; disconnecting each match is what ends the loop.
    while (gulong handler = g_signal_handler_find(window, G_SIGNAL_MATCH_ID, id, 0, nullptr, nullptr, nullptr)) {
      g_signal_handler_disconnect(window, handler);
      ++handlers;
    }
    EXPECT_EQ(handlers, 1u) << signal;
  }
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace quendari::platform
