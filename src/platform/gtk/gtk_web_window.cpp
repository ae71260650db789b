// One top-level GTK window holding the web view of an interface page.
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/gtk/gpu_render_node.hpp"
#include "platform/gtk/gtk_shell_internal.hpp"
#include "platform/runtime/runtime.hpp"

namespace quendari::platform {

namespace {

#ifdef QUENDARI_TEST_HOOKS
// Test-hooks builds only: QUENDARI_TEST_PAGE_PROBE holds the body of an async
// function run in the page once it has loaded; its answer is printed as
// "page-probe: <text>" so a window test can see what the page saw.
void run_page_probe(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // Shared by all windows, so the probe runs once per process, in the first page to finish
  // loading.
  static bool ran = false;
  const char* probe = std::getenv("QUENDARI_TEST_PAGE_PROBE");
  if (event != WEBKIT_LOAD_FINISHED || ran || !probe || !*probe) return;
  ran = true;
  webkit_web_view_call_async_javascript_function(
      view, probe, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        // A null value means the script threw or could not run; the reason is then in error, which
        // has to be freed here.
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::printf("page-probe-error: %s\n", error ? error->message : "unknown");
          if (error) g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          std::printf("page-probe: %s\n", text ? text : "");
          g_free(text);
          g_object_unref(value);
        }
        // Standard output is fully buffered when it goes to a pipe, so without the flush a waiting
        // test would not see the line yet.
        std::fflush(stdout);
      },
      nullptr);
}
#endif

// Hands every well-formed image to GTK, which picks the size that suits each use. If none is
// usable the window keeps the icon it had.
void set_icon(GtkWindow* window, const std::vector<IconImage>& images) {
  GList* list = nullptr;
  for (const auto& image : images) {
    // The pixbuf reads size rows of size * 4 bytes, so a buffer of another length would be read
    // out of bounds. A 32-pixel image must hold 32 * 32 * 4 = 4096 bytes. The cast comes first so
    // that the product is computed in size_t.
    if (image.size <= 0 || image.rgba.size() != static_cast<std::size_t>(image.size) * image.size * 4) continue;
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.size, image.size, image.size * 4);
    // The pixbuf keeps its own reference to the bytes, which are a copy of the image data, so
    // images need not outlive this call.
    g_bytes_unref(bytes);
    list = g_list_append(list, pixbuf);
  }
  if (list) gtk_window_set_icon_list(window, list);
  // The window takes its own references to the pixbufs, so both the list and the references made
  // here are released.
  g_list_free_full(list, g_object_unref);
}

}  // namespace

// Builds the window, then the web view, connects the signals and only then starts the load. The
// callbacks receive a raw pointer to the object, so it has to outlive the widgets it is connected
// to.
Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(DesktopShell::Impl& shell, const WindowDefinition& d) {
  std::shared_ptr<GtkWebWindow> self(new GtkWebWindow(shell, d.label));
  // Lets on_load_changed pass the window to a worker without keeping it alive.
  self->weak_self_ = self;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail(fmt::format("cannot create the window {}", d.label));
  self->window_ = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, d.title.c_str());
  gtk_window_set_default_size(w, d.width, d.height);
  GdkGeometry geometry{};
  int hints = 0;
  // One given bound is enough to set the hint; the missing half becomes 0 here and G_MAXINT below,
  // which means no limit. A minimum width of 800 alone gives a minimum of 800 by 0.
  if (d.min_width || d.min_height) {
    geometry.min_width = d.min_width.value_or(0);
    geometry.min_height = d.min_height.value_or(0);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (d.max_width || d.max_height) {
    geometry.max_width = d.max_width.value_or(G_MAXINT);
    geometry.max_height = d.max_height.value_or(G_MAXINT);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  if (d.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(w, d.decorations);
  gtk_window_set_resizable(w, d.resizable);
  gtk_window_set_deletable(w, d.closable);
  gtk_window_set_keep_above(w, d.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, d.skip_taskbar);
  gtk_window_set_accept_focus(w, d.focus);
  if (d.transparent) {
    // The visual must be chosen before the window is realized. Without an RGBA visual the default
    // one stays and the window has no alpha channel.
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
    if (visual) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "quendari", nullptr);
  // The detail after "::" must equal the name registered above, or messages from the page would
  // not reach on_message. Both steps come before the load, so the page's first script can already
  // post.
  g_signal_connect(content, "script-message-with-reply-received::quendari", G_CALLBACK(on_message), self.get());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                            "user-content-manager", content, nullptr));
  // The view holds its own reference to the content manager from here on.
  g_object_unref(content);
  self->view_ = view;
  // Colour channels go from 0..255 to the 0..1 that GDK expects: 51 becomes 0.2.
  GdkRGBA background{d.background_color[0] / 255.0, d.background_color[1] / 255.0, d.background_color[2] / 255.0,
                     d.background_color[3] / 255.0};
  webkit_web_view_set_background_color(view, &background);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  // Without a GPU render node the page is drawn in software.
  if (!gpu_render_node_present())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // WebKit makes the view a drop target by itself; this takes that away.
  if (!d.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), self.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), self.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), self.get());
  // Press and release share one handler, which tells them apart by the event type.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), self.get());
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_press), self.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self.get());
#ifdef QUENDARI_TEST_HOOKS
  g_signal_connect(view, "load-changed", G_CALLBACK(run_page_probe), nullptr);
