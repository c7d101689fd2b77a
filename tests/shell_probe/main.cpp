// The launcher's own start-up (LinuxApp, run, setup, the native bridge, the tray and the
// notification window) with the real embedded pages plus the probe page of this folder, for
// tests/e2e/shell-windows.sh. The main window shows the page named by --main-page.
//
// The script drives the pages through standard input, one request a line:
//   <id> <label> <function body>
// The body runs in the page of the window of that label (await is allowed); the answer is one
// line on standard output: "<id> ok <JSON of the returned value>", "<id> err <message>" or
// "<id> nowindow". When the launcher ends, the last line is "exit <code>".
//
//   pelmoran-shell-probe [--main-page shell_probe.html|index.html] [--link <url>] [--hold-cards] [--devtools]
//
// --devtools: the main window's view takes the engine's inspector (the memory benchmark forces
// collections through it, with WEBKIT_INSPECTOR_HTTP_SERVER set).
//
// --hold-cards: every notification page, each made anew too, stretches its timers of 6 s and more
// a thousandfold from its first script on, so that its cards stay for the rest of a check on a
// loaded machine (the page drops each card about 6 s after it came).
//
// Every navigation a window's view is asked to decide is written to standard error as
// "decide-policy <uri>", before the launcher's rule decides it.
//
// PELMORAN_PROBE_MAIN_PAGE names the page too: a restart runs the program with its path alone, and
// the environment is what it keeps. pelmoran-shell-probe-next is the same program one patch
// version later, the update that the self-update check installs.
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "host/linux_app.h"
#include "shell/startup.h"

namespace {

const std::string kPageDir = std::string(PELMORAN_SOURCE_DIR) + "/tests/shell_probe";
const char* const kProbeFiles[] = {"shell_probe.html", "shell_probe.js", "navigation_attempt.js"};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "shell probe: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// The embedded table with the probe's files added; the real pages stay as they are.
const pelmoran::config::AssetTable& probe_assets() {
  static std::vector<std::string> compressed;
  static std::vector<std::string> paths;
  static std::vector<pelmoran::config::AssetRecord> records;
  static pelmoran::config::AssetTable table;
  const auto& real = pelmoran::config::embedded_assets();
  for (const char* name : kProbeFiles) {
    paths.push_back(std::string("/") + name);
    compressed.push_back(compress(read_file(kPageDir + "/" + name)));
  }
  records.assign(real.records.begin(), real.records.end());
  for (std::size_t i = 0; i < paths.size(); ++i) records.push_back({paths[i], compressed[i]});
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  table = pelmoran::config::AssetTable{records, real.script_hashes, real.inline_hashes};
  return table;
}

pelmoran::host::LinuxApp* g_app = nullptr;

void answer(const std::string& id, const std::string& text) {
  std::printf("%s %s\n", id.c_str(), text.c_str());
  std::fflush(stdout);
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> id(static_cast<std::string*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    answer(*id, std::string("err ") + (error ? error->message : "no value"));
    g_clear_error(&error);
    return;
  }
  char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  answer(*id, std::string("ok ") + (json ? json : "null"));
  g_free(json);
  g_object_unref(value);
}

void run_request(const std::string& line) {
  const auto first = line.find(' ');
  const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
  if (second == std::string::npos) return;
  const std::string id = line.substr(0, first);
  const std::string label = line.substr(first + 1, second - first - 1);
  const std::string body = line.substr(second + 1);
  GtkWindow* window = g_app->window(label);
  GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
  if (!child || !WEBKIT_IS_WEB_VIEW(child)) return answer(id, "nowindow");
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(child), body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_script_done, new std::string(id));
}

gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (condition & G_IO_IN) {
    gchar* line = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_NORMAL && line) {
      std::string text(line, length);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      run_request(text);
    }
    g_free(line);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;
    return G_SOURCE_CONTINUE;
  }
  return G_SOURCE_REMOVE;  // the script closed its end: the launcher keeps running
}

// Runs first in every emission, whatever the handlers then decide.
gboolean on_decide_policy(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 3 || g_value_get_enum(&values[2]) == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
  auto* request =
      webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(decision));
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::fprintf(stderr, "decide-policy %s\n", uri ? uri : "");
  std::fflush(stderr);
  return TRUE;
}

constexpr const char* kHoldCardsScript =
    "(() => { const later = window.setTimeout; window.setTimeout = (run, ms, ...rest) => later(run, ms >= 6000 ? ms "
    "* 1000 : ms, ...rest); })();";

// Before a notification page's first script: its view's content gets the stretching script once.
gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 2 || g_value_get_enum(&values[1]) != WEBKIT_LOAD_STARTED) return TRUE;
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const char* role = GTK_IS_WINDOW(top) ? gtk_window_get_role(GTK_WINDOW(top)) : nullptr;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  if (!role || std::string(role) != "notify" || !content || g_object_get_data(G_OBJECT(content), "held")) return TRUE;
  g_object_set_data(G_OBJECT(content), "held", GINT_TO_POINTER(1));
  WebKitUserScript* script = webkit_user_script_new(kHoldCardsScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string main_page = "shell_probe.html";
  if (const char* page = std::getenv("PELMORAN_PROBE_MAIN_PAGE"); page && *page) main_page = page;
  // The launcher sees a plain start (only the program path), or one with a link as its argument.
  std::vector<std::string> command_line{argv[0]};
  static bool hold_cards = false;
  static bool devtools = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--hold-cards") hold_cards = true;
    if (std::string(argv[i]) == "--devtools") devtools = true;
    if (i + 1 == argc) break;
    if (std::string(argv[i]) == "--main-page") main_page = argv[i + 1];
    if (std::string(argv[i]) == "--link") command_line.push_back(argv[i + 1]);
  }

  pelmoran::host::LinuxApp app(std::move(command_line));
  g_app = &app;
  // Once the main loop runs, GTK is set up and the view's class can be made.
  g_idle_add(
      [](gpointer) -> gboolean {
        g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
        g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, on_decide_policy, nullptr,
                                   nullptr);
        if (hold_cards) {
          g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_changed, nullptr,
                                     nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);

  static std::string page;
  page = main_page;
  const int code = pelmoran::shell::run(app, [] {
    auto context = pelmoran::config::build_app_context(probe_assets());
    for (auto& window : context.windows) {
      if (window.label != pelmoran::shell::kMainLabel) continue;
      window.url = page;
      if (devtools) window.devtools = true;
    }
#ifdef PELMORAN_PROBE_NEXT_VERSION
    ++context.package.version.patch;
#endif
    return context;
  });
  app.shutdown();
  std::printf("exit %d\n", code);
  std::fflush(nullptr);
  std::_Exit(code);
}
