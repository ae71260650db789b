/*
 * Runs the GTK side of the application on one GLib main loop. build() prepares GTK and the
 * interface scheme, then run() creates the configured windows, performs the set-up step and stays
 * in the loop until the process exits. Other threads reach the windows by posting functions to
 * that loop, and exit requests take the same way, so the run-event handler can prevent them before
 * the process ends. The window list is guarded by a mutex because lookups may come from any
 * thread.
 */
#include "platform/gtk/desktop_shell.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include <fmt/format.h>

#include "platform/gtk/gdk_refresh_rate.hpp"
#include "platform/install_root.hpp"
#include "platform/gtk/gtk_shell_internal.hpp"

namespace quendari::platform {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is removed, so the function and whatever it captured live until
// after its single run.
void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  // _Exit does not flush the stdio buffers, so it is done by hand.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

void post_to_glib_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), delete_posted);
}

Status run_on_main(DesktopShell::Impl& shell, std::function<Status()> fn) {
  // Waiting on the main thread for a posted function would block the very loop that has to run it,
  // so there it is called directly.
  if (std::this_thread::get_id() == shell.main_thread) return fn();
  // std::function must be copyable and a promise is not, hence the shared pointer.
  auto done = std::make_shared<std::promise<Status>>();
  auto result = done->get_future();
  post_to_glib_main([fn = std::move(fn), done] { done->set_value(fn()); });
  return result.get();
}

void DesktopShell::Impl::handle_exit_request(std::optional<int> code) {
  // Requests already queued when the process began to end are dropped, so the handler is not asked
  // again.
  if (ending) return;
  ExitRequest request(code);
  if (on_run_event) on_run_event(*self, request);
  if (request.prevented()) return;
  end_process(code.value_or(0));
}

void DesktopShell::Impl::end_process(int code) {
  // No window teardown: the web processes end with their connection to us.
  ending = true;
  std::fflush(stdout);
  std::fflush(stderr);
  if (code == kRestartExitCode) {
    // A successful exec replaces this process, so the lines after it run only when the restart
    // failed.
    exec_installed_program(config.argv);
    std::fprintf(stderr, "Quendari could not restart: %s\n", std::strerror(errno));
    std::_Exit(1);
  }
  // The state is written by the exit path; nothing else must run now, neither
  // static destructors nor the runtime's pool threads.
  std::_Exit(code);
}

void DesktopShell::Impl::window_destroyed(GtkWebWindow& window) {
  bool none_left = true;
  std::shared_ptr<GtkWebWindow> gone;
  {
    std::lock_guard lock(windows_mutex);
    for (auto it = windows.begin(); it != windows.end();) {
      if (it->get() == &window) {
        gone = *it;
        it = windows.erase(it);
      } else {
        // Windows still in the list but no longer alive do not count, so only a living one keeps
        // the application open.
        none_left = none_left && !(*it)->alive();
        ++it;
      }
    }
  }
  // Released from the loop, not from inside the window's own signal handler.
  if (gone) post_to_glib_main([gone] {});
  // The last window gone: the shell's own exit request, without a code.
  if (none_left && !ending) self->request_exit(std::nullopt);
}

DesktopShell::DesktopShell(Config config) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->config = std::move(config);
}

DesktopShell::~DesktopShell() = default;

void DesktopShell::set_setup(SetupStep step) { impl_->setup = std::move(step); }
void DesktopShell::set_command_handler(CommandHandler handler) { impl_->on_command = std::move(handler); }
void DesktopShell::set_window_event_handler(WindowEventHandler handler) {
  impl_->on_window_event = std::move(handler);
}

Status DesktopShell::build() {
  bool any_window = false;
  for (auto& w : impl_->config.windows) any_window = any_window || w.create;
  // Without a window to create, GTK is left untouched and no display is needed; gtk_ready stays
  // false, and create_window() refuses later on.
  if (!any_window) return ok();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(fmt::format("failed to initialise GTK: cannot open display {}", display ? display : "(unset)"));
  }
  impl_->gtk_ready = true;
  register_interface_scheme(webkit_web_context_get_default(), impl_->config.assets);
  return ok();
}

