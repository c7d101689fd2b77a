#include "host/xembed_tray_icon.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

// GtkStatusIcon is GTK 3's XEmbed tray icon; it is deprecated only in favour of the
// StatusNotifier item, which is used whenever a watcher runs.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace pelmoran::host {

struct XEmbedTrayIcon::Impl {
  GtkStatusIcon* icon = nullptr;
  GtkMenu* menu = nullptr;
  std::function<void(const shell::TrayIconEvent&)> on_icon;
  std::function<void(bool)> on_embedded;

  static gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    shell::TrayIconEvent e;
    e.kind = shell::TrayIconEvent::Kind::kClick;
    e.state = shell::TrayIconEvent::State::kUp;
    if (event->button == GDK_BUTTON_PRIMARY) e.button = shell::TrayIconEvent::Button::kLeft;
    else if (event->button == GDK_BUTTON_MIDDLE) e.button = shell::TrayIconEvent::Button::kMiddle;
    else if (event->button == GDK_BUTTON_SECONDARY) e.button = shell::TrayIconEvent::Button::kRight;
    else return FALSE;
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
  impl_->on_icon = std::move(on_icon);
  impl_->on_embedded = std::move(on_embedded);
  GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                int(icon.height), int(icon.width * 4));
  g_bytes_unref(bytes);
  impl_->icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  g_object_unref(pixbuf);
  gtk_status_icon_set_tooltip_text(impl_->icon, tooltip.c_str());
  gtk_status_icon_set_title(impl_->icon, tooltip.c_str());
  g_signal_connect(impl_->icon, "button-release-event", G_CALLBACK(&Impl::on_release), impl_.get());
  g_signal_connect(impl_->icon, "popup-menu", G_CALLBACK(&Impl::on_popup), impl_.get());
  g_signal_connect(impl_->icon, "notify::embedded", G_CALLBACK(+[](GtkStatusIcon* icon, GParamSpec*, gpointer data) {
                     auto* self = static_cast<Impl*>(data);
                     if (self->on_embedded) self->on_embedded(gtk_status_icon_is_embedded(icon));
                   }),
                   impl_.get());
}

XEmbedTrayIcon::~XEmbedTrayIcon() {
  g_signal_handlers_disconnect_by_data(impl_->icon, impl_.get());
  g_object_unref(impl_->icon);
}

void XEmbedTrayIcon::set_visible(bool visible) { gtk_status_icon_set_visible(impl_->icon, visible); }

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
