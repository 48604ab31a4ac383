#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A desktop's global shortcuts backend for the portal test: implements
org.freedesktop.impl.portal.GlobalShortcuts (CreateSession, BindShortcuts, ListShortcuts, and
the Session objects) for the real xdg-desktop-portal frontend. Every shortcut is bound to its
preferred trigger, described as "<trigger> (test desktop)". The test tells it to press a
shortcut through org.tobermix.ShortcutsTest.Press(id), which sends Activated and Deactivated
for the session that bound it. What the program asked for is written to LOG, a line per
shortcut: "bound ID DESCRIPTION|PREFERRED_TRIGGER".

Usage: shortcuts_backend.py BUS_NAME LOG"""
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"
OBJECT = "/org/freedesktop/portal/desktop"


class Session(dbus.service.Object):
    def __init__(self, bus, path, backend):
        super().__init__(bus, path)
        self.path = path
        self.backend = backend
        self.shortcuts = []

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.backend.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass


class Backend(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, OBJECT)
        self.bus = bus
        self.log = log
        self.sessions = {}

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.sessions[str(session_handle)] = Session(self.bus, session_handle, self)
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    def described(self, shortcuts):
        result = []
        for shortcut_id, properties in shortcuts:
            trigger = str(properties.get("preferred_trigger", ""))
            result.append(dbus.Struct((shortcut_id, dbus.Dictionary({
                "description": properties.get("description", ""),
                "trigger_description": dbus.String(trigger + " (test desktop)"),
            }, signature="sv")), signature="sa{sv}"))
        return dbus.Array(result, signature="(sa{sv})")

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        session = self.sessions.get(str(session_handle))
        if session is None:
            return dbus.UInt32(2), dbus.Dictionary({}, signature="sv")
        session.shortcuts = self.described(shortcuts)
        with open(self.log, "a") as log:
            for shortcut_id, properties in shortcuts:
                log.write("bound %s %s|%s\n" % (shortcut_id, properties.get("description", ""),
                                                properties.get("preferred_trigger", "")))
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": session.shortcuts}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        session = self.sessions.get(str(session_handle))
        shortcuts = session.shortcuts if session else dbus.Array([], signature="(sa{sv})")
        return dbus.UInt32(0), dbus.Dictionary({"shortcuts": shortcuts}, signature="sv")

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    @dbus.service.method("org.tobermix.ShortcutsTest", in_signature="s", out_signature="u")
    def Press(self, shortcut_id):
        pressed = 0
        for path, session in self.sessions.items():
            if any(str(s[0]) == shortcut_id for s in session.shortcuts):
                stamp = dbus.UInt64(int(time.monotonic() * 1000))
                empty = dbus.Dictionary({}, signature="sv")
                self.Activated(dbus.ObjectPath(path), shortcut_id, stamp, empty)
                self.Deactivated(dbus.ObjectPath(path), shortcut_id, stamp, empty)
                pressed += 1
        return dbus.UInt32(pressed)


def main():
    name, log = sys.argv[1], sys.argv[2]
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, log)
    keep = dbus.service.BusName(name, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del keep, backend


if __name__ == "__main__":
    main()
