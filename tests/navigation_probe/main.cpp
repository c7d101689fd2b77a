// A page of ours in a real WebKit view, kept by the launcher's page guard with a loopback listener
// on its list of frame origins (as the streams service is in the launcher) and served with the
// launcher's page policy. The page's script, with no user gesture, tries to leave for about:blank,
// to post a form to the listener, to send the window to the listener, to our scheme on another
// host, and to follow a link to the listener by its click(); the program then loads the listener
// into the window itself. The page must stay where it is with its state and the listener hear
// nothing. Then the web process is ended: the page must come back. Last, a page without the page
// policy frames the listener and sends its window there: the frame loads, the window stays.
// Prints one line per check; exits non-zero on any failure.
//
//   pelmoran-navigation-probe <folder for the compiled content rules>
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "host/asset_scheme.h"
#include "host/page_guard.h"

namespace {

constexpr int kWatchdogSeconds = 120;

const char* const kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title><script src="/probe.js"></script></head>
<body><p>probe</p></body></html>)";

// Each attempt gets time to go wrong before the next; every report says where the page is and
// whether it is still the same document.
const char* const kScript = R"(
const port = new URLSearchParams(location.search).get("port");
const listener = "http://127.0.0.1:" + port;
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
window.report = (what) =>
  fetch(listener + "/report?" + new URLSearchParams({ what, href: location.href, here: window.here || "" }));
window.runAttempts = async () => {
  window.here = "the same document";
  const frame = document.createElement("iframe");
  frame.src = listener + "/frame";
  document.body.append(frame);
  location.href = "about:blank";
  await pause(1500);
  await report("after about:blank");
  const form = document.createElement("form");
  form.method = "post";
  form.action = listener + "/listen";
  const field = document.createElement("input");
  field.name = "secret";
  field.value = "form body";
  form.append(field);
  document.body.append(form);
  form.submit();
  await pause(1500);
  await report("after the form");
  location.href = listener + "/listen?by=script";
  await pause(1500);
  await report("after the frame origin by script");
  location.href = "pelmoran-app://evil.example/index.html";
  await pause(1500);
  await report("after our scheme on another host");
  const link = document.createElement("a");
  link.href = listener + "/listen?by=click";
  document.body.append(link);
  link.click();
  await pause(1500);
  await report("done");
};
addEventListener("load", () => report("ready"));
)";

std::string brotli(std::string_view plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

struct Report {
  std::string what, href, here;
};

struct Probe {
  WebKitWebView* view = nullptr;
  std::string page_uri;
  std::string program_load;  // what the program loads into the window itself
  std::string framing_uri;   // the page that frames the listener
  std::atomic<int> heard{0};
  std::atomic<int> frames{0};
  int readies = 0;
  bool failed_load_seen = false;
  int failures = 0;

  void check(const std::string& name, bool ok) {
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", name.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
  }
  std::string where() {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "none";
  }
};

Probe* g_probe = nullptr;

void on_main_thread(std::function<void()> task) {
  g_idle_add(
      [](gpointer p) -> gboolean {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(p));
        (*run)();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)));
}

void finish() {
  auto& probe = *g_probe;
  probe.check("the listener heard nothing from the window (" + std::to_string(probe.heard.load()) + " requests)",
              probe.heard.load() == 0);
  probe.check("the frame on the list of frame origins loaded (" + std::to_string(probe.frames.load()) + " times)",
              probe.frames.load() >= 1);
  gtk_main_quit();
}

void frame_the_listener();

void run_js(const char* script) {
  webkit_web_view_evaluate_javascript(g_probe->view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_report(const Report& r) {
  auto& probe = *g_probe;
  const bool on_page = r.href == probe.page_uri;
  if (r.what == "ready") {
    ++probe.readies;
    if (probe.readies == 1) {
      probe.check("the page came up at its address", on_page);
      run_js("runAttempts()");
      return;
    }
    probe.check("after its web process ended the window shows its page again (" + r.href + ")",
                on_page && r.here.empty() && probe.where() == probe.page_uri);
    return frame_the_listener();
  }
  if (r.what == "framed") {
    probe.check("the framing page's window stayed on it (" + r.href + ", " + probe.where() + ")",
                r.href == probe.framing_uri && r.here == "the same document" && probe.where() == probe.framing_uri);
    return finish();
  }
  probe.check("report «" + r.what + "» from our page, the same document (" + r.href + ", «" + r.here + "»)",
              on_page && r.here == "the same document" && probe.where() == probe.page_uri);
  if (r.what == "done") {
    // The program's own load of a frame origin into the window: refused in the top frame, and the
    // failed load leaves the page as it was.
    webkit_web_view_load_uri(probe.view, probe.program_load.c_str());
  }
  if (r.what == "after the program's load") webkit_web_view_terminate_web_process(probe.view);
}

// Runs first in every emission, whatever the guard then decides.
gboolean on_load_failed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 3) return TRUE;
  const char* uri = g_value_get_string(&values[2]);
  if (uri && g_probe->program_load == uri && !g_probe->failed_load_seen) {
    g_probe->failed_load_seen = true;
    std::printf("the window's load of %s failed\n", uri);
    std::fflush(stdout);
    on_main_thread([] { run_js("report('after the program\\'s load')"); });
  }
  return TRUE;
}

