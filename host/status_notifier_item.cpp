/*
 * Publishes a tray icon on the session bus as a StatusNotifierItem. `start` exports an object at
 * kObjectPath whose property reads and method calls go to Impl, owns a per-process well-known
 * name, watches kWatcherName and subscribes to the watcher's signals. Once the name is held and
 * the watcher is present, `try_register` hands the name to the watcher; on success `ask_for_host`
 * reads IsStatusNotifierHostRegistered, and the answer goes to `callbacks.hosted`, with `asking`
 * true until it arrives. Losing the name or the watcher clears `registered` and reports not hosted
 * at once.
 */
#include "host/status_notifier_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include "host/tray_icon_pixmap.h"

namespace pelmoran::host {
namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
// Shared by the register call and the host query: a watcher silent this long yields an error
// reply, which both handlers count as not hosted.
constexpr int kRegisterTimeoutMs = 5000;

// Only what is declared here is dispatched; Scroll is accepted but `on_method` does nothing with
// it beyond the empty reply.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// A new floating value on each call, owned by whichever variant or reply it is placed into.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

struct StatusNotifierItem::Impl {
  GDBusConnection* bus = nullptr;
  Spec spec;
  Callbacks callbacks;
  std::string bus_name;
  // Built once in `start` from spec.icon; each IconPixmap read hands GDBus an extra reference, and
  // the destructor drops the one held here.
  GVariant* pixmaps = nullptr;  // a(iiay), floating reference sunk
  // The three ids stay 0 when not set, which the destructor checks before releasing each one.
  guint object_id = 0;
  guint own_id = 0;
  guint watch_id = 0;
  bool name_owned = false;
  bool watcher_present = false;
  bool registered = false;  // the watcher has taken the item
  // Set false only by `tell_hosted`; set true again when a watcher appears and whenever
  // `ask_for_host` sends a query.
  bool asking = true;       // until the bus says whether a watcher is there, and it has answered
  guint host_signals = 0;
  // Passed to every asynchronous call, so that cancelling it in the destructor turns each pending
  // reply into a CANCELLED error.
  GCancellable* cancellable = nullptr;

  // An answer: nothing more is asked until a watcher or a host comes or goes.
  void tell_hosted(bool hosted) {
    asking = false;
    if (callbacks.hosted) callbacks.hosted(hosted);
  }

