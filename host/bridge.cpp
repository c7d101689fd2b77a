/*
 * Gives each attached web view a script channel to the native side. Every page load installs the
 * bridge script with a fresh random token. A message is accepted only when it carries the token of
 * the document on show or of the load in progress, and the view still shows its own page. Accepted
 * calls go through the CallRouter with a BridgeResponder that may answer later. Events from the
 * shell, main-thread tasks and answers share one MainQueue, so they reach the pages in the order
 * given. Each view's state is a View owned by Impl, which signal handlers reach through a raw
 * pointer; a destroyed view stays listed but is marked dead.
 */
#include "host/bridge.h"

#include <sodium.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "base/hex.h"
#include "host/bridge_responder.h"
#include "host/injected/bridge_script.h"
#include "host/input_order_view.h"
#include "host/json_text.h"
#include "host/main_queue.h"
#include "host/own_page.h"
#include "host/page_message.h"
#include "host/page_script.h"
#include "ports/sodium.h"

namespace pelmoran::host {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Every refusal gives the page this one text, whatever the reason: a bad message, a wrong token, a
// foreign page or a dead view.
constexpr const char* kRefused = "IPC message refused";

// 16 random bytes from libsodium, turned into text by to_hex; ports::sodium_ready is called before
// the draw.
std::string new_token() {
  ports::sodium_ready();
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  return to_hex(bytes);
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again: replacing "a" by "aa" in "a" finds nothing from index 2 and stops at "aa".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

struct Bridge::Impl {
  struct View {
    Impl* impl = nullptr;
    WebKitWebView* view = nullptr;
    GtkWindow* window = nullptr;
    std::string label;
    std::string page;  // the one address whose document may use the bridge
    WebKitUserContentManager* manager = nullptr;
    WebKitUserScript* script = nullptr;  // the bridge script of the current load
    std::string committed;               // token of the document on show
    std::string pending;                 // token of the load in progress (equal once committed)
    // True from a load's start until it commits or fails; on_load_failed uses it to fall back to
    // the committed token.
    bool provisional = false;
    // A copy of the latest primary-button press, owned here. It is freed when replaced, when the
    // view is destroyed, or in ~Impl, and handed to plugin commands with each call.
    GdkEvent* last_press = nullptr;
    // Cleared on destroy. The View itself stays in views, so the pointer held by its signal
    // handlers still points at live memory, and every path skips dead views.
    bool alive = true;
    // Every connection made in attach, with its instance, so it can be cut on destroy or in ~Impl.
    std::vector<std::pair<gpointer, gulong>> handlers;
  };

  // The shell's view of the host: its events and its tasks for the main thread go through the
  // main queue, in the order they were given.
  class QueuedShellHost : public shell::ShellHost {
   public:
    explicit QueuedShellHost(Impl& impl) : impl_(impl) {}
    void emit(std::string_view event, const json& payload) override {
      // The payload becomes text on the caller's thread, so the queued task holds only strings.
      impl_.queue_event(std::nullopt, std::string(event), json_text(payload));
    }
    void emit_to(std::string_view window, std::string_view event, const json& payload) override {
      impl_.queue_event(std::string(window), std::string(event), json_text(payload));
    }
    void emit_ordered(std::string_view event, const ordered_json& payload) override {
      impl_.queue_event(std::nullopt, std::string(event), json_text(payload));
    }
    // Tasks share the queue with events and answers, so they run in order with them.
    void run_on_main(std::function<void()> task) override { impl_.queue->push(std::move(task)); }

   private:
    Impl& impl_;
  };

  Impl(CommandEntry entry, PluginState plugins) : router(std::move(entry), plugins) {}

  ~Impl() {
    // Each BridgeResponder holds its own reference to this queue, so the queue can outlive Impl;
    // it is closed before anything else is undone.
    queue->close();
    for (auto& v : views) {
      // A dead view's handlers and press copy were already dealt with in on_view_destroyed.
      if (!v->alive) continue;
      // Left connected, a signal from a view that outlives the bridge would reach a freed View.
      for (auto [instance, id] : v->handlers) g_signal_handler_disconnect(instance, id);
      if (v->last_press) gdk_event_free(v->last_press);
    }
  }

  // ---- page loads and their tokens -------------------------------------------------------------

  static bool shows_own_page(const View& v) {
    const char* uri = webkit_web_view_get_uri(v.view);
    // Decided by the address the view has loaded now. A view with no address yet does not count as
    // showing its own page.
    return uri != nullptr && is_own_page(uri, v.page);
  }

  static bool token_accepted(const View& v, const std::string& token) {
    // Both tokens count because, between a load's start and its commit, the old document still
    // sends its token while the new script already has the pending one. An empty token never
    // matches, so a cleared view refuses everything.
    return !token.empty() && (token == v.committed || token == v.pending);
  }

  void install_script(View& v, const std::string& token) {
    // One bridge script per view: the previous load's script is removed before the next one is
    // added.
    if (v.script) {
      webkit_user_content_manager_remove_script(v.manager, v.script);
      webkit_user_script_unref(v.script);
    }
    std::string source(injected::kBridgeScript);
    // The token and label go in as JSON text, a quoted string literal with its special characters
    // escaped.
    replace_all(source, injected::kTokenPlaceholder, json_text(json(token)));
    replace_all(source, injected::kLabelPlaceholder, json_text(json(v.label)));
    v.script = own_page_script(source);
    webkit_user_content_manager_add_script(v.manager, v.script);
    // The new token is only pending: the document on show keeps using its own until the load
    // commits.
    v.pending = token;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto& v = *static_cast<View*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      // The next document gets a token of its own; the one on show keeps working until it goes.
      v.impl->install_script(v, new_token());
      v.provisional = true;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      v.committed = v.pending;
      v.provisional = false;
    }
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto& v = *static_cast<View*>(data);
    // A load that never committed leaves the old document on show: only its token stays good.
    if (v.provisional) {
      // The failed load's token is dropped, so it cannot be used from a document that never
      // appeared.
      v.pending = v.committed;
      v.provisional = false;
    }
    // FALSE lets other handlers and WebKit's own handling of the failure run.
    return FALSE;
  }

  static void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto& v = *static_cast<View*>(data);
    // With the web process gone, no document is left. Both tokens are cleared, and every message
    // is refused until the next load starts.
    v.committed.clear();
    v.pending.clear();
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto& v = *static_cast<View*>(data);
    // Only primary-button presses and double presses are kept; each one replaces the copy before
    // it.
    if (event->button == 1 && (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS)) {
      if (v.last_press) gdk_event_free(v.last_press);
      v.last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
    }
    // FALSE, so the press still reaches the page.
    return FALSE;
  }

