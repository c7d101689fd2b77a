// The folder and file dialog of the settings screen: modal to the calling window, answered when
// the player chooses or cancels, without a nested event loop.
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "host/plugin_commands.h"

namespace pelmoran::host {
namespace {

using nlohmann::json;

// What the page asked for. Options it leaves out, or gives in another type, keep their defaults.
struct DialogOptions {
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> title;
  std::optional<std::string> default_path;
};

Result<DialogOptions> dialog_options_from(const json& value) {
  DialogOptions options;
  if (!value.is_object()) return options;
  auto member = [&value](const char* key) {
    auto it = value.find(key);
    return it == value.end() ? json() : *it;
  };
  options.directory = member("directory") == json(true);
  options.multiple = member("multiple") == json(true);
  if (const json title = member("title"); title.is_string()) options.title = title.get<std::string>();
  if (const json path = member("defaultPath"); path.is_string()) options.default_path = path.get<std::string>();
  return options;
}

struct DialogCall {
  std::shared_ptr<shell::Responder> responder;
  bool multiple = false;

  // The responder keeps the first answer: the choice, or nothing when the dialog goes away first.
  void answer(const json& value) { shell::answer(*responder, shell::CommandResult::success(value)); }
};

std::string file_path_text(GFile* file) {
  char* path = g_file_get_path(file);
  std::string text = path ? path : "";
  g_free(path);
  return text;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  if (response != GTK_RESPONSE_ACCEPT) {
    call->answer(nullptr);
  } else if (call->multiple) {
    json paths = json::array();
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it != nullptr; it = it->next) paths.push_back(file_path_text(G_FILE(it->data)));
    g_slist_free_full(files, g_object_unref);
    call->answer(paths);
  } else {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    call->answer(file ? json(file_path_text(file)) : json(nullptr));
    if (file) g_object_unref(file);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog that goes away without a response (its parent closed) still answers: nothing chosen.
void on_destroy(GtkWidget*, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  call->answer(nullptr);
}

void free_call(gpointer data, GClosure*) { delete static_cast<DialogCall*>(data); }

// Answers the chosen path (a list with `multiple`), or null.
void open_file_dialog(const DialogOptions& options, GtkWindow* parent, std::shared_ptr<shell::Responder> responder) {
  const bool directory = options.directory;
  const std::string title = options.title.value_or(directory ? "Выбор папки" : "Выбор файла");

  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Отмена", GTK_RESPONSE_CANCEL, directory ? "_Выбрать" : "_Открыть", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  if (const auto& path = options.default_path) {
    if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), path->c_str());
    } else {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path->c_str());
    }
  }

  auto* call = new DialogCall{std::move(responder), options.multiple};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), call, nullptr, GConnectFlags(0));
  // The last handler to go frees the call.
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), call, free_call, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace

std::vector<PluginCommandSpec> dialog_plugin_commands() {
  return {
      {"plugin:dialog|open", PluginRuns::kAnswersLater,
       [](PluginCall& call) {
         // Without options (or with options that are no object) the dialog picks one file.
         auto options = call.args.record("options", dialog_options_from);
         open_file_dialog(options ? *options : DialogOptions{}, call.caller.window, std::move(call.responder));
         return shell::CommandResult::success(nullptr);
       }},
  };
}

}  // namespace pelmoran::host
