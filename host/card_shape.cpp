/*
 * Without a compositing manager, cuts the notification window's shape down to the card rectangles
 * its page reports; with one, it clears the shape so the whole window shows. follow_card_shape
 * registers a script message handler, adds the page script and allocates one CardShape that four
 * signal handlers share. Each handler ends in apply, which rebuilds the shape from the last layout
 * and the view's current width. The window's destroy signal disconnects the other handlers, and
 * the closure's destroy notify deletes the state.
 */
#include "host/card_shape.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "host/card_region.h"
#include "host/injected/card_shape_script.h"
#include "host/page_script.h"

namespace pelmoran::host {
namespace {

// State shared by every handler; it takes references on the manager and the screen but none on the
// window or the view.
struct CardShape {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* manager = nullptr;
  GdkScreen* screen = nullptr;
  CardLayout layout;  // the page's last report; no card until it reports one
  std::function<void(std::size_t)> on_held;

  // Releases the references taken in follow_card_shape; it runs when the destroy closure deletes
  // the state.
  ~CardShape() {
    if (manager) g_object_unref(manager);
    if (screen) g_object_unref(screen);
  }
};

void apply(CardShape& s) {
  GtkWidget* widget = GTK_WIDGET(s.window);
  // A null region removes any earlier shape, so a compositor that appears restores the full
  // window.
  if (gdk_screen_is_composited(gtk_widget_get_screen(widget))) {
    gtk_widget_shape_combine_region(widget, nullptr);
    return;
  }
  const int view_width = gtk_widget_get_allocated_width(GTK_WIDGET(s.view));
  int window_width = 0;
  gtk_window_get_size(s.window, &window_width, nullptr);
  // A view width of 1 or less falls back to the window's own width.
  const double width = view_width > 1 ? view_width : window_width;
  cairo_region_t* region = cairo_region_create();
  // Page pixels are scaled to window pixels: a 720-pixel view with a reported page width of 360
  // gives 2.0; a page width of 0 gives 1.0.
  for (const auto& r : card_pixels(s.layout.cards, s.layout.page_width > 0 ? width / s.layout.page_width : 1.0)) {
    cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &rect);
  }
  // With no cards the region is empty, so nothing of the window is shown.
  gtk_widget_shape_combine_region(widget, region);
  cairo_region_destroy(region);
}

void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& s = *static_cast<CardShape*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Messages that are not strings are ignored and leave the layout as it was.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  auto layout = read_card_layout(text);
  g_free(text);
  // A report that read_card_layout rejects keeps the previous layout and shape.
  if (!layout) return;
  s.layout = std::move(*layout);
  apply(s);
  // Called after every accepted report, even when the held count has not changed.
  if (s.on_held) s.on_held(s.layout.held);
}

void on_composited_changed(GdkScreen*, gpointer data) { apply(*static_cast<CardShape*>(data)); }

// A resize changes the scale in apply, so the shape is rebuilt.
void on_size(GtkWidget*, GdkRectangle*, gpointer data) { apply(*static_cast<CardShape*>(data)); }

// A page loaded anew has drawn no card yet.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Only the commit clears the cards; the other load events keep the current shape.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto& s = *static_cast<CardShape*>(data);
  s.layout.cards.clear();
  apply(s);
}

}  // namespace

void follow_card_shape(GtkWindow* window, WebKitWebView* view, std::function<void(std::size_t held)> on_held) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  const std::string handler(injected::kCardShapeHandlerName);
  // With no manager, or with the handler name already registered, nothing is followed and the
  // window keeps its shape.
  if (!manager || !webkit_user_content_manager_register_script_message_handler(manager, handler.c_str())) return;
  // Freed only by the destroy notify of the window's destroy handler.
  auto* s = new CardShape;
  s->window = window;
  s->view = view;
  s->on_held = std::move(on_held);
  s->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager));
  // The screen is referenced so that the destroy handler can still disconnect from it.
  s->screen = GDK_SCREEN(g_object_ref(gtk_widget_get_screen(GTK_WIDGET(window))));
  const std::string signal = "script-message-received::" + handler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_report), s);
  g_signal_connect(s->screen, "composited-changed", G_CALLBACK(on_composited_changed), s);
  g_signal_connect(view, "size-allocate", G_CALLBACK(on_size), s);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), s);
  // The window owns the state: nothing calls into it once the window is gone.
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* shape = static_cast<CardShape*>(data);
        // These objects may outlive the window, so their handlers must go before the state is
        // deleted.
        g_signal_handlers_disconnect_by_data(shape->manager, shape);
        g_signal_handlers_disconnect_by_data(shape->screen, shape);
        g_signal_handlers_disconnect_by_data(shape->view, shape);
      }),
      s, [](gpointer data, GClosure*) { delete static_cast<CardShape*>(data); }, GConnectFlags(0));

  // The script is added only after the handler exists, so its reports always have a receiver.
  WebKitUserScript* script = own_page_script(injected::kCardShapeScript);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  // The first shape uses an empty layout: without a compositor the window shows nothing until the
  // page reports cards.
  apply(*s);
}

}  // namespace pelmoran::host