  static void on_view_destroyed(GtkWidget*, gpointer data) {
    auto& v = *static_cast<View*>(data);
    v.alive = false;
    v.committed.clear();
    v.pending.clear();
    if (v.last_press) {
      gdk_event_free(v.last_press);
      v.last_press = nullptr;
    }
    for (auto [instance, id] : v.handlers) {
      // Connections on the view end with its destruction. Those on the content manager are cut
      // here, if they are still connected.
      if (instance != v.view && g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
    }
    v.handlers.clear();
    // Only this View's reference to the script is dropped here; the script is not removed from the
    // manager.
    if (v.script) {
      webkit_user_script_unref(v.script);
      v.script = nullptr;
    }
  }

  // ---- messages from the pages ------------------------------------------------------------------

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto& v = *static_cast<View*>(data);
    v.impl->handle_message(v, value, reply);
    // TRUE tells WebKit the reply is taken. Every path in handle_message answers it, at once by
    // refusal or later through the responder.
    return TRUE;
  }

  void handle_message(View& v, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto refuse = [reply] { webkit_script_message_reply_return_error_message(reply, kRefused); };
    // A destroyed view or a value that is not a string is refused before anything is read.
    if (!v.alive || !jsc_value_is_string(value)) return refuse();
    char* raw = jsc_value_to_string(value);
    // A null string from the conversion is read as empty text.
    auto message = read_page_message(raw ? raw : "");
    g_free(raw);
    if (!message) return refuse();
    if (!token_accepted(v, message->token) || !shows_own_page(v)) return refuse();

    const std::string& name = message->command;
    // The responder takes its own references to the reply and the JS context, so it can answer
    // after this handler returns. If it is never answered, it sends a fallback answer when the
    // last holder releases it.
    auto responder = std::make_shared<BridgeResponder>(queue, reply, jsc_value_get_context(value), name);
    // The routing runs inside start_guarded, which gets the responder; CallRouter leaves anything
    // a command throws to its caller.
    shell::start_guarded(name, *responder, [&] {
      // Each call carries the labels of the views alive at this moment.
      router.route(PluginCaller{v.window, v.label, v.last_press, labels()}, name, std::move(message->payload),
                   responder);
    });
  }

  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& v : views) {
      if (v->alive) out.push_back(v->label);
    }
    return out;
  }

  // ---- events to the pages ----------------------------------------------------------------------

  void queue_event(std::optional<std::string> label, std::string event, std::string payload) {
    // The task runs after every answer and event queued before it.
    queue->push([this, label = std::move(label), event = std::move(event), payload = std::move(payload)] {
      deliver(label, event, payload);
    });
  }

  void deliver(const std::optional<std::string>& label, const std::string& event, const std::string& payload) {
    // GVariant strings must be valid UTF-8, so an event name that is not valid UTF-8 is dropped.
    if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr)) return;
    for (const auto& v : views) {
      // Skipped: dead views, views with no committed document, and views of another label when a
      // label was named.
      if (!v->alive || v->committed.empty() || (label && v->label != *label)) continue;
      // An event may carry private data (a sign-in link): only our own pages get it.
      if (!shows_own_page(*v)) continue;
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
      // The entries t, e and p reach the delivery function as variables of those names; t is the
      // committed token of the document on show.
      g_variant_builder_add(&builder, "{sv}", "t", g_variant_new_string(v->committed.c_str()));
      g_variant_builder_add(&builder, "{sv}", "e", g_variant_new_string(event.c_str()));
      g_variant_builder_add(&builder, "{sv}", "p", g_variant_new_string(payload.c_str()));
      // ref_sink takes the floating result, so the unref below releases it.
      GVariant* args = g_variant_ref_sink(g_variant_builder_end(&builder));
      // No callback is given, so nothing comes back from the page.
      webkit_web_view_call_async_javascript_function(v->view, injected::kDeliverEventBody.data(),
                                                     static_cast<gssize>(injected::kDeliverEventBody.size()), args,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
      g_variant_unref(args);
    }
  }

  CallRouter router;
  // Shared with every BridgeResponder, which queues its answer here.
  std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
  std::vector<std::unique_ptr<View>> views;
  // Declared last, after the router and the queue it uses.
  QueuedShellHost shell_host{*this};
};

