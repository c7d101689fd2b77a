#include "host/tray.h"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <sys/stat.h>

#include <system_error>

#include "host/display_backend.h"
#include "host/status_notifier_item.h"
#include "host/xembed_tray_icon.h"
#include "ports/files.h"
#include "ports/session_bus.h"

namespace pelmoran::host {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIconName = "pelmoran-tray";
// A session bus that has not answered by then is taken as absent: the X tray icon stands in, and
// the item still starts if the bus answers later.
constexpr guint kBusWaitMs = 3000;
// A host that has not taken the icon by then (a watcher that does not answer the registration, an
// X tray that does not dock it) counts as none for the first word. Counted again from the moment
// a bus set aside at start-up answers: the item has had no chance before.
constexpr guint kFirstWordMs = 8000;
// A bus set aside at start-up (a login that is still busy) that has not answered by then: no host
// can show the icon, and the first word says so. The wait of a hidden start for a host.
constexpr guint kSilentBusWordMs = static_cast<guint>(shell::kTrayHostWait.count());
// An icon that lost its host (a watcher gone, a panel that restarts, an X tray that came back) is
// taken again within this, or no host shows it any more. Meanwhile a new watcher that has taken
// the item is heard out.
constexpr guint kRehostMs = 3000;

struct ItemData {
  std::string id;
  std::function<void(std::string_view)>* on_menu;
};

void connect_item(gpointer item, const char* signal, GCallback callback, const std::string& id,
                  std::function<void(std::string_view)>* on_menu) {
  g_signal_connect_data(
      item, signal, callback, new ItemData{id, on_menu},
      [](gpointer d, GClosure*) { delete static_cast<ItemData*>(d); }, GConnectFlags(0));
}

void run_item(ItemData* data) {
  if (*data->on_menu) (*data->on_menu)(data->id);
}

}  // namespace

struct Tray::Impl {
  Spec spec;
  std::function<void(std::string_view)> on_menu;
  std::function<void(const shell::TrayIconEvent&)> on_icon;
  std::function<void(bool)> on_shown;
  GtkWidget* menu = nullptr;  // shown by the XEmbed icon and by ContextMenu
  DbusmenuServer* menu_server = nullptr;
  DbusmenuMenuitem* menu_root = nullptr;
  std::unique_ptr<XEmbedTrayIcon> xembed;  // made the first time no watcher shows the item
  std::unique_ptr<StatusNotifierItem> item;
  GdkPoint menu_at{};
  bool item_hosted = false;
  bool shown = false;
  bool told = false;    // the first word, whether a host shows the icon, has been said
  bool losing = false;  // a host showed it and does not now: waiting for one to take it again
  guint bus_wait = 0;
  guint first_word_wait = 0;
  guint silent_bus_wait = 0;
  guint rehost_wait = 0;
  // The pending bus request's way back to us; cleared when we go first.
  struct BusRequest {
    Impl* impl;
  };
  BusRequest* bus_request = nullptr;
  // Our way back from the thread that hears a set-aside bus answer; cleared when we go.
  std::shared_ptr<Impl*> self_token = std::make_shared<Impl*>(this);

  bool hosted_now() const { return item_hosted || (xembed && xembed->embedded()); }

  // Whether a host may still take the icon before the first word: the bus has not answered yet,
  // a watcher has not, or an X tray is there to dock it. Each is bounded by a timer.
  bool host_may_come() const {
    const bool bus_pending = bus_request != nullptr || (!item && ports::session_bus_set_aside());
    const bool watcher_answering = item && item->asking();
    const bool x_tray_docking = xembed && xembed->visible() && xembed->tray_present();
    return bus_pending || watcher_answering || x_tray_docking;
  }

  void report_shown() {
    if (hosted_now()) {
      losing = false;
      stop_rehost_wait();
      if (!told || !shown) tell(true);
      return;
    }
    if (!told) {
      // The first word waits until the tray has had its chance.
      if (!host_may_come()) tell(false);
      return;
    }
    if (!shown) return;
    // A host showed it: one may take it again at once (a panel replacing its watcher, an X tray
    // that comes back); the word that none shows it waits for that.
    if (!losing) {
      losing = true;
      rehost_wait = g_timeout_add(
          kRehostMs,
          [](gpointer data) -> gboolean {
            auto* self = static_cast<Impl*>(data);
            self->rehost_wait = 0;
            self->report_shown();
            return G_SOURCE_REMOVE;
          },
          this);
      return;
    }
    if (rehost_wait || (item && item->asking())) return;  // a watcher that took it is heard out
    losing = false;
    tell(false);
  }

