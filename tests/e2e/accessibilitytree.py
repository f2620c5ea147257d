#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Reads the running program's accessibility tree over a real AT-SPI bus,
as a screen reader does: a private session bus (at-spi2-core's bus
launcher and registry start on it by D-Bus activation), the program with
Qt's AT-SPI bridge switched on, and pyatspi for the reading.

Checks: the sixteen fields and the buffer are named text objects and no two
fields share a name; the eight picture places are buttons with a press
action; the six remove buttons are named; the credit label is named; F2 and
a file, Ctrl+3 and Alt+3 leave the focus on that picture, whose description
says what it shows (with the events a reader hears); and pressing the
portrait's action opens the picture dialog.

Usage: accessibilitytree.py PROGRAM (it starts its own session bus)."""
import os
import subprocess
import sys
import time


def main_outside(program):
    # A bus of our own, whatever the caller's environment has.
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env["BRENNIX_ATSPI_INSIDE"] = "1"
    return subprocess.call(["dbus-run-session", "--", sys.executable, __file__, program], env=env)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def bmp_file(path):
    """Writes a 2 x 2 blue 24-bit bitmap to `path`."""
    import struct
    rows = (b"\xff\x00\x00" * 2 + b"\x00\x00") * 2
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)


def keys_and_focus(app, nodes, walk, dialogs):
    """A picture's own key leaves the focus on the picture, whose
    description then says what it shows, and the reader is told so by
    events; the picture dialog says which picture it is for."""
    import tempfile
    import pyatspi
    from gi.repository import GLib

    heard = []

    def listen(event):
        try:
            heard.append((event.type, event.source.name))
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(
        listen, "object:state-changed:focused", "object:property-change:accessible-description")

    def pump(seconds):
        end = time.time() + seconds
        while time.time() < end:
            while GLib.MainContext.default().iteration(False):
                pass
            time.sleep(0.05)

    def key(k):
        subprocess.run(["xdotool", "key", k], check=True)

    def focused():
        return [n for n in walk(app) if n.getState().contains(pyatspi.STATE_FOCUSED)
                and n.getRole() == pyatspi.ROLE_PUSH_BUTTON]

    def wait_for(what, check, seconds=15):
        end = time.time() + seconds
        while time.time() < end:
            pump(0.2)
            result = check()
            if result:
                return result
        fail(what)

    folder = tempfile.mkdtemp()
    picture = os.path.join(folder, "hero face.bmp")
    bmp_file(picture)

    key("F2")
    dialog = wait_for("F2 opened no dialog", dialogs)[0]
    if dialog.description != "Портрет":
        fail("the picture dialog's description is %r, not the picture's name" % dialog.description)
    time.sleep(0.5)
    subprocess.run(["xdotool", "type", "--delay", "20", picture], check=True)
    key("Return")
    wait_for("the dialog did not close", lambda: not dialogs())

    def focus_on(name, words):
        def check():
            f = focused()
            return f and f[0].name == name and words in f[0].description
        wait_for("the focus is not on %r saying %r: %r" %
                 (name, words, [(n.name, n.description) for n in focused()]), check)

    focus_on("Портрет", "Файл hero face.bmp.")
    key("ctrl+3")
    focus_on("Предмет 3", "Предмет убран.")
    key("alt+3")
    wait_for("Alt+3 opened no dialog", dialogs)
    if dialogs()[0].description != "Предмет 3":
        fail("the picture dialog's description is %r, not the item's" % dialogs()[0].description)
    time.sleep(0.5)
    key("Escape")
    wait_for("the dialog did not close", lambda: not dialogs())
    focus_on("Предмет 3", "Встроенная картинка.")
    pump(0.5)
    for event in ("object:state-changed:focused", "object:property-change:accessible-description"):
        for name in ("Портрет", "Предмет 3"):
            if (event, name) not in heard:
                fail("no %s event for %r: %r" % (event, name, heard))


def main_inside(program):
    import pyatspi

    env = dict(os.environ)
    env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", LANG="ru_RU.UTF-8")
    # A window manager gives the focus back to the window when a dialog
    # closes, as on every desktop; a bare X server leaves it nowhere.
    manager = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    proc = subprocess.Popen([program], env=env)
    try:
        app = None
        deadline = time.time() + 30
        while app is None and time.time() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                if a is not None and a.name == "Brennix" and a.childCount > 0:
                    app = a
            if app is None:
                time.sleep(0.2)
        if app is None:
            fail("the program did not appear on the accessibility bus")

        def walk(node):
            yield node
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    yield from walk(child)

        def actions(node):
            try:
                a = node.queryAction()
            except NotImplementedError:
                return []
            return [a.getName(i) for i in range(a.nActions)]

        nodes = list(walk(app))
        for n in nodes:
            print("%s | %s | %s | %s" % (n.getRoleName(), n.name, n.description, actions(n)))

        texts = [n for n in nodes if n.getRole() == pyatspi.ROLE_TEXT]
        if len(texts) != 17:
            fail("expected 16 fields and the buffer, found %d text objects" % len(texts))
        names = [t.name for t in texts]
        if any(not name for name in names):
            fail("a text object has no name: %r" % names)
        if len(set(names)) != len(names):
            fail("two text objects share a name: %r" % names)
        for expected in ("Золото", "Урон", "Имя героя", "Бонус силы", "Буфер записи"):
            if expected not in names:
                fail("no text object named %r" % expected)

        buttons = {n.name: n for n in nodes if n.getRole() == pyatspi.ROLE_PUSH_BUTTON}
        places = ["Портрет", "Эмблема"] + ["Предмет %d" % k for k in range(1, 7)]
        for name in places:
            if name not in buttons:
                fail("no picture place named %r" % name)
            if "Press" not in actions(buttons[name]):
                fail("%r has no press action" % name)
        for k in range(1, 7):
            name = "Убрать предмет %d" % k
            if name not in buttons or "Press" not in actions(buttons[name]):
                fail("no pressable remove button %r" % name)
        if not any(n.getRole() == pyatspi.ROLE_LABEL and n.name == "By Quorvan" for n in nodes):
            fail("the credit label is not named")
        unnamed = [n.getRoleName() for n in nodes
                   if n.getRole() in (pyatspi.ROLE_IMAGE, pyatspi.ROLE_LABEL, pyatspi.ROLE_PUSH_BUTTON)
                   and not n.name]
        if unnamed:
            fail("unnamed pictures, labels or buttons: %r" % unnamed)

        def dialogs():
            return [app.getChildAtIndex(i) for i in range(app.childCount)
                    if app.getChildAtIndex(i) is not None
                    and app.getChildAtIndex(i).getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILE_CHOOSER)]

        if dialogs():
            fail("a dialog is open before the press")
        keys_and_focus(app, nodes, walk, dialogs)
        portrait = buttons["Портрет"]
        action = portrait.queryAction()
        action.doAction(actions(portrait).index("Press"))
        deadline = time.time() + 15
        while not dialogs() and time.time() < deadline:
            time.sleep(0.2)
        if not dialogs():
            fail("pressing the portrait opened no dialog")
        print("PASS")
        return 0
    finally:
        proc.kill()
        proc.wait()
        manager.terminate()
        manager.wait()


if __name__ == "__main__":
    if os.environ.get("BRENNIX_ATSPI_INSIDE") == "1":
        sys.exit(main_inside(sys.argv[1]))
    sys.exit(main_outside(sys.argv[1]))