  // The watcher is told our well-known name once we hold it; a watcher that restarts forgets us
  // and is told again when it comes back. One that does not answer in time does not host us.
  void try_register() {
    // The name and the watcher arrive in either order and both callbacks call this, so whichever
    // comes second starts the registration.
    if (!name_owned || !watcher_present) return;
    g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs,
                           cancellable, &Impl::on_registered, this);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // On cancellation the Impl may already be freed, so this check must come before `data` is
    // touched.
    if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;  // `data` is gone
    }
    auto* self = static_cast<Impl*>(data);
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    // Any reply counts as taken; an error or timeout reports not hosted without asking about a
    // host.
    self->registered = reply != nullptr;
    if (self->registered)
      self->ask_for_host();
    else
      self->tell_hosted(false);
  }

  // A watcher only keeps the list: the icon is shown by a host that has registered with it (a
  // panel). A watcher left behind by a panel that is gone hosts nothing.
  void ask_for_host() {
    // Host signals that arrive before registration, or after it was lost, are ignored here.
    if (!registered) return;
    asking = true;
    g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, cancellable, &Impl::on_host_answer, this);
  }

  static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;  // `data` is gone
    }
    g_clear_error(&error);
    auto* self = static_cast<Impl*>(data);
    bool hosted = false;
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      // The variant may hold any type; anything but a boolean true counts as not hosted.
      hosted = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    // If the name or the watcher went away while the query was pending, not hosted was already
    // reported, so this late answer is dropped.
    if (self->registered) self->tell_hosted(hosted);
  }

  // A host coming or going, as the watcher announces it.
  static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                gpointer data) {
    // Every signal the watcher sends on its path leads to a fresh query, so unrelated signals only
    // repeat the question.
    static_cast<Impl*>(data)->ask_for_host();
  }

  // Returns a new floating value for each known name; nullptr for any other name becomes
  // UNKNOWN_PROPERTY in `on_get_property`.
  GVariant* property(const gchar* name) {
    const std::string p(name);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(spec.id.c_str());
    if (p == "Title") return g_variant_new_string(spec.title.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconThemePath") return g_variant_new_string(spec.icon_theme_path.c_str());
    if (p == "IconName") return g_variant_new_string(spec.icon_name.c_str());
    if (p == "IconPixmap") return g_variant_ref(pixmaps);
    if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
      return g_variant_new_string("");
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
    if (p == "ToolTip") {
      // Tooltip with no icon name, no pixmaps, the title as its heading and an empty body.
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), spec.title.c_str(), "");
    }
    if (p == "ItemIsMenu") return g_variant_new_boolean(spec.item_is_menu);
    if (p == "Menu") return g_variant_new_object_path(spec.menu_path.c_str());
    return nullptr;
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string m(method);
    // Answer first: a handler may run a nested loop (a menu) or end the program.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate") {
      if (self->callbacks.activate) self->callbacks.activate();
    } else if (m == "SecondaryActivate") {
      if (self->callbacks.secondary_activate) self->callbacks.secondary_activate();
    } else if (m == "ContextMenu") {
      // The introspection fixes the arguments as (ii), so this unpacks without a type check.
      gint32 x = 0, y = 0;
      g_variant_get(parameters, "(ii)", &x, &y);
      if (self->callbacks.context_menu) self->callbacks.context_menu(x, y);
    }
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer data) {
    GVariant* value = static_cast<Impl*>(data)->property(name);
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return value;
  }
};

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::start(GDBusConnection* bus, Spec spec,
                                                                      Callbacks callbacks) {
  // Impl must exist before anything is exported, since each handler receives `&impl` as its data.
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
  item->impl_ = std::make_unique<Impl>();
  Impl& impl = *item->impl_;
  // Held until the destructor, which also runs when a later step fails and returns early.
  impl.bus = G_DBUS_CONNECTION(g_object_ref(bus));
  impl.spec = std::move(spec);
  impl.callbacks = std::move(callbacks);
  // The pid keeps the names of items from different processes apart.
  impl.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  impl.cancellable = g_cancellable_new();

  const auto pixels = argb32_network_order(impl.spec.icon);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // With no pixels the array stays empty, so IconPixmap offers no image at all.
  if (!pixels.empty()) {
    // The bytes are copied into the variant, so `pixels` may end with this function.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.data(), pixels.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", gint32(impl.spec.icon.width), gint32(impl.spec.icon.height), bytes);
  }
  // The builder's result is floating; sinking it gives Impl the one reference the destructor
  // drops.
  impl.pixmaps = g_variant_ref_sink(g_variant_builder_end(&builder));

  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  // Returning here destroys `item`: its destructor releases the bus, the pixmaps and the
  // cancellable and skips the ids that are still 0.
  if (!node) {
    Error failure(error->message);
    g_error_free(error);
    return err(std::move(failure));
  }
  // No set_property handler: every property is read only.
  static const GDBusInterfaceVTable vtable{&Impl::on_method, &Impl::on_get_property, nullptr, {}};
  impl.object_id = g_dbus_connection_register_object(
      bus, kObjectPath, g_dbus_node_info_lookup_interface(node, kInterface), &vtable, &impl, nullptr, &error);
  g_dbus_node_info_unref(node);
  if (!impl.object_id) {
    Error failure(error->message);
    g_error_free(error);
    return err(std::move(failure));
  }

  // Acquiring the name may trigger registration; losing it resets `registered` and reports not
  // hosted.
  impl.own_id = g_bus_own_name_on_connection(
      bus, impl.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->name_owned = true;
        self->try_register();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->name_owned = false;
        self->registered = false;
        self->tell_hosted(false);
      },
      &impl, nullptr);
  impl.watch_id = g_bus_watch_name_on_connection(
      bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->watcher_present = true;
        // Set before registering, so `asking()` reports true for the whole time the answer is
        // pending.
        self->asking = true;
        self->try_register();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        self->watcher_present = false;
        self->registered = false;
        self->tell_hosted(false);
      },
      &impl, nullptr);
  // StatusNotifierHostRegistered, StatusNotifierHostUnregistered and a change of the property.
  impl.host_signals =
      g_dbus_connection_signal_subscribe(bus, kWatcherName, nullptr, nullptr, "/StatusNotifierWatcher", nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_watcher_signal, &impl, nullptr);
  // The name, the watcher and the replies all arrive later through the main loop, not during this
  // call.
  return item;
}

// False once there is no Impl; otherwise true until the bus has answered whether a host shows the
// icon.
bool StatusNotifierItem::asking() const { return impl_ && impl_->asking; }

StatusNotifierItem::~StatusNotifierItem() {
  if (!impl_) return;
  // Cancelling first makes pending replies end as CANCELLED, so their handlers return before
  // touching the Impl being freed.
  g_cancellable_cancel(impl_->cancellable);
  g_object_unref(impl_->cancellable);
  if (impl_->host_signals) g_dbus_connection_signal_unsubscribe(impl_->bus, impl_->host_signals);
  if (impl_->watch_id) g_bus_unwatch_name(impl_->watch_id);
  if (impl_->own_id) g_bus_unown_name(impl_->own_id);
  if (impl_->object_id) g_dbus_connection_unregister_object(impl_->bus, impl_->object_id);
  g_variant_unref(impl_->pixmaps);
  g_object_unref(impl_->bus);
}

}  // namespace pelmoran::host
