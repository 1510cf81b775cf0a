#!/usr/bin/python3
"""A desktop notification service of the test's own, for a private session bus: it owns
org.freedesktop.Notifications and writes each notification it is sent to a file as one JSON line
(app name, summary, body, time-out, the number it replaces, the urgency hint or -1), then answers with its number as the service would."""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, output):
        super().__init__(bus, PATH)
        self.output = output
        self.count = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        self.count += 1
        with open(self.output, "a", encoding="utf-8") as file:
            file.write(json.dumps({"app": str(app_name), "summary": str(summary), "body": str(body),
                                   "expire": int(expire_timeout), "replaces": int(replaces_id),
                                   "urgency": int(hints["urgency"]) if "urgency" in hints else -1})
                       + "\n")
        return dbus.UInt32(self.count)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["test-notifications", "test", "1", "1.2"]


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Notifications(bus, sys.argv[1])
    # Owned only once the object is exported, so that a client that sees the name can call it.
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    GLib.MainLoop().run()
    del service, name


if __name__ == "__main__":
    main()
