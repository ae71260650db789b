// The Secret Service through libsecret. The SecretService API is used directly
// (not the secret_password_* helpers) because those may switch to a local file
// backend, and secrets must never end up in a plain file.
#include <libsecret/secret.h>

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "platform/secret_store.hpp"

namespace quendari::platform {
namespace {

// A call that ignores its cancellation is abandoned after this much more time.
constexpr guint give_up_grace_ms = 1000;

const SecretSchema* credential_schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "app.tolvaren.launcher.Credential";
    // Match on the attributes alone, so an item put there by hand (secret-tool) is found too.
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"username", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

struct Attributes {
  explicit Attributes(const SecretEntry& entry) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
    g_hash_table_insert(table, const_cast<char*>("username"), const_cast<char*>(entry.user.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* table;
};

struct Pending {
  GCancellable* cancel = nullptr;
  GAsyncResult* result = nullptr;
  bool gave_up = false;
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_deadline(gpointer data) {
  g_cancellable_cancel(static_cast<Pending*>(data)->cancel);
  return G_SOURCE_REMOVE;
}

gboolean on_give_up(gpointer data) {
  static_cast<Pending*>(data)->gave_up = true;
  return G_SOURCE_REMOVE;
}

// The answer of one libsecret call, or the text of why there is none.
struct Finished {
  GAsyncResult* result = nullptr;  // owned
  // The call's private context, kept until the objects the call made are gone:
  // a D-Bus proxy (each item found) drops its signal subscriptions there, and
  // their clean-up runs only when the context is iterated.
  GMainContext* context = nullptr;  // owned
  std::string timeout_text;
  Finished() = default;
  Finished(const Finished&) = delete;
  Finished& operator=(const Finished&) = delete;
  ~Finished() {
    if (result) g_object_unref(result);
    if (context) {
      while (g_main_context_iteration(context, FALSE)) {
      }
      g_main_context_unref(context);
    }
  }
};

// Runs one asynchronous libsecret call on a private main context of this
// thread, so the wait is bounded: at the deadline the call is cancelled, and
// one that still does not finish is abandoned.
template <class Start>
void run_bounded(std::chrono::milliseconds wait, Finished& out, Start&& start) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto* pending = new Pending;
  pending->cancel = g_cancellable_new();

  const auto wait_ms = static_cast<guint>(std::max<std::int64_t>(0, wait.count()));
  GSource* deadline = g_timeout_source_new(wait_ms);
  g_source_set_callback(deadline, on_deadline, pending, nullptr);
  g_source_attach(deadline, context);
  GSource* give_up = g_timeout_source_new(wait_ms + give_up_grace_ms);
  g_source_set_callback(give_up, on_give_up, pending, nullptr);
  g_source_attach(give_up, context);

  start(pending->cancel, pending);
  while (!pending->result && !pending->gave_up) g_main_context_iteration(context, TRUE);

  g_source_destroy(deadline);
  g_source_unref(deadline);
  g_source_destroy(give_up);
  g_source_unref(give_up);
  const bool cancelled = g_cancellable_is_cancelled(pending->cancel);
  if (pending->result) {
    out.result = pending->result;
    g_object_unref(pending->cancel);
    delete pending;
  }
  // An abandoned call keeps `pending`: its callback could still name it, and the
  // private context is never iterated again, so it is simply never freed.
  if (cancelled || !out.result)
    out.timeout_text = fmt::format("Secret Service did not answer within {} ms", wait_ms);
  g_main_context_pop_thread_default(context);
  if (out.result)
    out.context = context;
  else
    g_main_context_unref(context);
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown Secret Service error";
  if (error) g_error_free(error);
  return text;
}

class LibsecretStore final : public SecretStore {
 public:
  SecretAnswer get(const SecretEntry& entry, std::chrono::milliseconds wait) override {
    Attributes attributes(entry);
    Finished finished;
    run_bounded(wait, finished, [&](GCancellable* cancel, Pending* pending) {
      secret_service_search(nullptr, credential_schema(), attributes.table,
                            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                            cancel, on_ready, pending);
    });
    if (!finished.timeout_text.empty()) return {SecretOutcome::Unavailable, finished.timeout_text};
    GError* error = nullptr;
    GList* items = secret_service_search_finish(nullptr, finished.result, &error);
    if (error) return {SecretOutcome::Unavailable, take_error(error)};
    if (!items) return {SecretOutcome::Missing, {}};

    SecretAnswer answer{SecretOutcome::Unavailable, {}};
    auto* item = SECRET_ITEM(items->data);
    if (secret_item_get_locked(item)) {
      answer.text = "the keyring holding the item is locked";
    } else if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      std::string_view secret(bytes ? bytes : "", bytes ? length : 0);
      if (is_valid_utf8(secret))
        answer = {SecretOutcome::Found, std::string(secret)};
      else
        answer.text = "the stored secret is not UTF-8 text";
      secret_value_unref(value);
    } else {
      answer.text = "the Secret Service returned no secret for the item";
    }
    g_list_free_full(items, g_object_unref);
    return answer;
  }

  Status store(const SecretEntry& entry, std::string_view secret, std::chrono::milliseconds wait) override {
    Attributes attributes(entry);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    Finished finished;
    run_bounded(wait, finished, [&](GCancellable* cancel, Pending* pending) {
      secret_service_store(nullptr, credential_schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                           entry.label.c_str(), value, cancel, on_ready, pending);
    });
    secret_value_unref(value);
    if (!finished.timeout_text.empty()) return fail(finished.timeout_text);
    GError* error = nullptr;
    if (!secret_service_store_finish(nullptr, finished.result, &error)) return fail(take_error(error));
    return ok();
  }

  SecretAnswer remove(const SecretEntry& entry, std::chrono::milliseconds wait) override {
    Attributes attributes(entry);
    Finished finished;
    run_bounded(wait, finished, [&](GCancellable* cancel, Pending* pending) {
      secret_service_clear(nullptr, credential_schema(), attributes.table, cancel, on_ready, pending);
    });
    if (!finished.timeout_text.empty()) return {SecretOutcome::Unavailable, finished.timeout_text};
    GError* error = nullptr;
    // FALSE without an error means there was nothing to remove.
    secret_service_clear_finish(nullptr, finished.result, &error);
    if (error) return {SecretOutcome::Unavailable, take_error(error)};
    return {SecretOutcome::Missing, {}};
  }
};

}  // namespace

std::shared_ptr<SecretStore> system_secret_store() {
  static const auto store = std::make_shared<LibsecretStore>();
  return store;
}

}  // namespace quendari::platform
