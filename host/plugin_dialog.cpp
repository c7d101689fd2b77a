// The folder and file dialog of the settings screen: modal to the calling window, answered when
// the player chooses or cancels, without a nested event loop.
#include <gtk/gtk.h>

#include <atomic>

#include "host/plugin_commands.h"

namespace pelmoran::host {
namespace {

using nlohmann::json;

struct DialogCall {
  std::shared_ptr<shell::Responder> responder;
  bool multiple = false;
  bool answered = false;

  void answer(json value) {
    if (answered) return;
    answered = true;
    responder->resolve(std::move(value));
  }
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
    call->answer(std::move(paths));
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

bool flag(const json& options, const char* key) {
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

// Answers the chosen path (a list with `multiple`), or null.
void open_file_dialog(const json& args, GtkWindow* parent, std::shared_ptr<shell::Responder> responder) {
  json options = json::object();
  if (args.is_object()) {
    if (auto it = args.find("options"); it != args.end() && it->is_object()) options = *it;
  }
  const bool directory = flag(options, "directory");
  const bool multiple = flag(options, "multiple");
  std::string title = directory ? "Выбор папки" : "Выбор файла";
  if (auto it = options.find("title"); it != options.end() && it->is_string()) title = it->get<std::string>();

  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Отмена", GTK_RESPONSE_CANCEL, directory ? "_Выбрать" : "_Открыть", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
    const auto& path = it->get_ref<const std::string&>();
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), path.c_str());
    } else {
      gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
    }
  }

  auto* call = new DialogCall{std::move(responder), multiple};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), call, nullptr, GConnectFlags(0));
  // The last handler to go frees the call.
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), call, free_call, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace

PluginCommandTable dialog_plugin_commands() {
  return {
      {"plugin:dialog|open", PluginRuns::kAnswersLater,
       [](PluginCall& call) {
         open_file_dialog(call.args, call.caller.window, std::move(call.responder));
         return shell::CommandResult::success(nullptr);
       }},
  };
}

}  // namespace pelmoran::host
