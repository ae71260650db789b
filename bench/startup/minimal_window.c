/* The yardstick for start-up: the least a GTK3 + WebKitGTK 4.1 program does to
 * show a 1220x820 window with a small page served through a custom URI scheme.
 * It runs the same page probe as the launcher's test-hooks build: the body of
 * an async function taken from QUENDARI_TEST_PAGE_PROBE, run once the page has
 * finished loading, its answer printed as "page-probe: <text>".
 * MINIMAL_CPU_PAINTER=1 makes it paint on the CPU, as the launcher does on a
 * machine without a GPU render node, to compare like with like. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"UTF-8\">"
    "<title>minimal</title><style>body{margin:0;font:14px sans-serif;background:#f3f5f8;color:#17253b}"
    "main{padding:24px}</style></head><body><main><h1>首页</h1><p>正在读取启动器状态…</p></main>"
    "</body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, (gssize)strlen(kPage), NULL);
  webkit_uri_scheme_request_finish(request, stream, (gint64)strlen(kPage), "text/html");
  g_object_unref(stream);
}

static void probe_done(GObject* source, GAsyncResult* result, gpointer data) {
  (void)data;
  GError* error = NULL;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    printf("page-probe-error: %s\n", error ? error->message : "unknown");
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    printf("page-probe: %s\n", text ? text : "");
    g_free(text);
    g_object_unref(value);
  }
  fflush(stdout);
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  static gboolean ran = FALSE;
  const char* probe = getenv("QUENDARI_TEST_PAGE_PROBE");
  if (event != WEBKIT_LOAD_FINISHED || ran || !probe || !*probe) return;
  ran = TRUE;
  webkit_web_view_call_async_javascript_function(view, probe, -1, NULL, NULL, NULL, NULL, probe_done, NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "minimal", serve, NULL, NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1220, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = webkit_web_view_new();
  if (getenv("MINIMAL_CPU_PAINTER"))
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "minimal://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
