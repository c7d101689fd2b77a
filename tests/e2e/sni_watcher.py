#!/usr/bin/python3
"""A StatusNotifierWatcher stand-in on the session bus, as a desktop's tray host runs one.

    sni_watcher.py [--no-host] [--replaceable] [--replace]

With --no-host it says that no host (panel) has registered with it, as a watcher left behind by a
panel that has gone does, until it gets SIGUSR1: then a host registers. With --replaceable another
watcher may take its name; with --replace it takes the name from such a one, with no moment
between the two when none holds it (a panel that restarts its watcher). A watcher whose name was
taken ends.

Prints "watcher up" once it holds its name, then one line per registration:
"registered <service> <sender>", and "host registered" when a host comes; runs until it is killed."""
import signal
import sys

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""

PATH = "/StatusNotifierWatcher"
IFACE = "org.kde.StatusNotifierWatcher"
items = []
host = {"registered": "--no-host" not in sys.argv[1:]}


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        items.append(service)
        print("registered", service, sender, flush=True)
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
    invocation.return_value(None)


def on_get(conn, sender, path, iface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", host["registered"])
    return GLib.Variant("i", 0)


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], on_call, on_get, None)

    def host_comes():
        host["registered"] = True
        bus.emit_signal(None, PATH, IFACE, "StatusNotifierHostRegistered", None)
        print("host registered", flush=True)
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, host_comes)
    flags = Gio.BusNameOwnerFlags.NONE
    if "--replaceable" in sys.argv[1:]:
        flags |= Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT
    if "--replace" in sys.argv[1:]:
        flags |= Gio.BusNameOwnerFlags.REPLACE
    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", flags,
                                   lambda *_: print("watcher up", flush=True), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