#endif

  // Leading slashes go because the format below adds one: "/index.html" and "index.html" both load
  // as the origin followed by "/index.html".
  std::string page = d.url;
  while (!page.empty() && page.front() == '/') page.erase(page.begin());
  webkit_web_view_load_uri(view, fmt::format("{}/{}", DesktopShell::kOrigin, page).c_str());
  gtk_widget_show(GTK_WIDGET(view));
  // State requests come before the window is presented, so it can appear maximized or fullscreen
  // at once. A window that is not visible keeps them until it is shown, and its page loads
  // meanwhile.
  if (d.maximized) gtk_window_maximize(w);
  if (d.fullscreen) gtk_window_fullscreen(w);
  if (d.visible) gtk_window_present(w);
  return self;
}

GtkWebWindow::~GtkWebWindow() = default;

Status GtkWebWindow::hide() {
  return run_on_main(shell_, [this]() -> Status {
    // Checked inside the posted function, on the main thread, because the window can be destroyed
    // between the request and its turn. The other requests that go through run_on_main do the
    // same.
    if (!alive_) return fail(fmt::format("window {} no longer exists", label_));
    gtk_widget_hide(window_);
    return ok();
  });
}

Status GtkWebWindow::show() {
  return run_on_main(shell_, [this]() -> Status {
    if (!alive_) return fail(fmt::format("window {} no longer exists", label_));
    // Presenting also raises a window that is already shown, which a plain show would not do.
    gtk_window_present(GTK_WINDOW(window_));
    return ok();
  });
}

// Gives nothing when the window is gone, has no GDK window yet or no monitor is found. found is
// captured by reference and read after the call, so this relies on run_on_main returning only when
// the function has finished.
std::optional<MonitorGeometry> GtkWebWindow::monitor() {
  std::optional<MonitorGeometry> found;
  const Status asked = run_on_main(shell_, [this, &found]() -> Status {
    if (!alive_) return fail(fmt::format("window {} no longer exists", label_));
    // Null until the widget has been realized, for example for a window that was never shown.
    GdkWindow* surface = gtk_widget_get_window(window_);
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = surface && display ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
    if (!monitor) return ok();
    // GDK measures in logical pixels; the physical size is that times the scale.
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    // A monitor of 1920 by 1080 logical pixels at scale 2 is reported as 3840 by 2160 with scale
    // 2.0.
    found = MonitorGeometry{area.width * scale, area.height * scale, static_cast<double>(scale)};
    return ok();
  });
  if (!asked) return std::nullopt;
  return found;
}

