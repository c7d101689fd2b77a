// Serves one page through the launcher's asset scheme code and mirrors its document title into
// the window title, so that a test can see which of its inline scripts ran: the page policy
// admits the script that carries the served nonce and should block the one without it.
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "host/asset_scheme.h"

namespace {

std::string compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

const std::string kPage = std::string(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>csp</title>
<script>document.title += "-plain";</script>
<script nonce=")") + std::string(pelmoran::config::kScriptNoncePlaceholder) +
                          R"(">document.title += "-nonce";</script>
</head><body style="background:#070A16;color:#fff">csp probe</body></html>)";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  static const std::string page_br = compress(kPage);
  static const pelmoran::config::AssetRecord records[] = {{"/index.html", page_br}};
  static const pelmoran::config::AssetTable table{records, {}, {}};

  WebKitWebContext* context = webkit_web_context_new();
  pelmoran::host::register_asset_scheme(context, pelmoran::config::kAssetScheme, table);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
  gtk_window_set_title(GTK_WINDOW(window), "probe:loading");
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer w) {
                     const char* title = webkit_web_view_get_title(v);
                     std::string text = std::string("probe:") + (title ? title : "");
                     gtk_window_set_title(GTK_WINDOW(w), text.c_str());
                   }),
                   window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           (std::string(pelmoran::config::kAssetOrigin) + "/index.html").c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
