// The open and save dialogs the interface may ask for, through the GTK file
// chooser (the desktop's own portal dialog where one is in use).
#include <filesystem>

#include "platform/gtk/gtk_shell_internal.hpp"

namespace quendari::platform {

namespace {

// A missing key, a value of another type or `args` that is no object reads as empty text, so
// callers need one check only.
std::string text_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a JSON true counts: a missing key, 1 or "true" reads as false.
bool flag_arg(const nlohmann::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Each object in `filters` becomes one choice in the dialog, its extensions turned into glob
// patterns: name "Text" with extensions ["txt", "md"] matches *.txt and *.md. Entries of the wrong
// type are skipped and the rest still apply.
void add_filters(GtkFileChooser* chooser, const nlohmann::json& args) {
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& entry : *it) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(entry, "name").c_str());
    auto extensions = entry.find("extensions");
    if (extensions != entry.end() && extensions->is_array())
      for (const auto& ext : *extensions)
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
}

// Carries one dialog from show() to its response. `dialog` is the reference that
// gtk_file_chooser_native_new returned, given up in on_response.
struct PendingDialog {
  GtkFileChooserNative* dialog;
  bool multiple;
  DialogDone done;
};

// Turns the user's choice into the answer: null unless accepted, an array of paths when `multiple`
// is set (even for one file), otherwise a single path as text.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes over the allocation made in show(), so this handler must run only once per dialog.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  nlohmann::ordered_json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    if (pending->multiple) {
      answer = nlohmann::ordered_json::array();
      for (GSList* f = files; f; f = f->next) answer.push_back(static_cast<char*>(f->data));
    } else if (files) {
      answer = static_cast<char*>(files->data);
    }
    // The list and its strings belong to the caller; the answer holds its own copies by now.
    g_slist_free_full(files, g_free);
  }
  pending->done(std::move(answer));
  // GTK does not own a native dialog, nor does its parent window, so without this it would stay
  // allocated.
  g_object_unref(pending->dialog);
}

// Returns without waiting; `done` is called from on_response once the user has answered.
void show(GtkFileChooserNative* dialog, bool multiple, DialogDone done) {
  auto* pending = new PendingDialog{dialog, multiple, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const nlohmann::json& args, DialogDone done) {
  bool directory = flag_arg(args, "directory");
  bool multiple = flag_arg(args, "multiple");
  std::string title = text_arg(args, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.empty() ? (directory ? "选择文件夹" : "选择文件") : title.c_str(), parent,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Filters match file names, so they have no use when a folder is picked.
  if (!directory) add_filters(chooser, args);
  std::string start = text_arg(args, "defaultPath");
  std::error_code ec;
  if (!start.empty()) {
    // With an error code, a path that is missing or cannot be read counts as no directory instead
    // of throwing, and is then tried as a file to preselect.
    if (std::filesystem::is_directory(start, ec)) gtk_file_chooser_set_current_folder(chooser, start.c_str());
    else gtk_file_chooser_set_filename(chooser, start.c_str());
  }
  show(dialog, multiple, std::move(done));
}

void show_save_dialog(GtkWindow* parent, const nlohmann::json& args, DialogDone done) {
  std::string title = text_arg(args, "title");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? "保存文件" : title.c_str(), parent,
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, args);
  std::filesystem::path start = text_arg(args, "defaultPath");
  std::error_code ec;
  if (!start.empty()) {
    if (std::filesystem::is_directory(start, ec)) {
      gtk_file_chooser_set_current_folder(chooser, start.c_str());
    } else {
      // The file to save need not exist yet, so folder and name are set apart:
      // "/home/me/report.csv" opens /home/me with report.csv filled in. A bare "report.csv", or
      // one whose folder is missing, sets the name alone.
      if (start.has_parent_path() && std::filesystem::is_directory(start.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, start.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, start.filename().c_str());
    }
  }
  // Saving names one target, so the answer is a single path, never an array.
  show(dialog, false, std::move(done));
}

}  // namespace quendari::platform
