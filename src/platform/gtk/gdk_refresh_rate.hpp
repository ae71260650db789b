#pragma once
// The refresh rate of the monitor that shows the main window, read from GDK.
// The application sets it as the refresh-rate source (platform/system_facts.hpp)
// when it has a window; the headless build sets none.
#include <functional>

#include "platform/system_facts.hpp"

typedef struct _GtkWidget GtkWidget;

namespace quendari::platform {

// `main_window` is asked on the GTK main thread and may answer null (no window
// yet, or it is gone). The source may be called from any thread: the GDK query
// runs on the main thread and the caller waits for it at most one second.
RefreshRateSource gdk_refresh_rate_source(std::function<GtkWidget*()> main_window);

}  // namespace quendari::platform
