#pragma once
// Inside the GTK shell: shared by its source files only (GTK and WebKit types).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/gtk/desktop_shell.hpp"

namespace quendari::platform {

class GtkWebWindow;

struct DesktopShell::Impl {
  DesktopShell* self = nullptr;
  Config config;
  SetupStep setup;
  CommandHandler on_command;
  WindowEventHandler on_window_event;
  RunEventHandler on_run_event;
  std::thread::id main_thread = std::this_thread::get_id();
  bool gtk_ready = false;
  bool ending = false;  // the process is ending: window teardown asks nothing more
  std::mutex windows_mutex;
  std::vector<std::shared_ptr<GtkWebWindow>> windows;

  void handle_exit_request(std::optional<int> code);
  void window_destroyed(GtkWebWindow& window);
  [[noreturn]] void end_process(int code);
};

// Queues fn on the GLib main context of the main thread; safe from any thread.
void post_to_glib_main(std::function<void()> fn);

// Runs fn on the main thread and waits for its result (at once on the main thread).
Status run_on_main(DesktopShell::Impl& shell, std::function<Status()> fn);

// Registers the custom scheme that serves the interface files (once per process).
void register_interface_scheme(WebKitWebContext* context, HttpChannel::AssetResolver assets);

// A reply to one script message; completes on the main thread, exactly once.
class ScriptReply : public std::enable_shared_from_this<ScriptReply> {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~ScriptReply();
  void complete(Result<nlohmann::ordered_json> answer);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> done_{false};
};

// The page's message: {cmd, args}. Window and dialog operations are the
// shell's; every other command goes to the command handler.
void handle_script_message(DesktopShell::Impl& shell, GtkWebWindow& window, JSCValue* message,
                           std::shared_ptr<ScriptReply> reply);

// Makes the window a drop target for files; their paths go to the page as
// "files-dropped" or "file-drop-error". A window already hooked is left alone.
void install_file_drop(GtkWindow* window, AppHandle& app);

using DialogDone = std::function<void(Result<nlohmann::ordered_json>)>;
void show_open_dialog(GtkWindow* parent, const nlohmann::json& args, DialogDone done);
void show_save_dialog(GtkWindow* parent, const nlohmann::json& args, DialogDone done);

class GtkWebWindow : public Window {
 public:
  static Result<std::shared_ptr<GtkWebWindow>> create(DesktopShell::Impl& shell, const WindowDefinition& definition);
  ~GtkWebWindow() override;

  std::string label() const override { return label_; }
  bool is_focused() const override { return focused_.load(); }
  Status hide() override;
  Status show() override;
  std::optional<MonitorGeometry> monitor() override;
  Status minimize() override;
  Status unminimize() override;
  Status set_focus() override;
  Status install_drop_hook() override;

  // Main thread only.
  void evaluate(const std::string& script);
  void toggle_maximize();
  bool is_maximized() const { return maximized_.load(); }
  void request_close();
  Status start_dragging();
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  bool alive() const { return alive_.load(); }

 private:
  GtkWebWindow(DesktopShell::Impl& shell, std::string label) : shell_(shell), label_(std::move(label)) {}
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  // Runs fn on the main thread while the window is alive.
  Status on_main(std::function<void()> fn);
  static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  void window_event(WindowEvent::Kind kind);

  DesktopShell::Impl& shell_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<bool> focused_{false};
  std::atomic<bool> maximized_{false};
  std::atomic<bool> alive_{true};
  std::weak_ptr<GtkWebWindow> weak_self_;
  bool icon_started_ = false;
  // The last button press on the page, for a drag the title bar starts.
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
    bool held = false;
  } press_;
};

}  // namespace quendari::platform
