/*
 * Connects InputOrder to a WebKitWebView's GTK input signals. on_input asks InputOrder about each
 * key, button and motion event and keeps a copy of every one it must hold. The injected script's
 * reports ("k", "p", "f", "t") update the counts and drain what has become due. A single timer
 * fires at the front event's deadline, and a committed load or a dead web process starts the
 * counts over. All of this state sits in one ViewOrder, created per view and deleted with the
 * view's destroy handler.
 */
#include "host/input_order_view.h"

#include <deque>
#include <string>

#include "host/injected/input_order_script.h"
#include "host/input_order.h"
#include "host/page_script.h"

namespace pelmoran::host {
namespace {

using Clock = InputOrder::Clock;

struct ViewOrder {
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* manager = nullptr;
  gulong message_handler = 0;
  InputOrder order;
  // Holds exactly one copy per event that InputOrder holds: each false from arrive pushes one, and
  // each event take_due returns pops one.
  std::deque<GdkEvent*> held;  // copies, in the order the logic keeps
  guint timer = 0;
  // True while a held copy is replayed, because gtk_widget_event runs on_input again for it.
  bool delivering = false;
};

InputEvent classify(const GdkEvent* event) {
  switch (event->type) {
    case GDK_KEY_PRESS: return {InputKind::Key, true, true};
    case GDK_KEY_RELEASE: return {InputKind::Key, false, true};
    case GDK_BUTTON_PRESS: return {InputKind::Pointer, true, true};
    case GDK_MOTION_NOTIFY:
      // Motion matters against keys only while a button is held, that is during a drag.
      return {InputKind::Pointer, false,
              (event->motion.state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0};
    default:  // releases and the double and triple press markers
      return {InputKind::Pointer, false, true};
  }
}

void deliver(ViewOrder& o, GdkEvent* event) {
  o.delivering = true;
  if (gtk_widget_get_realized(GTK_WIDGET(o.view))) gtk_widget_event(GTK_WIDGET(o.view), event);
  o.delivering = false;
}

void schedule(ViewOrder& o);

void drain(ViewOrder& o) {
  // take_due both decides that the front is due and counts it as delivered, so the copy is popped
  // only when it returns an event.
  while (!o.held.empty() && o.order.take_due(Clock::now())) {
    GdkEvent* event = o.held.front();
    o.held.pop_front();
    deliver(o, event);
    gdk_event_free(event);
  }
  // Re-arms the timer for the new front's deadline, or leaves none while nothing is held.
  schedule(o);
}

gboolean on_timer(gpointer data) {
  auto& o = *static_cast<ViewOrder*>(data);
  // The source ends when this returns G_SOURCE_REMOVE; zeroing the id first keeps schedule from
  // removing it again.
  o.timer = 0;
  drain(o);
  return G_SOURCE_REMOVE;
}

void schedule(ViewOrder& o) {
  if (o.timer) {
    g_source_remove(o.timer);
    o.timer = 0;
  }
  auto deadline = o.order.next_deadline();
  if (!deadline) return;
  // Rounding up keeps the timer from firing before the deadline: 0.4 ms left waits 1 ms, and a
  // deadline already passed waits 0.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  o.timer = g_timeout_add(static_cast<guint>(wait > 0 ? wait : 0), on_timer, &o);
}

gboolean on_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& o = *static_cast<ViewOrder*>(data);
  if (o.delivering) return FALSE;
  // FALSE lets the event go on to the view's later handlers and to WebKit.
  if (o.order.arrive(classify(event), Clock::now())) return FALSE;
  o.held.push_back(gdk_event_copy(event));
  // A timer already running is for an earlier front, whose deadline is no later than this event's.
  if (!o.timer) schedule(o);
  // TRUE stops the original here; only its copy reaches the view, later.
  return TRUE;
}

// Runs only for a key press the view did not take: the press it hands back to the window once
// the page left it unhandled, which never reached the page a second time.
gboolean on_key_not_taken(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ViewOrder*>(data)->order.not_sent(InputKind::Key);
  return FALSE;
}

void on_page_input(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& o = *static_cast<ViewOrder*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const std::string kind(text);
  g_free(text);
  // A keydown or mousedown report shows that input reaches the top document again.
  if (kind == "k" || kind == "p") {
    o.order.set_in_subframe(false);
    o.order.page_saw(kind == "k" ? InputKind::Key : InputKind::Pointer);
  } else if (kind == "f" || kind == "t") {
    o.order.set_in_subframe(kind == "f");
  } else {
    return;
  }
  // A report or a change of frame can make the front event due.
  if (!o.held.empty()) drain(o);
}

void start_over(ViewOrder& o) {
  // reset zeroes every wait, so drain delivers everything held.
  o.order.reset();
  drain(o);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) start_over(*static_cast<ViewOrder*>(data));
}

void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  start_over(*static_cast<ViewOrder*>(data));
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* o = static_cast<ViewOrder*>(data);
  if (o->timer) g_source_remove(o->timer);
  o->timer = 0;
  for (GdkEvent* event : o->held) gdk_event_free(event);
  o->held.clear();
  // The message handler is connected to the manager, not the view, so it is disconnected here
  // explicitly.
  if (o->message_handler && g_signal_handler_is_connected(o->manager, o->message_handler)) {
    g_signal_handler_disconnect(o->manager, o->message_handler);
  }
  o->message_handler = 0;
}

void free_order(gpointer data, GClosure*) { delete static_cast<ViewOrder*>(data); }

}  // namespace

void keep_input_order(WebKitWebView* view, WebKitUserContentManager* manager) {
  const std::string handler(injected::kInputHandlerName);
  // If the handler name cannot be registered on this manager, nothing is set up.
  if (!webkit_user_content_manager_register_script_message_handler(manager, handler.c_str())) return;
  auto* o = new ViewOrder{};
  o->view = view;
  o->manager = manager;
  const std::string signal = "script-message-received::" + handler;
  o->message_handler = g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_page_input), o);
  for (const char* input :
       {"key-press-event", "key-release-event", "button-press-event", "button-release-event", "motion-notify-event"}) {
    // These handlers come first, so a held event is stopped before any later handler or WebKit
    // sees it.
    g_signal_connect(view, input, G_CALLBACK(on_input), o);
  }
  // Connected after the others, so it runs only when no earlier handler stopped the press.
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_not_taken), o);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), o);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_gone), o);
  // The view owns the state: it goes with the view's last handler.
  g_signal_connect_data(view, "destroy", G_CALLBACK(on_destroy), o, free_order, GConnectFlags(0));

  WebKitUserScript* script = own_page_script(injected::kInputOrderScript);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace pelmoran::host