  void stop_rehost_wait() {
    if (rehost_wait) g_source_remove(rehost_wait);
    rehost_wait = 0;
  }

  void tell(bool now) {
    told = true;
    shown = now;
    if (first_word_wait) g_source_remove(first_word_wait);
    first_word_wait = 0;
    if (silent_bus_wait) g_source_remove(silent_bus_wait);
    silent_bus_wait = 0;
    if (on_shown) on_shown(now);
  }

  void wait_for_first_word() {
    if (first_word_wait) g_source_remove(first_word_wait);
    first_word_wait = g_timeout_add(
        kFirstWordMs,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->first_word_wait = 0;
          // A bus set aside has given the item no chance yet: its own bound holds.
          if (!self->told && !(!self->item && ports::session_bus_set_aside())) self->tell(false);
          return G_SOURCE_REMOVE;
        },
        this);
    if (silent_bus_wait) return;
    silent_bus_wait = g_timeout_add(
        kSilentBusWordMs,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->silent_bus_wait = 0;
          if (!self->told && !self->item) self->tell(false);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void show_xembed(bool visible) {
    if (!xembed) {
      // An XEmbed tray is a thing of X11: on another display the icon could never dock, so the
      // first word need not wait for it.
      if (!visible || !on_x11_display()) {
        report_shown();
        return;
      }
      xembed = std::make_unique<XEmbedTrayIcon>(spec.icon, spec.tooltip, GTK_MENU(menu), on_icon,
                                                [this](bool) { report_shown(); });
    } else {
      xembed->set_visible(visible);
    }
    report_shown();
  }

  void item_hosted_changed(bool hosted) {
    item_hosted = hosted;
    // Until a watcher takes the item, the XEmbed icon stands in.
    show_xembed(!hosted);
    report_shown();
  }

  void request_bus() {
    bus_request = new BusRequest{this};
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &Impl::on_bus, bus_request);
  }

  // A bus set aside at start-up that answers later: the item starts then.
  void retry_when_bus_answers() {
    if (!ports::session_bus_set_aside()) return;
    ports::when_session_bus_answers([token = self_token] {
      auto* held = new std::shared_ptr<Impl*>(token);
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            Impl* self = **static_cast<std::shared_ptr<Impl*>*>(data);
            if (self && !self->item && !self->bus_request) self->request_bus();
            return G_SOURCE_REMOVE;
          },
          held, [](gpointer data) { delete static_cast<std::shared_ptr<Impl*>*>(data); });
    });
  }

  void wait_for_bus() {
    request_bus();
    bus_wait = g_timeout_add(
        kBusWaitMs,
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->bus_wait = 0;
          if (!self->item) self->show_xembed(true);
          return G_SOURCE_REMOVE;
        },
        this);
  }

  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<BusRequest*>(data);
    Impl* self = request->impl;
    delete request;
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!self) {
      if (bus) g_object_unref(bus);
      return;
    }
    self->bus_request = nullptr;
    if (self->bus_wait) {
      g_source_remove(self->bus_wait);
      self->bus_wait = 0;
    }
    if (!bus) {
      self->show_xembed(true);
      self->retry_when_bus_answers();
      return;
    }
    self->start_item(bus);
    g_object_unref(bus);
  }

  void start_item(GDBusConnection* bus) {
    StatusNotifierItem::Spec item_spec{
        spec.id,         spec.tooltip,           spec.icon, std::string(kIconName), spec.icon_dir.string(),
        Tray::kMenuPath, spec.menu_on_left_click};
    StatusNotifierItem::Callbacks callbacks{
        [this] { click(shell::TrayIconEvent::Button::kLeft); },
        [this] { click(shell::TrayIconEvent::Button::kMiddle); },
        [this](int x, int y) { popup_menu_at(x, y); },
        [this](bool hosted) { item_hosted_changed(hosted); },
    };
    if (!menu_server) export_menu();
    auto started = StatusNotifierItem::start(bus, std::move(item_spec), std::move(callbacks));
    if (!started) {
      show_xembed(true);
      return;
    }
    item = std::move(started).value();
    // A bus that answered only now: a watcher on it has its time for the first word from here.
    if (!told) wait_for_first_word();
    report_shown();
  }

  void build_menus(const std::vector<shell::TrayMenuItem>& items) {
    menu = gtk_menu_new();
    g_object_ref_sink(menu);
    menu_root = dbusmenu_menuitem_new();
    for (const auto& item : items) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
      connect_item(widget, "activate",
                   G_CALLBACK(+[](GtkMenuItem*, gpointer d) { run_item(static_cast<ItemData*>(d)); }), item.id,
                   &on_menu);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);

      DbusmenuMenuitem* exported = dbusmenu_menuitem_new();
      dbusmenu_menuitem_property_set(exported, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
      dbusmenu_menuitem_property_set_bool(exported, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
      connect_item(exported, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                   G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer d) { run_item(static_cast<ItemData*>(d)); }),
                   item.id, &on_menu);
      dbusmenu_menuitem_child_append(menu_root, exported);
      g_object_unref(exported);
    }
    gtk_widget_show_all(menu);
    export_menu();
  }

  // The exported menu takes the session bus when it is made: while the bus is set aside it waits
  // for the item to have the bus.
  void export_menu() {
    if (menu_server || ports::session_bus_set_aside()) return;
    menu_server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(menu_server, menu_root);
  }

  void click(shell::TrayIconEvent::Button button) {
    if (on_icon)
      on_icon(shell::TrayIconEvent{shell::TrayIconEvent::Kind::kClick, button, shell::TrayIconEvent::State::kUp});
  }

  // A host that draws no menu of its own asks for ours at a point of the screen.
  void popup_menu_at(int x, int y) {
    menu_at = GdkPoint{x, y};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(
        GTK_MENU(menu), nullptr, nullptr,
        [](GtkMenu*, gint* px, gint* py, gboolean* push_in, gpointer d) {
          const auto* at = static_cast<GdkPoint*>(d);
          *px = at->x;
          *py = at->y;
          *push_in = TRUE;
        },
        &menu_at, 0, gtk_get_current_event_time());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
};

