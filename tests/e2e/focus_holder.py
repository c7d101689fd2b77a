#!/usr/bin/python3
"""The program that holds the player's focus while the launcher runs beside it: a maximised GTK
window, as a game or a chat would be, on whatever display GTK picks from the environment.

Appends to the file named by its argument one line per event, flushed at once:
"up <GdkDisplay type>" once it is shown, "focus in" / "focus out", "key <name>" for each key
press, and "press <x> <y>" for each button press and "motion <x> <y>" each time the pointer moves
over it, at the point the display reports (on X, the screen's pixels)."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

log = open(sys.argv[1], "a", buffering=1)


def note(line):
    log.write(line + "\n")


window = Gtk.Window(title="focus-holder")
window.set_default_size(1200, 800)
window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.KEY_PRESS_MASK | Gdk.EventMask.POINTER_MOTION_MASK)
window.connect("key-press-event", lambda _w, e: note("key " + (Gdk.keyval_name(e.keyval) or "?")) or True)
window.connect("button-press-event", lambda _w, e: note("press %d %d" % (round(e.x_root), round(e.y_root))) or True)
window.connect("motion-notify-event", lambda _w, e: note("motion %d %d" % (round(e.x_root), round(e.y_root))) or False)
window.connect("focus-in-event", lambda *_: note("focus in") or False)
window.connect("focus-out-event", lambda *_: note("focus out") or False)
window.connect("destroy", Gtk.main_quit)
window.maximize()
window.show_all()
note("up " + type(window.get_display()).__name__)
Gtk.main()
