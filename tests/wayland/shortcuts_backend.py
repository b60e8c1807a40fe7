#!/usr/bin/env python3
"""A GlobalShortcuts backend for xdg-desktop-portal, for tests on a private session bus.

No desktop that runs headless here delivers global keys to the portal, so this backend stands in for
the desktop's part: the real xdg-desktop-portal frontend talks to it exactly as to KDE's or GNOME's.
It binds what it is asked to bind, records the bindings in a file, and emits Activated for a shortcut
when the file named by --trigger appears (the test's stand-in for the user pressing the key).

    shortcuts_backend.py --bus-name NAME --log FILE --trigger FILE
"""
import argparse
import os
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

SESSION_XML = """
<node>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

PATH = "/org/freedesktop/portal/desktop"


class Backend:
    def __init__(self, conn, log, trigger):
        self.conn = conn
        self.log = log
        self.trigger = trigger
        self.sessions = {}  # session path -> (registration id, [shortcut ids])
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]

    def note(self, line):
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def method(self, conn, sender, path, iface, name, params, invocation):
        args = params.unpack()
        if name == "CreateSession":
            session = args[1]
            reg = conn.register_object(session, self.session_info, self.session_method, None, None)
            self.sessions[session] = (reg, [])
            self.note("session " + session)
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
        elif name == "BindShortcuts":
            session, shortcuts = args[1], args[2]
            if session not in self.sessions:
                invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
                return
            ids = [s[0] for s in shortcuts]
            self.sessions[session] = (self.sessions[session][0], ids)
            out = []
            for sid, props in shortcuts:
                trigger = props.get("preferred_trigger", "")
                self.note("bind %s %s trigger=%s" % (session, sid, trigger))
                out.append((sid, {"description": GLib.Variant("s", props.get("description", "")),
                                  "trigger_description": GLib.Variant("s", trigger)}))
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", out)})))
        elif name == "ListShortcuts":
            session = args[1]
            out = [(sid, {}) for sid in self.sessions.get(session, (0, []))[1]]
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", out)})))

    def session_method(self, conn, sender, path, iface, name, params, invocation):
        if name == "Close":
            entry = self.sessions.pop(path, None)
            if entry:
                conn.unregister_object(entry[0])
            self.note("close " + path)
        invocation.return_value(None)

    def get_property(self, conn, sender, path, iface, name):
        return GLib.Variant("u", 1)

    def poll(self):
        if os.path.exists(self.trigger):
            os.unlink(self.trigger)
            for session, (_, ids) in list(self.sessions.items()):
                for sid in ids:
                    self.note("activate %s %s" % (session, sid))
                    now = GLib.get_monotonic_time() // 1000
                    for sig in ("Activated", "Deactivated"):
                        self.conn.emit_signal(None, PATH, "org.freedesktop.impl.portal.GlobalShortcuts", sig,
                                              GLib.Variant("(osta{sv})", (session, sid, now, {})))
        return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bus-name", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--trigger", required=True)
    a = ap.parse_args()
    loop = GLib.MainLoop()
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    backend = Backend(conn, a.log, a.trigger)
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object(PATH, info, backend.method, backend.get_property, None)

    def acquired(*_):
        backend.note("ready")

    def lost(*_):
        sys.stderr.write("shortcuts_backend: could not own %s\n" % a.bus_name)
        loop.quit()

    Gio.bus_own_name_on_connection(conn, a.bus_name, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    GLib.timeout_add(50, backend.poll)
    # Never outlive the test: the bus going away ends the session anyway, this is a backstop.
    GLib.timeout_add_seconds(600, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
