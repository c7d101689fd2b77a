#include "host/xembed_tray_icon.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <string>

// GtkStatusIcon is GTK 3's XEmbed tray icon; it is deprecated only in favour of the
// StatusNotifier item, which is used whenever a watcher runs.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace pelmoran::host {
namespace {

// The icon's own X window, now and before it was made again. Requests on it that were on their way
// when a tray took it away fail with errors of that window (GDK's own handler ends the program
// for any error it was not told to expect); those alone are let pass. Main thread only, as Xlib's
// error handling of the display is.
Window g_icon_window = None;
Window g_former_icon_window = None;
XErrorHandler g_next_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  const bool gone_window = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (gone_window && error->resourceid != None &&
      (error->resourceid == g_icon_window || error->resourceid == g_former_icon_window)) {
    return 0;
  }
  return g_next_handler ? g_next_handler(display, error) : 0;
}

}  // namespace

struct XEmbedTrayIcon::Impl {
  GtkStatusIcon* icon = nullptr;
  GdkPixbuf* pixbuf = nullptr;
  std::string tooltip;
  GtkMenu* menu = nullptr;
  std::function<void(const shell::TrayIconEvent&)> on_icon;
  std::function<void(bool)> on_embedded;
  GdkDisplay* display = nullptr;  // the X display the icon docks on; null elsewhere
  guint remake = 0;

  void make_icon(bool visible) {
    icon = gtk_status_icon_new_from_pixbuf(pixbuf);
    gtk_status_icon_set_tooltip_text(icon, tooltip.c_str());
    gtk_status_icon_set_title(icon, tooltip.c_str());
    gtk_status_icon_set_visible(icon, visible);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(&Impl::on_release), this);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(&Impl::on_popup), this);
    g_signal_connect(icon, "notify::embedded", G_CALLBACK(+[](GtkStatusIcon* icon, GParamSpec*, gpointer data) {
                       auto* self = static_cast<Impl*>(data);
                       if (self->on_embedded) self->on_embedded(gtk_status_icon_is_embedded(icon));
                     }),
                     this);
    if (display) {
      g_former_icon_window = g_icon_window;
      g_icon_window = gtk_status_icon_get_x11_window_id(icon);
    }
  }

  // A tray that ends without keeping the icon's window in its save-set (as XEmbed asks) takes
  // that window with it. GDK then frees the window's server-side resources, already gone with it
  // (errors that GDK ends the program for), and GTK destroys the widget under GtkStatusIcon. The
  // errors of that moment are caught, the widget is left to GtkStatusIcon, and the icon is made
  // again for the next tray.
  static GdkFilterReturn on_x_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const auto* event = static_cast<XEvent*>(raw);
    if (event->type != DestroyNotify || self->remake || !self->icon) return GDK_FILTER_CONTINUE;
    GdkWindow* window = gdk_x11_window_lookup_for_display(self->display, event->xdestroywindow.window);
    gpointer widget = nullptr;
    if (window) gdk_window_get_user_data(window, &widget);
    if (!widget || !GTK_IS_PLUG(widget) ||
        gtk_status_icon_get_x11_window_id(self->icon) != event->xdestroywindow.window) {
      return GDK_FILTER_CONTINUE;
    }
    gdk_x11_display_error_trap_push(self->display);
    g_signal_connect(widget, "destroy-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) { return TRUE; }),
                     nullptr);
    // Before the next redraw, once GDK and GTK have seen the window go.
    self->remake = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->remake = 0;
          const bool visible = gtk_status_icon_get_visible(self->icon);
          self->drop_icon();
          gdk_x11_display_error_trap_pop_ignored(self->display);
          self->make_icon(visible);
          if (self->on_embedded) self->on_embedded(false);
          return G_SOURCE_REMOVE;
        },
        self, nullptr);
    return GDK_FILTER_CONTINUE;
  }

  void drop_icon() {
    g_signal_handlers_disconnect_by_data(icon, this);
    g_object_unref(icon);
    icon = nullptr;
  }

  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    shell::TrayIconEvent e;
    e.kind = shell::TrayIconEvent::Kind::kClick;
    e.state = shell::TrayIconEvent::State::kUp;
    if (event->button == GDK_BUTTON_PRIMARY)
      e.button = shell::TrayIconEvent::Button::kLeft;
    else if (event->button == GDK_BUTTON_MIDDLE)
      e.button = shell::TrayIconEvent::Button::kMiddle;
    else if (event->button == GDK_BUTTON_SECONDARY)
      e.button = shell::TrayIconEvent::Button::kRight;
    else
      return FALSE;
    if (self->on_icon) self->on_icon(e);
    return FALSE;
  }

  static void on_popup(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    gtk_menu_popup(self->menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
  }
};

XEmbedTrayIcon::XEmbedTrayIcon(const config::RgbaImage& icon, const std::string& tooltip, GtkMenu* menu,
                               std::function<void(const shell::TrayIconEvent&)> on_icon,
                               std::function<void(bool)> on_embedded)
    : impl_(std::make_unique<Impl>()) {
  impl_->menu = menu;
  impl_->tooltip = tooltip;
  impl_->on_icon = std::move(on_icon);
  impl_->on_embedded = std::move(on_embedded);
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  impl_->pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height),
                                            int(icon.width * 4));
  g_bytes_unref(bytes);
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    impl_->display = display;
    gdk_window_add_filter(nullptr, &Impl::on_x_event, impl_.get());
    if (!g_next_handler) g_next_handler = XSetErrorHandler(&on_x_error);
  }
  impl_->make_icon(true);
}

XEmbedTrayIcon::~XEmbedTrayIcon() {
  if (impl_->display) gdk_window_remove_filter(nullptr, &Impl::on_x_event, impl_.get());
  if (impl_->remake) {
    g_source_remove(impl_->remake);
    gdk_x11_display_error_trap_pop_ignored(impl_->display);
  }
  impl_->drop_icon();
  g_object_unref(impl_->pixbuf);
}

void XEmbedTrayIcon::set_visible(bool visible) { gtk_status_icon_set_visible(impl_->icon, visible); }

bool XEmbedTrayIcon::visible() const { return gtk_status_icon_get_visible(impl_->icon); }

bool XEmbedTrayIcon::embedded() const { return gtk_status_icon_is_embedded(impl_->icon); }

bool XEmbedTrayIcon::tray_present() const {
  GdkScreen* screen = gtk_status_icon_get_screen(impl_->icon);
  GdkDisplay* display = screen ? gdk_screen_get_display(screen) : nullptr;
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  // An X tray holds the selection _NET_SYSTEM_TRAY_S<screen number> for as long as it runs.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  const Atom atom = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), atom) != None;
}

}  // namespace pelmoran::host

G_GNUC_END_IGNORE_DEPRECATIONS
