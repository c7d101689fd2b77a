#!/usr/bin/python3
"""The user's systemd manager as a launch meets it on the session bus ($DBUS_SESSION_BUS_ADDRESS):
Subscribe, and StartTransientUnit answered by the word in the unit's name:
  "-done-"   the job is queued and ends "done"
  "-failed-" the job is queued and ends "failed"
  "-refuse-" the call is refused with an error
  "-silent-" the call is never answered
Prints "manager up" once it holds its name, appends "<unit> <mode> <pids>" to RECORD for each
StartTransientUnit before it answers, and runs until it is killed.
With CGROUPS (a folder of a cgroup v2 hierarchy) it also makes every other unit as the manager
does: a folder of the unit's name there holding the processes, and a job that ends "done".

usage: stand_in_user_manager.py RECORD [CGROUPS]"""
import os
import sys

from gi.repository import Gio, GLib

XML = """<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <method name="Subscribe"/>
    <method name="StartTransientUnit">
      <arg name="name" type="s" direction="in"/>
      <arg name="mode" type="s" direction="in"/>
      <arg name="properties" type="a(sv)" direction="in"/>
      <arg name="aux" type="a(sa(sv))" direction="in"/>
      <arg name="job" type="o" direction="out"/>
    </method>
    <signal name="JobRemoved">
      <arg type="u"/><arg type="o"/><arg type="s"/><arg type="s"/>
    </signal>
  </interface>
</node>"""

PATH = "/org/freedesktop/systemd1"
IFACE = "org.freedesktop.systemd1.Manager"
unanswered = []  # held so that a silent call is never answered
jobs = 0


def on_call(conn, sender, path, iface, method, params, invocation):
    global jobs
    if method == "Subscribe":
        invocation.return_value(None)
        return
    name, mode, properties, _aux = params.unpack()
    pids = next((value for key, value in properties if key == "PIDs"), [])
    with open(sys.argv[1], "a") as record:
        record.write(f"{name} {mode} {','.join(map(str, pids))}\n")
    if "-silent-" in name:
        unanswered.append(invocation)
        return
    if "-refuse-" in name:
        invocation.return_dbus_error("org.freedesktop.systemd1.UnitExists", f"Unit {name} already exists.")
        return
    jobs += 1
    job = f"{PATH}/job/{jobs}"
    invocation.return_value(GLib.Variant("(o)", (job,)))
    result = "done" if "-done-" in name else "failed"
    if len(sys.argv) > 2 and not any(word in name for word in ("-done-", "-failed-")):
        scope = os.path.join(sys.argv[2], name)
        os.mkdir(scope)
        for pid in pids:
            with open(os.path.join(scope, "cgroup.procs"), "w") as procs:
                procs.write(str(pid))
        result = "done"
    conn.emit_signal(None, path, IFACE, "JobRemoved", GLib.Variant("(uoss)", (jobs, job, name, result)))


def main():
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.systemd1", Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("manager up", flush=True), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