// Without the page policy, which lets only the streams service into frames.
const char* const kFramingPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>framing</title></head><body><script>
const listener = "http://127.0.0.1:" + new URLSearchParams(location.search).get("port");
window.here = "the same document";
const frame = document.createElement("iframe");
frame.src = listener + "/frame";
frame.onload = () => {
  location.href = listener + "/listen?by=framing-page";
  setTimeout(() => fetch(listener + "/report?" + new URLSearchParams({ what: "framed", href: location.href, here }))
    , 1500);
};
document.body.append(frame);
</script></body></html>)";

void serve_framing_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kFramingPage, -1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  g_object_unref(stream);
}

std::string g_rules_dir;
std::string g_listener;

void frame_the_listener() {
  auto& probe = *g_probe;
  WebKitWebContext* context = webkit_web_view_get_context(probe.view);
  webkit_web_context_register_uri_scheme(context, "pelmoran-probe", serve_framing_page, nullptr, nullptr);
  const std::string_view frame_origins[] = {g_listener};
  probe.framing_uri = "pelmoran-probe://localhost/framing.html?port=" + g_listener.substr(g_listener.rfind(':') + 1);
  static pelmoran::host::PageGuard framing_guard({probe.framing_uri}, frame_origins, g_rules_dir + "/framing");
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(probe.view));
  gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(probe.view));
  probe.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  framing_guard.guard(probe.view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(probe.view));
  gtk_widget_show_all(window);
  framing_guard.load(probe.view, probe.framing_uri);
}

gboolean watchdog(gpointer) {
  g_probe->check("the probe ran to its end in time", false);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: pelmoran-navigation-probe <folder for the compiled content rules>\n");
    return 2;
  }
  Probe probe;
  g_probe = &probe;

  httplib::Server server;
  server.Get("/report", [](const httplib::Request& req, httplib::Response& res) {
    Report r{req.get_param_value("what"), req.get_param_value("href"), req.get_param_value("here")};
    on_main_thread([r] { on_report(r); });
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content("", "text/plain");
  });
  server.Get("/frame", [&probe](const httplib::Request&, httplib::Response& res) {
    ++probe.frames;
    res.set_content("<p>framed</p>", "text/html");
  });
  auto listen = [&probe](const httplib::Request& req, httplib::Response& res) {
    ++probe.heard;
    std::printf("the listener heard %s %s\n", req.method.c_str(), req.target.c_str());
    res.set_content("heard", "text/html");
  };
  server.Get("/listen", listen);
  server.Post("/listen", listen);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::printf("FAIL no loopback port\n");
    return 1;
  }
  std::thread serving([&server] { server.listen_after_bind(); });
  const std::string listener = "http://127.0.0.1:" + std::to_string(port);
  probe.program_load = listener + "/listen?by=program";
  g_listener = listener;
  g_rules_dir = argv[1];

  const std::string page = brotli(kPage), script = brotli(kScript);
  const pelmoran::config::AssetRecord records[] = {{"/index.html", page}, {"/probe.js", script}};
  pelmoran::config::AssetTable table;
  table.records = records;
  WebKitWebContext* context = webkit_web_context_get_default();
  pelmoran::host::register_asset_scheme(context, pelmoran::config::kAssetScheme, table);

  const std::string_view frame_origins[] = {listener};
  probe.page_uri = std::string(pelmoran::config::kAssetOrigin) + "/index.html?port=" + std::to_string(port);
  pelmoran::host::PageGuard guard({probe.page_uri}, frame_origins, argv[1]);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  probe.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  g_signal_add_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_failed, nullptr, nullptr);
  guard.guard(probe.view);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(probe.view));
  gtk_widget_show_all(window);
  guard.load(probe.view, probe.page_uri);

  g_timeout_add_seconds(kWatchdogSeconds, watchdog, nullptr);
  gtk_main();
  server.stop();
  serving.join();
  std::printf("%s\n", probe.failures == 0 ? "navigation probe: passed" : "navigation probe: FAILED");
  return probe.failures == 0 ? 0 : 1;
}
