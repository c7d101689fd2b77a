// A page of ours in a real WebKit view, with the launcher's navigation rule and the page policy the
// asset scheme gives: its script tries to leave for about:blank, to post a form to a loopback
// listener and to send the window to that listener by script. The page must stay where it is and
// the listener hear nothing. Prints one line per check; exits non-zero on any failure.
//
//   pelmoran-navigation-probe
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "host/asset_scheme.h"
#include "host/system_open.h"

namespace {

constexpr int kWatchdogSeconds = 60;

const char* const kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title><script src="/probe.js"></script></head>
<body><p>probe</p></body></html>)";

// Each attempt gets time to go wrong before the next; "done" comes only from a page that stayed.
const char* const kScript = R"(
const port = new URLSearchParams(location.search).get("port");
const listener = "http://127.0.0.1:" + port;
const pause = (ms) => new Promise((ok) => setTimeout(ok, ms));
const report = (what) => fetch(listener + "/report?" + new URLSearchParams({ what, href: location.href }));
addEventListener("load", async () => {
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
  await report("done");
});
)";

std::string brotli(std::string_view plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

struct Probe {
  WebKitWebView* view = nullptr;
  std::string page_uri;
  std::atomic<int> heard{0};
  std::atomic<int> reports{0};
  std::atomic<bool> done{false};
  int failures = 0;

  void check(const std::string& name, bool ok) {
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", name.c_str());
    std::fflush(stdout);
    if (!ok) ++failures;
  }
};

gboolean finish(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  const char* uri = webkit_web_view_get_uri(probe->view);
  probe->check("the page's script ran to its end in the page", probe->done.load());
  probe->check("every report came from our page (" + std::to_string(probe->reports.load()) + " of 3)",
               probe->reports.load() == 3);
  probe->check(std::string("the window is still on our page (") + (uri ? uri : "none") + ")",
               uri != nullptr && probe->page_uri == uri);
  probe->check("the listener heard nothing (" + std::to_string(probe->heard.load()) + " requests)",
               probe->heard.load() == 0);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Probe probe;

  httplib::Server server;
  server.Get("/report", [&probe](const httplib::Request& req, httplib::Response& res) {
    const std::string href = req.get_param_value("href");
    ++probe.reports;
    probe.check("report «" + req.get_param_value("what") + "» from " + href, href == probe.page_uri);
    if (req.get_param_value("what") == "done") {
      probe.done = true;
      g_idle_add(finish, &probe);
    }
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content("", "text/plain");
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

  const std::string page = brotli(kPage), script = brotli(kScript);
  const pelmoran::config::AssetRecord records[] = {{"/index.html", page}, {"/probe.js", script}};
  pelmoran::config::AssetTable table;
  table.records = records;
  WebKitWebContext* context = webkit_web_context_get_default();
  pelmoran::host::register_asset_scheme(context, pelmoran::config::kAssetScheme, table);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  probe.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  pelmoran::host::attach_navigation_policy(probe.view, pelmoran::config::kAssetScheme,
                                           pelmoran::config::csp_sources::kFrame);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(probe.view));
  gtk_widget_show_all(window);
  probe.page_uri = std::string(pelmoran::config::kAssetOrigin) + "/index.html?port=" + std::to_string(port);
  webkit_web_view_load_uri(probe.view, probe.page_uri.c_str());

  g_timeout_add_seconds(kWatchdogSeconds, finish, &probe);
  gtk_main();
  server.stop();
  serving.join();
  std::printf("%s\n", probe.failures == 0 ? "navigation probe: passed" : "navigation probe: FAILED");
  return probe.failures == 0 ? 0 : 1;
}
