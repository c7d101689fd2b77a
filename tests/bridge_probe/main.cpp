// Drives the native bridge in real WebKit windows: "main" and "notify" load a test page over our
// own scheme, run their checks through window.__PELMORAN_IPC__ and report each result back through
// the bridge. Frames and a top-level page from another origin (a loopback HTTP server) try to
// reach the native side and must be refused. Prints one line per check; exits non-zero on any
// failure or when the pages stop reporting.
//
//   pelmoran-bridge-probe [screenshot.png]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "host/bridge.h"
#include "pelmoran/build_config.h"
#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/tests/command_table_support.h"

namespace {

using nlohmann::json;
using pelmoran::shell::CommandCall;
using pelmoran::shell::CommandResult;

// read_file gives an empty string for a missing file, and serve_probe_page answers an empty body
// with not found.
const std::string kPageDir = std::string(PELMORAN_SOURCE_DIR) + "/web/e2e";
// After this many seconds the watchdog ends the run as a failure, so a page that stops reporting
// can't hang the probe.
constexpr int kWatchdogSeconds = 90;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Shared state of one run. Probe commands from the bridge and GTK callbacks change it. The
// loopback report hook reaches it only through g_main_context_invoke on the default main context.
struct Probe {
  std::unique_ptr<pelmoran::host::Bridge> bridge;
  std::unique_ptr<pelmoran::shell::Dispatcher> dispatcher;
  std::shared_ptr<pelmoran::shell::AppState> state = std::make_shared<pelmoran::shell::AppState>();
  WebKitWebView* main_view = nullptr;
  int port = 0;
  int failures = 0;
  int passes = 0;
  // Checked to be zero once the foreign top-level page has reported.
  int secret_calls = 0;
  // Holds the labels of the windows that sent probe_done. Because it is a set, a repeated
  // probe_done from the same window counts once.
  std::set<std::string> done;
  // Threads started by probe_emit_async. main joins them after gtk_main returns.
  std::vector<std::thread> threads;
  std::string screenshot;
  // Set by the first foreign report only. main also requires it, so a run where the foreign page
  // never reported fails.
  bool top_reported = false;

  void result(const std::string& name, bool ok, const std::string& detail) {
    if (ok) {
      ++passes;
      std::printf("PASS %s\n", name.c_str());
    } else {
      ++failures;
      std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    // Flushed on each line so results show at once even when stdout is a pipe.
    std::fflush(stdout);
  }

  // A null reason is the normal end. Any reason is printed as one more failure named "probe".
  // Quitting the main loop hands control back to main for cleanup.
  void finish(const char* why) {
    if (why) result("probe", false, why);
    std::printf("%d passed, %d failed\n", passes, failures);
    gtk_main_quit();
  }
};

Probe* g_probe = nullptr;

void save_screenshot(const std::string& path) {
  if (path.empty()) return;
  GdkWindow* root = gdk_get_default_root_window();
  // Captures the whole default root window, not just the probe's windows.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (shot == nullptr) return;
  gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
}

// Phase two: the main view leaves our origin for the loopback server's page, which tries the
// message handler on its own.
void load_foreign_top_page(Probe& probe) {
  // Taken before the main view leaves our origin, so the picture shows both windows at the end of
  // phase one.
  save_screenshot(probe.screenshot);
  const std::string uri = "http://127.0.0.1:" + std::to_string(probe.port) + "/top.html";
  webkit_web_view_load_uri(probe.main_view, uri.c_str());
}

// Commands that only this probe knows; everything else goes to the real dispatcher.
bool probe_command(Probe& probe, pelmoran::shell::Invocation& call) {
  const auto& name = call.command;
  // Returning false sends every other command on to the real dispatcher.
  if (!name.starts_with("probe_")) return false;
  // A payload that isn't JSON leaves args as a null JSON value.
  const json args = std::holds_alternative<json>(call.payload) ? std::get<json>(call.payload) : json();
  auto& responder = call.responder;
  auto& host = probe.bridge->host();
  if (name == "probe_report") {
    probe.result(call.window + ": " + args.value("name", std::string("?")), args.value("ok", false),
                 args.value("detail", std::string()));
    responder->resolve(nullptr);
  } else if (name == "probe_emit") {
    host.emit(args.at("event").get<std::string>(), args.at("payload"));
    responder->resolve(nullptr);
  } else if (name == "probe_emit_to") {
    host.emit_to(args.at("label").get<std::string>(), args.at("event").get<std::string>(), args.at("payload"));
    responder->resolve(nullptr);
  } else if (name == "probe_emit_async") {
    // From a worker thread: the event must still reach the page before the answer.
    probe.threads.emplace_back([&host, args, responder = responder] {
      host.emit(args.at("event").get<std::string>(), args.at("payload"));
      responder->resolve("from a worker");
    });
  } else if (name == "probe_cancel_dialog") {
    std::string title;
    // Looks through the top-level windows for an open file chooser, cancels the first one found
    // and resolves with its title. If none is open, it resolves with an empty string.
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data)) {
        const char* t = gtk_window_get_title(GTK_WINDOW(it->data));
        title = t ? t : "";
        gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_CANCEL);
        break;
      }
    }
    // Frees only the list, not the windows in it.
    g_list_free(windows);
    responder->resolve(title);
  } else if (name == "probe_secret") {
    ++probe.secret_calls;
    responder->resolve("secret");
  } else if (name == "probe_done") {
    probe.done.insert(call.window);
    responder->resolve(nullptr);
    // Phase two starts only when both the "main" and "notify" labels, the ones given to attach in
    // make_window, have said they are done.
    if (probe.done.count("main") && probe.done.count("notify")) load_foreign_top_page(probe);
  } else {
    // An unknown probe_ name is rejected here, never forwarded.
    responder->reject("unknown probe command " + name);
  }
  return true;
}