// Does not switch threads as the other requests do, so it has to be called on the GTK main thread.
// There is no callback: the script's result and its errors are dropped, and a destroyed window
// ignores the call.
void GtkWebWindow::evaluate(const std::string& script) {
  if (!alive_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Common path for requests that cannot fail by themselves: fn runs on the main thread if the
// window still exists, else the caller gets a failure and fn is not run.
Status GtkWebWindow::on_main(std::function<void()> fn) {
  return run_on_main(shell_, [this, &fn]() -> Status {
    if (!alive_) return fail(fmt::format("window {} no longer exists", label_));
    fn();
    return ok();
  });
}

Status GtkWebWindow::minimize() {
  return on_main([this] { gtk_window_iconify(GTK_WINDOW(window_)); });
}

Status GtkWebWindow::unminimize() {
  return on_main([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
}

Status GtkWebWindow::set_focus() {
  // No input event is at hand to take a timestamp from, so the current-time placeholder is passed.
  return on_main([this] { gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME); });
}

Status GtkWebWindow::install_drop_hook() {
  return on_main([this] { install_file_drop(GTK_WINDOW(window_), *shell_.self); });
}

// Decides by the state last reported through on_state, so a change made by the user or the window
// manager counts as well.
void GtkWebWindow::toggle_maximize() {
  if (maximized_) gtk_window_unmaximize(GTK_WINDOW(window_));
  else gtk_window_maximize(GTK_WINDOW(window_));
}

// Goes through "delete-event" like the title bar's close button, so on_delete can still refuse it.
void GtkWebWindow::request_close() { gtk_window_close(GTK_WINDOW(window_)); }

// The window manager needs the button, root position and time of the press that started the drag.
// The page's request carries none of these, so they come from what on_press recorded.
Status GtkWebWindow::start_dragging() {
  if (!press_.held) return fail("no mouse button is held on the window");
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_.button), press_.x_root, press_.y_root,
                             press_.time);
  // The window manager takes over the pointer, so the release may not reach on_press; clearing the
  // flag here keeps a second call from starting a drag with an old press.
  press_.held = false;
  return ok();
}

// For events that cannot be refused: whatever the listener sets on the event is ignored. on_delete
// builds its own event because it needs the answer.
void GtkWebWindow::window_event(WindowEvent::Kind kind) {
  WindowEvent event(kind);
  if (shell_.on_window_event) shell_.on_window_event(*shell_.self, *this, event);
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // While the shell is ending, windows close without asking the listener.
  if (self->shell_.ending) return FALSE;
  WindowEvent event(WindowEvent::Kind::close_requested);
  if (self->shell_.on_window_event) self->shell_.on_window_event(*self->shell_.self, *self, event);
  // TRUE stops GTK's default handling, which would destroy the window.
  return event.prevented() ? TRUE : FALSE;
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // Cleared before anyone is told, so a listener that calls back finds the window gone instead of
  // using a dead widget. Nothing touches self after window_destroyed.
  self->alive_ = false;
  if (self->shell_.ending) return;
  self->window_event(WindowEvent::Kind::destroyed);
  self->shell_.window_destroyed(*self);
}

gboolean GtkWebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->focused_ = true;
  self->window_event(WindowEvent::Kind::focused);
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

gboolean GtkWebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->focused_ = false;
  self->window_event(WindowEvent::Kind::unfocused);
  return FALSE;
}

gboolean GtkWebWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // new_window_state holds the full state after the change, so events about other flags leave
  // maximized_ correct.
  static_cast<GtkWebWindow*>(data)->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

gboolean GtkWebWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& press = static_cast<GtkWebWindow*>(data)->press_;
  // GTK sends an extra event of another type for double and triple clicks; it matches neither
  // branch and leaves the recorded press as it is.
  if (event->type == GDK_BUTTON_PRESS) {
    press = {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time, true};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    press.held = false;
  }
  return FALSE;  // the page sees every click
}

// The icon is drawn once the page has loaded (or failed to), on a worker, and
// set when ready: neither the window nor the page's first paint waits for it.
void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // Reloads finish a load too, so icon_started_ limits the drawing to once per window.
  if (event != WEBKIT_LOAD_FINISHED || self->icon_started_ || !self->shell_.config.icon) return;
  self->icon_started_ = true;
  runtime::spawn([weak = self->weak_self_, source = self->shell_.config.icon] {
    auto images = std::make_shared<std::vector<IconImage>>(source());
    // GTK may be used only on the main thread, so the finished images go back there. They sit
    // behind a shared pointer so that copying the callback does not copy the pixels.
    post_to_glib_main([weak, images] {
      // Both tests are needed: the object may be gone, or still be held by someone after its
      // widget was destroyed.
      if (auto window = weak.lock(); window && window->alive()) set_icon(window->gtk_window(), *images);
    });
  });
}

// The reply object travels on in a shared ScriptReply, so the answer need not be ready when this
// returns. TRUE marks the message as handled.
gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  auto pending = std::make_shared<ScriptReply>(reply, jsc_value_get_context(message));
  handle_script_message(self->shell_, *self, message, std::move(pending));
  return TRUE;
}

}  // namespace quendari::platform
