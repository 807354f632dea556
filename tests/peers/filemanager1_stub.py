#!/usr/bin/env python3
"""A stand-in desktop file manager on the session bus.

Owns org.freedesktop.FileManager1 and answers its ShowItems(as uris,
s startupId) call by appending each URI, as received, to the file named by
the first argument (one per line). Prints "ready" on standard output once the
name is owned; runs until its standard input closes (or has input).
"""

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.FileManager1"
OBJECT_PATH = "/org/freedesktop/FileManager1"


class FileManager1(dbus.service.Object):
    def __init__(self, bus, record_path):
        super().__init__(bus, OBJECT_PATH)
        self._record_path = record_path

    @dbus.service.method(BUS_NAME, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        with open(self._record_path, "a", encoding="utf-8") as record:
            for uri in uris:
                record.write(str(uri) + "\n")

    @dbus.service.method(BUS_NAME, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        self.ShowItems(uris, startup_id)


def main():
    if len(sys.argv) != 2:
        print("usage: filemanager1_stub.py RECORD_FILE", file=sys.stderr)
        return 2
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    # Kept referenced: dropping it would release the name.
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    service = FileManager1(bus, sys.argv[1])
    # The caller ends the stand-in by closing its standard input.
    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR,
                      lambda fd, condition: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    del service, name
    return 0


if __name__ == "__main__":
    sys.exit(main())
