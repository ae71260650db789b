/*
 * Shows desktop notifications through libnotify, which is set up on the first show, not when the
 * notifier is made. Each call builds one notification, shows it and releases it.
 */
#include <libnotify/notify.h>

#include <mutex>

#include "core/product.hpp"
#include "platform/notifier.hpp"

namespace quendari::platform {
namespace {

class LibnotifyNotifier : public Notifier {
 public:
  Status show(const std::string& title, const std::string& body) override {
    // notify_init is not thread-safe; jobs finish on any worker thread.
    static std::once_flag once;
    // Written only inside call_once, which also makes the value visible to other threads. A failed
    // setup is remembered and not tried again.
    static bool initialised = false;
    std::call_once(once, [] { initialised = notify_init(product::name); });
    if (!initialised) return fail("notification service unavailable");

    NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    if (!note) return fail("notification could not be built");
    GError* error = nullptr;
    bool shown = notify_notification_show(note, &error);
    // Copies the text, since the error that owns it is freed next.
    std::string message = error && error->message ? error->message : "notification not shown";
    if (error) g_error_free(error);
    g_object_unref(G_OBJECT(note));
    if (!shown) return fail(message);
    return ok();
  }
};

}  // namespace

std::shared_ptr<Notifier> make_desktop_notifier() { return std::make_shared<LibnotifyNotifier>(); }

}  // namespace quendari::platform
