// Files dragged onto a window from the file manager. The web view's own drop
// handling is off, so a drop anywhere over the page reaches the top-level
// window, which takes the file list and nothing else.
#include <string>

#include "platform/file_drop.hpp"
#include "platform/gtk/gtk_shell_internal.hpp"

namespace quendari::platform {
namespace {

// Marks a hooked window; the data lives exactly as long as the window.
constexpr const char* kHookKey = "QDRY";
constexpr guint kUriListInfo = 0;

struct DropHook {
  AppHandle* app;
};

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  if (gtk_drag_dest_find_target(widget, context, nullptr) != uri_list) return FALSE;
  gtk_drag_get_data(widget, context, uri_list, time);
  return TRUE;
}

void on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer user) {
  const auto* hook = static_cast<const DropHook*>(user);
  const gint length = gtk_selection_data_get_length(data);
  const guchar* bytes = gtk_selection_data_get_data(data);
  std::string uri_list;
  if (bytes && length > 0) uri_list.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  // The source is told at once; the files are the page's business from here.
  gtk_drag_finish(context, length >= 0, FALSE, time);
  deliver_dropped_uri_list(*hook->app, uri_list);
}

}  // namespace

void install_file_drop(GtkWindow* window, AppHandle& app) {
  if (g_object_get_data(G_OBJECT(window), kHookKey)) return;
  auto* hook = new DropHook{&app};
  g_object_set_data_full(G_OBJECT(window), kHookKey, hook, [](gpointer data) { delete static_cast<DropHook*>(data); });
  static GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, kUriListInfo}};
  gtk_drag_dest_set(GTK_WIDGET(window), static_cast<GtkDestDefaults>(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_HIGHLIGHT),
                    targets, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-drop", G_CALLBACK(on_drag_drop), hook);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_drag_data_received), hook);
}

}  // namespace quendari::platform
