// Pelmoran Demo: a tiny game for the local platform. It reads the launcher's hand-off
// variables, fetches the one-shot hand-off object, reads the player from the launch
// ticket (checking its signature against the pinned platform key), loads the native SDK
// library from its own folder and shows a window with the game's title, its art (the
// build's data/cover.svg, when it has one) and the SDK runtime version that the library
// reports. Every catalogue game of the local platform runs this program under its own
// title. With --headless it prints what it got instead; the ticket itself is never printed.
#include <curl/curl.h>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmoran/build_config.h"

namespace {

struct Launch {
  std::string game;         // PELMORAN_GAME
  std::string api;          // PELMORAN_API
  std::string sdk_runtime;  // PELMORAN_SDK_RUNTIME, empty when absent
  std::string api_url;      // from the hand-off object
  std::string device_id;
  std::string ticket;
  std::string player;  // display name from the ticket
  std::string username;
  std::string title;  // game title from the ticket
  bool ticket_signed = false;
  std::string error;
  std::string sdk_version;  // what the SDK library beside the program reports
  std::string sdk_error;    // why it could not be asked
  bool sdk_absent = false;  // no library beside the program: a game without the SDK
  std::string art;          // the build's picture, empty when it has none
};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  if (body->size() > (1u << 20)) return 0;  // the hand-off object is small
  body->append(data, size * count);
  return size * count;
}

std::optional<std::string> http_get(const std::string& url, std::string& error) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    error = "curl init failed";
    return std::nullopt;
  }
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) {
    error = curl_easy_strerror(rc);
    return std::nullopt;
  }
  if (status != 200) {
    error = "hand-off answered HTTP " + std::to_string(status);
    return std::nullopt;
  }
  return body;
}

std::optional<std::vector<unsigned char>> base64url(std::string_view text) {
  std::string b64(text);
  for (char& c : b64) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
  }
  if (b64.size() % 4 == 1) return std::nullopt;
  size_t pad = (4 - b64.size() % 4) % 4;
  b64.append(pad, '=');
  std::vector<unsigned char> out(b64.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

bool verify_ed25519(std::string_view message, const std::vector<unsigned char>& sig,
                    const std::vector<unsigned char>& key) {
  if (sig.size() != 64 || key.size() != 32) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(md.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Reads the ticket's claims; the signature is checked but the demo shows the names either way.
void read_ticket(Launch& l) {
  size_t a = l.ticket.find('.');
  size_t b = a == std::string::npos ? a : l.ticket.find('.', a + 1);
  if (b == std::string::npos) return;
  auto payload = base64url(std::string_view(l.ticket).substr(a + 1, b - a - 1));
  auto sig = base64url(std::string_view(l.ticket).substr(b + 1));
  auto key = base64url(pelmoran::build::kPlatformKey);
  if (sig && key) l.ticket_signed = verify_ed25519(std::string_view(l.ticket).substr(0, b), *sig, *key);
  if (!payload) return;
  auto claims = nlohmann::json::parse(payload->begin(), payload->end(), nullptr, false);
  if (!claims.is_object()) return;
  l.player = claims.value("display_name", "");
  l.username = claims.value("username", "");
  l.title = claims.value("game_title", "");
}

// The library that the launcher places beside the game's program, loaded from that folder only.
void load_sdk_library(Launch& l) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    l.sdk_error = ec.message();
    return;
  }
  const auto art = self.parent_path().parent_path() / "data" / "cover.svg";
  if (std::filesystem::is_regular_file(art, ec)) l.art = art.string();
  const std::string path = (self.parent_path() / "libpelmoran_sdk.so").string();
  l.sdk_absent = !std::filesystem::exists(path, ec);
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    l.sdk_error = why ? why : "dlopen failed";
    return;
  }
  using VersionFn = const char* (*)();
  auto version = reinterpret_cast<VersionFn>(dlsym(library, "pelmoran_sdk_runtime_version"));
  if (!version) {
    l.sdk_error = "no pelmoran_sdk_runtime_version in the library";
    return;
  }
  const char* text = version();
  l.sdk_version = text ? text : "";
}