void serve_probe_page(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // An empty path or the bare root serves the probe page.
  if (path.empty() || path == "/") path = "/bridge_probe.html";
  // Only these two exact paths are served; every other path gets not found.
  const bool allowed = path == "/bridge_probe.html" || path == "/bridge_probe.js";
  const std::string body = allowed ? read_file(kPageDir + path) : std::string();
  if (body.empty()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* type = path.ends_with(".js") ? "text/javascript" : "text/html";
  // The body is copied with g_memdup2 because the local string dies on return. The stream owns the
  // copy and frees it with g_free.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()),
                                                             static_cast<gssize>(body.size()), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), type);
  g_object_unref(stream);
}

GtkWindow* make_window(Probe& probe, const std::string& label, const std::string& title, int width, int height,
                       WebKitWebView** out_view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The page reads its role, the loopback port and the build version from this query.
  const std::string uri = std::string(pelmoran::config::kAssetOrigin) + "/bridge_probe.html?role=" + label +
                          "&port=" + std::to_string(probe.port) + "&version=" + std::string(pelmoran::build::kVersion);
  // The label given here is the one that later arrives as call.window in probe commands.
  probe.bridge->attach(view, GTK_WINDOW(window), label, uri);
  webkit_web_view_load_uri(view, uri.c_str());
  gtk_widget_show_all(window);
  *out_view = view;
  return GTK_WINDOW(window);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Probe probe;
  g_probe = &probe;
  // An optional first argument is the screenshot path. Without it save_screenshot does nothing.
  if (argc > 1) probe.screenshot = argv[1];

  // The other origin: a loopback server with a frame page, a top-level page and a report hook.
  httplib::Server server;
  // The same frame page is served both as a frame and, under /top.html, as the top-level page of
  // phase two.
  server.Get("/frame.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(read_file(kPageDir + "/bridge_frame.html"), "text/html");
  });
  server.Get("/top.html", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(read_file(kPageDir + "/bridge_frame.html"), "text/html");
  });
  server.Get("/report", [](const httplib::Request& req, httplib::Response& res) {
    // Runs on the server's thread. The results are copied to the heap and handed to the GTK main
    // context, where the unique_ptr frees them.
    auto* text = new std::string(req.get_param_value("results"));
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          std::unique_ptr<std::string> results(static_cast<std::string*>(data));
          auto& probe = *g_probe;
          // Only the first report counts; later ones are ignored.
          if (probe.top_reported) return G_SOURCE_REMOVE;
          probe.top_reported = true;
          const json r = json::parse(*results, nullptr, false);
          // To pass, ipcDefined must be present and false (if it is missing, the default true
          // fails the check), and every entry of attempts must be a string starting with
          // "rejected". For example {"ipcDefined":false,"attempts":["rejected: x"]} passes, and so
          // does an empty attempts list.
          const bool ok = r.is_object() && r.value("ipcDefined", true) == false &&
                          r.value("attempts", json::array()).is_array() && [&r] {
                            for (const auto& a : r["attempts"]) {
                              if (!a.is_string() || !a.get<std::string>().starts_with("rejected")) return false;
                            }
                            return true;
                          }();
          probe.result("foreign top-level page cannot invoke", ok, *results);
          probe.result("nothing reached probe_secret", probe.secret_calls == 0,
                       std::to_string(probe.secret_calls) + " calls");
          probe.finish(nullptr);
          return G_SOURCE_REMOVE;
        },
        text);
    res.set_content("ok", "text/plain");
  });
  // The port is bound before the windows are made because their page URIs carry it.
  probe.port = server.bind_to_any_port("127.0.0.1");
  std::thread server_thread([&server] { server.listen_after_bind(); });

  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(),
                                         std::string(pelmoran::config::kAssetScheme).c_str(), serve_probe_page, nullptr,
                                         nullptr);

  // The real commands on an empty state; the probe has no notification window to hide.
  probe.state->tray = true;
  // The real command table, with popup_idle swapped for a no-op success.
  probe.dispatcher = std::make_unique<pelmoran::shell::Dispatcher>(
      pelmoran::shell::CommandServices{}, [&probe] { return probe.state; },
      pelmoran::shell::testing::command_table_with(
          {{"popup_idle", [](CommandCall&) { return CommandResult::success(nullptr); }}}));
  // Probe commands are tried first; everything else goes to the dispatcher.
  probe.bridge = std::make_unique<pelmoran::host::Bridge>([&probe](pelmoran::shell::Invocation call) {
    if (probe_command(probe, call)) return true;
    return probe.dispatcher->invoke(std::move(call));
  });

  WebKitWebView* notify_view = nullptr;
  make_window(probe, "main", "Pelmoran probe", 900, 760, &probe.main_view);
  GtkWindow* notify = make_window(probe, "notify", "Pelmoran notify probe", 380, 330, &notify_view);
  // Placed just right of the 900-pixel-wide main window.
  gtk_window_move(notify, 920, 0);

  g_timeout_add_seconds(
      kWatchdogSeconds,
      [](gpointer) -> gboolean {
        g_probe->finish("the pages stopped reporting before the end");
        return G_SOURCE_REMOVE;
      },
      nullptr);
  // Returns once finish runs, from the foreign report or from the watchdog.
  gtk_main();

  // The server is stopped before joining its thread, because listen_after_bind only returns after
  // stop.
  server.stop();
  server_thread.join();
  for (auto& t : probe.threads) t.join();
  // Needing at least one pass makes a run that reported nothing fail.
  const bool ok = probe.failures == 0 && probe.top_reported && probe.passes > 0;
  return ok ? 0 : 1;
}
