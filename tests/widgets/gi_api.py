"""velmora-gtk's typelib from Python: members, properties and errors as
PyGObject presents them. Prints one line per check for the test to compare."""
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Velmora", "1.0")
from gi.repository import GLib, Gtk, Velmora  # noqa: E402,F401

with open(sys.argv[1], "rb") as gif:
    data = gif.read()
widget = Velmora.KestrixWidget()
widget.set_honour_loop_count(True)
widget.set_browser_timing(True)
print("load", widget.load_data(data, True))
result, reason = widget.get_last_load()
print("result", result == Velmora.LoadResult.FRAMES, repr(reason))
print("frames", widget.get_frame_count(), widget.props.frame_count, widget.get_current_frame_number())
print("loops", widget.get_loop_count(), widget.get_browser_timing(), widget.get_honour_loop_count())
print("frame 2", widget.get_frame(2))
try:
    widget.set_speed(0)
except GLib.Error as error:
    print("speed refused", error.code)
widget.next_frame()
print("stepped", widget.props.current_frame_number)
widget.load_file("/nonexistent/file.gif", False)
result, reason = widget.get_last_load()
print("missing", result == Velmora.LoadResult.NOT_FOUND, widget.props.frame_count)