Launch fetch_launch() {
  Launch l;
  l.game = env("PELMORAN_GAME");
  l.api = env("PELMORAN_API");
  l.sdk_runtime = env("PELMORAN_SDK_RUNTIME");
  std::string handoff = env("PELMORAN_HANDOFF");
  if (handoff.empty()) {
    l.error = "PELMORAN_HANDOFF is not set: start the game from the launcher";
    return l;
  }
  // The address is "127.0.0.1:{port}/{token}"; anything else is not our launcher's.
  if (handoff.rfind("127.0.0.1:", 0) != 0) {
    l.error = "PELMORAN_HANDOFF is not a loopback address";
    return l;
  }
  auto body = http_get("http://" + handoff, l.error);
  if (!body) return l;
  auto obj = nlohmann::json::parse(*body, nullptr, false);
  if (!obj.is_object()) {
    l.error = "hand-off object is not JSON";
    return l;
  }
  auto text = [&](const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  l.api_url = text("api_url");
  l.device_id = text("device_id");
  l.ticket = text("ticket");
  if (text("game") != l.game) l.error = "hand-off names another game";
  read_ticket(l);
  if (l.title.empty()) l.title = l.game;
  return l;
}

void print(const Launch& l) {
  std::cout << "game: " << l.game << "\n"
            << "title: " << l.title << "\n"
            << "player: " << l.player << " (" << l.username << ")\n"
            << "api: " << l.api << "\n"
            << "handoff api_url: " << l.api_url << "\n"
            << "device_id: " << l.device_id << "\n"
            << "sdk_runtime: " << (l.sdk_runtime.empty() ? "(none)" : l.sdk_runtime) << "\n"
            << "sdk_library: " << (l.sdk_error.empty() ? l.sdk_version : "not loaded: " + l.sdk_error) << "\n"
            << "art: " << (l.art.empty() ? "(none)" : l.art) << "\n"
            << "ticket: " << l.ticket.size() << " characters, signature " << (l.ticket_signed ? "valid" : "NOT valid")
            << "\n";
  if (!l.error.empty()) std::cout << "error: " << l.error << "\n";
  std::cout.flush();  // seen at once, while the window stays open
}

void show_window(const Launch& l) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), l.title.empty() ? "Pelmoran Demo" : l.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 260);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), outer);
  if (!l.art.empty()) {
    GdkPixbuf* picture = gdk_pixbuf_new_from_file_at_scale(l.art.c_str(), 560, -1, TRUE, nullptr);
    if (picture) {
      gtk_box_pack_start(GTK_BOX(outer), gtk_image_new_from_pixbuf(picture), FALSE, FALSE, 0);
      g_object_unref(picture);
    }
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 24);
  gtk_box_pack_start(GTK_BOX(outer), box, TRUE, TRUE, 0);

  auto add_label = [&](const std::string& markup) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  };
  auto esc = [](const std::string& s) {
    std::unique_ptr<gchar, decltype(&g_free)> e(g_markup_escape_text(s.c_str(), -1), g_free);
    return std::string(e.get());
  };
  add_label("<span size='x-large' weight='bold'>" + esc(l.title) + "</span>");
  if (l.error.empty()) {
    add_label("Играет: <b>" + esc(l.player) + "</b> (@" + esc(l.username) + ")");
    add_label(l.ticket_signed ? "Билет запуска подписан платформой" : "Подпись билета не подтверждена");
    add_label("<small>" + esc(l.api_url) + "</small>");
  } else {
    add_label("Не удалось получить билет: " + esc(l.error));
  }
  if (!l.sdk_absent) {
    add_label(l.sdk_error.empty() ? "Библиотека SDK: версия <b>" + esc(l.sdk_version) + "</b>"
                                  : "Библиотека SDK не загружена: " + esc(l.sdk_error));
  }
  GtkWidget* quit = gtk_button_new_with_label("Выйти");
  g_signal_connect_swapped(quit, "clicked", G_CALLBACK(gtk_widget_destroy), window);
  gtk_box_pack_end(GTK_BOX(box), quit, FALSE, FALSE, 0);
  gtk_widget_show_all(window);
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--headless") headless = true;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Launch launch = fetch_launch();
  curl_global_cleanup();
  load_sdk_library(launch);
  print(launch);
  if (headless) return launch.error.empty() ? 0 : 2;
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "no display: run with --headless\n";
    return launch.error.empty() ? 0 : 2;
  }
  show_window(launch);
  gtk_main();
  return launch.error.empty() ? 0 : 2;
}