Bridge::Bridge(CommandEntry dispatch, PluginState plugins)
    : impl_(std::make_unique<Impl>(std::move(dispatch), plugins)) {}

Bridge::~Bridge() = default;

shell::ShellHost& Bridge::host() { return impl_->shell_host; }

void Bridge::attach(WebKitWebView* view, GtkWindow* window, const std::string& label, const std::string& page) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const std::string handler(injected::kHandlerName);
  // Registering fails when the manager already has this handler, as it would when a content
  // manager is shared with another attached view. Such a view gets no bridge.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(), nullptr)) {
    std::fprintf(stderr, "bridge: the web view of %s shares its content manager; it gets no bridge\n", label.c_str());
    return;
  }
  // Before the handlers below, so that they see held input when it goes to the page.
  keep_input_order(view, manager);
  auto v = std::make_unique<Impl::View>();
  v->impl = impl_.get();
  v->view = view;
  v->window = window;
  v->label = label;
  v->page = page;
  v->manager = manager;
  // Safe to hand to the handlers: the View is never erased from views while Impl lives.
  Impl::View* raw = v.get();
  impl_->views.push_back(std::move(v));

  auto connect = [raw](gpointer instance, const char* signal, GCallback callback) {
    raw->handlers.emplace_back(instance, g_signal_connect(instance, signal, callback, raw));
  };
  // The detail after "::" limits the signal to messages sent to this handler's name.
  const std::string message_signal = "script-message-with-reply-received::" + handler;
  connect(manager, message_signal.c_str(), G_CALLBACK(Impl::on_message));
  connect(view, "load-changed", G_CALLBACK(Impl::on_load_changed));
  connect(view, "load-failed", G_CALLBACK(Impl::on_load_failed));
  connect(view, "web-process-terminated", G_CALLBACK(Impl::on_process_gone));
  connect(view, "button-press-event", G_CALLBACK(Impl::on_button_press));
  connect(view, "destroy", G_CALLBACK(Impl::on_view_destroyed));

  // The bridge script itself comes with each load's token (load-changed); the drag handling
  // has nothing secret and stays for the view's life.
  WebKitUserScript* drag = own_page_script(injected::kDragScript);
  webkit_user_content_manager_add_script(manager, drag);
  // The manager holds the script from here on, so this reference is dropped at once.
  webkit_user_script_unref(drag);
}

}  // namespace pelmoran::host
