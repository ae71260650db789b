/*
 * Answers a refresh-rate query from any thread by handing it to the GTK main thread and waiting on
 * a future. The caller and the queued callback each hold a reference to one shared Query, so it
 * lives until the later of the two is done with it. A missing widget, window, display, monitor or
 * rate comes back as an empty optional.
 */
#include "platform/gtk/gdk_refresh_rate.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

namespace quendari::platform {

namespace {

// GDK reports millihertz; 0 means the monitor does not say.
std::optional<std::uint32_t> refresh_rate_of(GtkWidget* widget) {
  if (!widget) return std::nullopt;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_window(display, window) : nullptr;
  if (!monitor) return std::nullopt;
  const int millihertz = gdk_monitor_get_refresh_rate(monitor);
  if (millihertz <= 0) return std::nullopt;
  // Rounds to the nearest hertz: 59940 gives 60440 / 1000 = 60, where plain division would give
  // 59.
  return static_cast<std::uint32_t>((millihertz + 500) / 1000);
}

struct Query {
  std::function<GtkWidget*()> main_window;
  std::promise<std::optional<std::uint32_t>> answer;
};

gboolean run_query(gpointer data) {
  // Takes back the heap-allocated shared_ptr, so the callback's reference ends on return.
  std::unique_ptr<std::shared_ptr<Query>> query(static_cast<std::shared_ptr<Query>*>(data));
  (*query)->answer.set_value(refresh_rate_of((*query)->main_window()));
  return G_SOURCE_REMOVE;
}

}  // namespace

RefreshRateSource gdk_refresh_rate_source(std::function<GtkWidget*()> main_window) {
  return [main_window = std::move(main_window)]() -> std::optional<std::uint32_t> {
    auto query = std::make_shared<Query>();
    query->main_window = main_window;
    auto answer = query->answer.get_future();
    // GDK may only be used on the main thread; on that thread this runs at once.
    g_main_context_invoke(nullptr, run_query, new std::shared_ptr<Query>(query));
    // After a timeout the callback may still run; the shared Query keeps its promise valid.
    if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return std::nullopt;
    return answer.get();
  };
}

}  // namespace quendari::platform
