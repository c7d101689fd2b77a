#include "host/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>

#include <system_error>

namespace pelmoran::host {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kIconName = "pelmoran-tray";

struct ItemData {
  std::string id;
  std::function<void(std::string_view)>* on_menu;
};
}  // namespace

struct Tray::Impl {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::function<void(std::string_view)> on_menu;
};

std::optional<std::string> write_icon_png(const config::RgbaImage& icon, const fs::path& file) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != std::size_t(icon.width) * icon.height * 4) {
    return std::string("icon has no pixels");
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return ec.message();
  ::chmod(file.parent_path().c_str(), 0700);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(icon.width), static_cast<int>(icon.height),
                                               static_cast<int>(icon.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::string text = error ? error->message : "cannot write the tray icon";
    g_clear_error(&error);
    return text;
  }
  return std::nullopt;
}

std::variant<std::unique_ptr<Tray>, std::string> Tray::create(std::string_view id, const config::RgbaImage& icon,
                                                              const fs::path& icon_dir,
                                                              const std::vector<shell::TrayMenuItem>& items,
                                                              std::string_view tooltip,
                                                              std::function<void(std::string_view)> on_menu) {
  if (auto err = write_icon_png(icon, icon_dir / (std::string(kIconName) + ".png"))) return *err;

  std::unique_ptr<Tray> tray(new Tray());
  tray->impl_ = std::make_unique<Impl>();
  Impl& impl = *tray->impl_;
  impl.on_menu = std::move(on_menu);

  impl.menu = gtk_menu_new();
  g_object_ref_sink(impl.menu);
  for (const auto& item : items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    auto* data = new ItemData{item.id, &impl.on_menu};
    g_signal_connect_data(
        widget, "activate",
        G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
          auto* item_data = static_cast<ItemData*>(d);
          if (*item_data->on_menu) (*item_data->on_menu)(item_data->id);
        }),
        data, [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(impl.menu), widget);
  }
  gtk_widget_show_all(impl.menu);

  std::string id_text(id);
  std::string tip(tooltip);
  impl.indicator = app_indicator_new(id_text.c_str(), std::string(kIconName).c_str(),
                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!impl.indicator) return std::string("cannot create the tray icon");
  app_indicator_set_icon_theme_path(impl.indicator, icon_dir.c_str());
  app_indicator_set_icon_full(impl.indicator, std::string(kIconName).c_str(), tip.c_str());
  app_indicator_set_title(impl.indicator, tip.c_str());
  app_indicator_set_menu(impl.indicator, GTK_MENU(impl.menu));
  app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (!impl_) return;
  if (impl_->indicator) g_object_unref(impl_->indicator);
  if (impl_->menu) {
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
  }
}

}  // namespace pelmoran::host
