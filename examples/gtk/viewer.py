#!/usr/bin/env python3
"""Plays a GIF in a GTK 4 window through PyGObject and velmora-gtk's typelib.

    python3 examples/gtk/viewer.py FILE

Prints "MouseUp BUTTON SHIFT X Y" for every MouseUp event. Run from a build,
point GI_TYPELIB_PATH at build/widgets/gtk and LD_LIBRARY_PATH at the same.
"""
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Velmora", "1.0")
from gi.repository import GLib, Gtk, Velmora  # noqa: E402

gif = Velmora.KestrixWidget()
gif.load_file(sys.argv[1], False)  # raises GLib.Error when the load fails
gif.connect("mouse-up", lambda _, button, shift, x, y: print(f"MouseUp {button} {shift} {x:g} {y:g}", flush=True))

window = Gtk.Window(title=GLib.path_get_basename(sys.argv[1]), child=gif, resizable=False)
loop = GLib.MainLoop()
window.connect("close-request", lambda _: loop.quit())
window.present()
loop.run()