Result<void> write_icon_png(const config::RgbaImage& icon, const fs::path& file) {
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != std::size_t(icon.width) * icon.height * 4) {
    return err(Error::other("icon has no pixels"));
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return err(Error::io(ec));
  ::chmod(file.parent_path().c_str(), 0700);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                               static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  GError* error = nullptr;
  gchar* png = nullptr;
  gsize size = 0;
  const bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!encoded) {
    std::string text = error ? error->message : "cannot encode the tray icon";
    g_clear_error(&error);
    return err(Error::other(std::move(text)));
  }
  // A tray host may read the file at any moment: it sees the old icon or the new one, whole.
  auto written = ports::replace_file(file, std::string_view(png, size));
  g_free(png);
  if (!written) return err(std::move(written).error());
  return {};
}

Result<std::unique_ptr<Tray>> Tray::create(Spec spec, std::function<void(std::string_view)> on_menu,
                                           std::function<void(const shell::TrayIconEvent&)> on_icon,
                                           std::function<void(bool)> on_shown) {
  if (auto written = write_icon_png(spec.icon, spec.icon_dir / (std::string(kIconName) + ".png")); !written) {
    return err(std::move(written).error());
  }

  std::unique_ptr<Tray> tray(new Tray());
  tray->impl_ = std::make_unique<Impl>();
  Impl& impl = *tray->impl_;
  impl.on_menu = std::move(on_menu);
  impl.on_icon = std::move(on_icon);
  impl.on_shown = std::move(on_shown);
  impl.build_menus(spec.items);
  impl.spec = std::move(spec);
  // Start-up never waits on the session bus: a bus that does not answer must not hold the window.
  impl.wait_for_bus();
  impl.wait_for_first_word();
  return tray;
}

Tray::~Tray() {
  if (!impl_) return;
  *impl_->self_token = nullptr;
  if (impl_->bus_request) impl_->bus_request->impl = nullptr;
  if (impl_->bus_wait) g_source_remove(impl_->bus_wait);
  if (impl_->first_word_wait) g_source_remove(impl_->first_word_wait);
  if (impl_->silent_bus_wait) g_source_remove(impl_->silent_bus_wait);
  impl_->stop_rehost_wait();
  impl_->on_shown = nullptr;
  impl_->item.reset();
  impl_->xembed.reset();
  if (impl_->menu_server) g_object_unref(impl_->menu_server);
  if (impl_->menu_root) g_object_unref(impl_->menu_root);
  if (impl_->menu) {
    gtk_widget_destroy(impl_->menu);
    g_object_unref(impl_->menu);
  }
}

}  // namespace pelmoran::host