void DesktopShell::run(RunEventHandler on_run_event) {
  impl_->on_run_event = std::move(on_run_event);
  impl_->main_thread = std::this_thread::get_id();
  // A termination request, or the terminal that started us going away, ends
  // through the exit path with its save, like closing the window.
  for (int signal_number : {SIGTERM, SIGHUP}) {
    g_unix_signal_add(
        signal_number,
        [](gpointer self) -> gboolean {
          static_cast<DesktopShell*>(self)->request_exit(std::nullopt);
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  // Windows first, then the set-up step, before anything posted meanwhile.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto& impl = *static_cast<Impl*>(data);
        if (impl.gtk_ready) {
          // The display's rate is the one of the monitor showing the main window.
          set_refresh_rate_source(gdk_refresh_rate_source([&impl]() -> GtkWidget* {
            std::lock_guard lock(impl.windows_mutex);
            for (const auto& window : impl.windows) {
              if (window->label() == "main") return GTK_WIDGET(window->gtk_window());
            }
            return nullptr;
          }));
          for (auto& definition : impl.config.windows) {
            if (!definition.create) continue;
            auto created = GtkWebWindow::create(impl, definition);
            if (!created) fatal(fmt::format("Quendari could not start: {}", created.error()));
            // The lock is taken only after the window has been created, so code running during
            // creation can still look at the list.
            std::lock_guard lock(impl.windows_mutex);
            impl.windows.push_back(*created);
          }
          // The windows go on screen now, not after the set-up step's work.
          gdk_display_flush(gdk_display_get_default());
        }
        // Runs even without windows. A failure here ends the process at once, without passing
        // through the exit request.
        if (impl.setup) {
          auto done = impl.setup(*impl.self);
          if (!done) fatal(fmt::format("Quendari could not start: {}", done.error()));
        }
        return G_SOURCE_REMOVE;
      },
      impl_.get(), nullptr);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  // The loop is never quit: the process ends through the exit path.
  std::_Exit(0);
}

Status DesktopShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::string script;
  try {
    // The guard in front makes the script do nothing in a page that has not defined the function.
    // Bytes in the payload that are not UTF-8 become replacement characters, while an event name
    // with such bytes throws and is answered as an error.
    script = fmt::format("window.__quendariEvent&&window.__quendariEvent({},{})",
                         nlohmann::json(std::string(event)).dump(),
                         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return post_to_main([this, script = std::move(script)] {
    // The list is copied so that the lock is not held while scripts are handed over; the shared
    // pointers keep each window object valid meanwhile.
    std::vector<std::shared_ptr<GtkWebWindow>> open;
    {
      std::lock_guard lock(impl_->windows_mutex);
      open = impl_->windows;
    }
    for (auto& w : open)
      if (w->alive()) w->evaluate(script);
  });
}

std::shared_ptr<Window> DesktopShell::window(std::string_view label) {
  std::lock_guard lock(impl_->windows_mutex);
  for (auto& w : impl_->windows)
    if (w->alive() && w->label() == label) return w;
  return nullptr;
}

Result<std::shared_ptr<Window>> DesktopShell::create_window(std::string_view label) {
  const WindowDefinition* definition = nullptr;
  // The search does not stop at a match, so of two definitions with the same label the last one is
  // used.
  for (const auto& d : impl_->config.windows)
    if (d.label == label) definition = &d;
  if (!definition) return fail(fmt::format("no window is configured as {}", label));
  if (!impl_->gtk_ready) return fail("the shell runs without windows");
  std::shared_ptr<Window> made;
  // Capturing made by reference is possible because run_on_main() returns only after the function
  // has finished.
  const Status created = run_on_main(*impl_, [this, definition, &made]() -> Status {
    auto window = GtkWebWindow::create(*impl_, *definition);
    if (!window) return fail(std::move(window.error()));
    std::lock_guard lock(impl_->windows_mutex);
    impl_->windows.push_back(*window);
    made = *window;
    return ok();
  });
  if (!created) return fail(created.error());
  return made;
}

void DesktopShell::request_exit(int code) { request_exit(std::optional<int>(code)); }

void DesktopShell::request_exit(std::optional<int> code) {
  // Posted even from the main thread, so the caller returns first and the handler runs in a later
  // turn of the loop.
  post_to_glib_main([impl = impl_.get(), code] { impl->handle_exit_request(code); });
}

Status DesktopShell::post_to_main(std::function<void()> fn) {
  post_to_glib_main(std::move(fn));
  return ok();
}

bool DesktopShell::on_main_thread() const { return std::this_thread::get_id() == impl_->main_thread; }

}  // namespace quendari::platform
