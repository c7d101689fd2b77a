#!/usr/bin/python3
"""A desktop's backdrop: a window of the desktop type over the whole screen in one colour (the
argument, e.g. #3a6ea5), below every other window, for checks of what shows around a window.
Prints "up" once it is on the screen."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

window = Gtk.Window(title="backdrop")
window.set_type_hint(Gdk.WindowTypeHint.DESKTOP)
window.set_decorated(False)
window.set_keep_below(True)
window.set_accept_focus(False)
screen = window.get_screen()
window.move(0, 0)
window.set_default_size(screen.get_width(), screen.get_height())
css = Gtk.CssProvider()
css.load_from_data(("window { background-color: %s; }" % sys.argv[1]).encode())
window.get_style_context().add_provider(css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
window.connect("map-event", lambda *_: print("up", flush=True) or False)
window.show_all()
Gtk.main()
