// The page's command channel: one script message handler with reply. The
// page posts {cmd, args}; the answer is {ok: value} or {err: text}, which the
// page's command layer turns into a resolved or rejected call.
#include <algorithm>

#include <fmt/format.h>

#include "core/compact_json.hpp"
#include "platform/command_body.hpp"
#include "platform/gtk/gtk_shell_internal.hpp"

namespace quendari::platform {

namespace {

constexpr std::string_view kWindowPrefix = "plugin:window|";
constexpr std::string_view kDialogPrefix = "plugin:dialog|";
constexpr std::string_view kPluginPrefix = "plugin:";

std::string not_found(std::string_view command) { return fmt::format("Command {} not found", command); }

// The shell's window operations that the interface may call.
Result<nlohmann::ordered_json> window_operation(GtkWebWindow& window, std::string_view name) {
  if (name == "minimize") (void)window.minimize();
  else if (name == "toggle_maximize") window.toggle_maximize();
  else if (name == "close") window.request_close();
  else if (name == "start_dragging") {
    Q_TRY(window.start_dragging());
  } else if (name == "is_maximized") return nlohmann::ordered_json(window.is_maximized());
  else return fail(not_found(fmt::format("{}{}", kWindowPrefix, name)));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

ScriptReply::~ScriptReply() {
  // The last holder may be a task thread; WebKit objects are released on the
  // main thread. A call nobody answered still gets settled.
  post_to_glib_main([reply = reply_, context = context_, answered = done_.load()] {
    if (!answered) webkit_script_message_reply_return_error_message(reply, "no answer");
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

void ScriptReply::complete(Result<nlohmann::ordered_json> answer) {
  if (done_.exchange(true)) return;
  nlohmann::ordered_json envelope = nlohmann::ordered_json::object();
  if (answer) envelope["ok"] = std::move(*answer);
  else envelope["err"] = answer.error();
  std::string text = compact_json(envelope);
  // WebKit objects belong to the main thread; the reply may come from a task.
  post_to_glib_main([self = shared_from_this(), text = std::move(text)] {
    JSCValue* value = jsc_value_new_from_json(self->context_, text.c_str());
    webkit_script_message_reply_return_value(self->reply_, value);
    g_object_unref(value);
  });
}

void handle_script_message(DesktopShell::Impl& shell, GtkWebWindow& window, JSCValue* message,
                           std::shared_ptr<ScriptReply> reply) {
  auto answer = [reply](Result<nlohmann::ordered_json> result) { reply->complete(std::move(result)); };
  nlohmann::json parsed;
  char* text = jsc_value_to_json(message, 0);
  if (text) {
    auto body = parse_command_body(text, 2);  // {"cmd": …, "args": {…}}
    g_free(text);
    if (!body) return answer(fail(body.error()));
    parsed = std::move(*body);
  }
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    answer(fail("invalid command message: expected an object with a text `cmd`"));
    return;
  }
  std::string command = parsed["cmd"].get<std::string>();
  // Moved, never copied: the page's value is handed on whole.
  nlohmann::json args = parsed.contains("args") ? std::move(parsed["args"]) : nlohmann::json::object();

  bool granted = std::find(shell.config.page_operations.begin(), shell.config.page_operations.end(), command) !=
                 shell.config.page_operations.end();
  if (command.starts_with(kPluginPrefix) && !granted) {
    // Nothing else of the shell is open to the page.
    answer(fail(not_found(command)));
  } else if (command.starts_with(kWindowPrefix)) {
    answer(window_operation(window, std::string_view(command).substr(kWindowPrefix.size())));
  } else if (command == fmt::format("{}open", kDialogPrefix)) {
    show_open_dialog(window.gtk_window(), args, answer);
  } else if (command == fmt::format("{}save", kDialogPrefix)) {
    show_save_dialog(window.gtk_window(), args, answer);
  } else if (shell.on_command) {
    shell.on_command(command, std::move(args), window.label(), answer);
  } else {
    answer(fail(not_found(command)));
  }
}

}  // namespace quendari::platform
