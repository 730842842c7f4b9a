#!/usr/bin/env python3
"""End-to-end check of the viewer window's title, status texts and placement: the real program under
Xvfb, driven with xdotool and read through the accessibility bus.

- A 12-page book.cbz opens in a window titled "book.cbz"; View > Hide Toolbar adds the page
  numbers, "book.cbz (1 : 12)", and Right turns them to "(2 : 12)".
- A broken b.rar says "b.rar: Loading failed" in the address box and the intro panel says
  Failed to load file "b.rar".
- An empty viewer's intro panel lists two books read to page 3; the one whose file was deleted leaves
  the list on a double-click and opens nothing; the other reopens on page 3.
- A viewer moved to (300, 200) and closed with Ctrl+W stores "viewerLastOrigin" "{300, 200}" and
  its screen's frame; the next viewer opens there (with no window manager the client's position
  holds).
- A right-to-left rtl.cbz with "shortcutSwappingInRtl" on: the toolbar's page pair is labelled
  "Next/Prev", Ctrl+Left skips forward three pages (page colour), View > Right to Left carries its
  check mark, Up shows the thumbnail bar (a band of the window changes) and Down hides it again.

It reuses viewerEndToEnd.py's session and accessibility reader. Exit codes: 0 passed, 1 failed, 77
skipped (tools missing; a failure under CI=true).
"""

import os
import plistlib
import shutil
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewerEndToEnd as viewer  # noqa: E402


def window_name(run, window):
    return run.run("xdotool", "getwindowname", window).stdout.strip()


def wait_for_name(run, window, expected, timeout=20):
    deadline = time.time() + timeout
    name = None
    while time.time() < deadline:
        name = window_name(run, window)
        if name == expected:
            return
        time.sleep(0.2)
    raise AssertionError("window title %r, expected %r" % (name, expected))


def settings(run):
    path = os.path.join(run.env["XDG_CONFIG_HOME"], "tavrin", "rupek.tavrin2.plist")
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as source:
        return plistlib.load(source)


def make_book(root):
    book = os.path.join(root, "book.cbz")
    with zipfile.ZipFile(book, "w") as archive:
        for number in range(1, 13):
            archive.writestr("p%02d.png" % number,
                             viewer.png_bytes(300, 400, viewer.NAV_COLOURS[number % 9], number))
    broken = os.path.join(root, "b.rar")
    with open(broken, "wb") as out:
        out.write(b"Rar!\x1a\x07\x00" + os.urandom(4096))
    return book, broken


def check_titles(run, bus, book):
    run.write_settings({"restoreHistory": 0, "isSpread": False, "isRTL": False, "displayTitleBar": True})
    run.open(book)
    window = run.window_named("book.cbz")
    field = bus.address_field("book.cbz")
    bus.wait_for_text(field, "book.cbz  1  12")
    bus.click(run, window, "View")
    bus.click(run, window, "Hide Toolbar")
    wait_for_name(run, window, "book.cbz (1 : 12)")
    run.key_until(window, "Right", lambda timeout: wait_for_name(run, window, "book.cbz (2 : 12)", timeout))
    # The toolbar comes back for the next checks.
    bus.click(run, window, "View")
    bus.click(run, window, "Show Toolbar")
    wait_for_name(run, window, "book.cbz")
    run.quit(window)


def check_broken_book(run, bus, broken):
    run.open(broken)
    window = run.any_window()
    deadline = time.time() + 60
    address = intro = None
    while time.time() < deadline:
        fields = bus.find_in_frames(lambda n: n.get_role_name() == "text")
        texts = [bus.text(n) for n in fields]
        labels = [n.get_name() or "" for n in bus.find_in_frames(lambda n: n.get_role_name() == "label")]
        address = next((t for t in texts if "Loading failed" in t), None)
        intro = next((t for t in labels if t.startswith('Failed to load file "b.rar"')), None)
        if address and intro:
            break
        time.sleep(0.3)
    if address != "b.rar: Loading failed":
        raise AssertionError("address box reads %r" % address)
    if not intro:
        raise AssertionError("the intro panel names no failed file")
    run.quit(window)


def check_placement(run, book):
    run.open(book)
    window = run.window_named("book.cbz")
    run.run("xdotool", "windowmove", "--sync", window, "300", "200")
    deadline = time.time() + 10
    while run.geometry(window)[:2] != (300, 200):
        if time.time() > deadline:
            raise AssertionError("the window did not move: %r" % (run.geometry(window),))
        time.sleep(0.2)
    # Closing the last window quits ("quitWhenAllWindowsClosed"), writing the settings.
    run.key(window, "ctrl+w")
    try:
        code = run.program.wait(timeout=30)
    except Exception:
        raise AssertionError("tavrin did not quit after its last window closed")
    run.program = None
    if code != 0:
        raise AssertionError("tavrin quit with status %d:\n%s" % (code, run.output()))
    stored = settings(run)
    if stored.get("viewerLastOrigin") != "{300, 200}":
        raise AssertionError("viewerLastOrigin is %r" % stored.get("viewerLastOrigin"))
    if stored.get("viewerLastScreenFrame") != "{{0, 0}, {1280, 1024}}":
        raise AssertionError("viewerLastScreenFrame is %r" % stored.get("viewerLastScreenFrame"))
    run.open(book)
    window = run.window_named("book.cbz")
    deadline = time.time() + 10
    while run.geometry(window)[:2] != (300, 200):
        if time.time() > deadline:
            raise AssertionError("the next viewer stands at %r" % (run.geometry(window)[:2],))
        time.sleep(0.2)
    run.quit(window)


def menu_item_checked(bus, item_name):
    """Whether the shown menu item named item_name carries its check mark; None when none is shown."""
    for frame in bus.frames():
        for item in bus.find(frame, lambda n: n.get_role_name() in ("menu item", "check menu item")
                             and n.get_name() == item_name):
            states = item.get_state_set()
            return states.contains(bus.atspi.StateType.CHECKED)
    return None


def band_pixels(run, window, label, fraction):
    left, top, width, height = run.geometry(window)
    return viewer.row_pixels(run, run.screenshot(label), left + 10, top + int(height * fraction), width - 20)


def check_menus_follow_the_direction(run, bus, root):
    """A right-to-left book with "shortcutSwappingInRtl" on: the toolbar's pair reads "Next/Prev",
    Ctrl+Left skips forward, View > Right to Left is checked, Up shows the thumbnail bar and Down hides it."""
    run.write_settings({"restoreHistory": 0, "isSpread": False, "isRTL": True, "defaultPageOrder": 2,
                        "shortcutSwappingInRtl": 1, "viewerSkipPageNumber": 3, "hasProgressBar": True,
                        "thumbnailsStyle": 0, "transitionEffect": 0, "scalingOption": 0})
    book = os.path.join(root, "rtl.cbz")
    with zipfile.ZipFile(book, "w") as archive:
        for number in range(1, 13):
            archive.writestr("p%02d.png" % number,
                             viewer.png_bytes(300, 400, viewer.NAV_COLOURS[number % 9], number))
    colours = [viewer.NAV_COLOURS[number % 9] for number in range(1, 13)]
    run.open(book)
    window = run.window_named("rtl.cbz")
    bus.wait_for(lambda: bus.find_in_frames(lambda n: n.get_role_name() == "label" and n.get_name() == "Next/Prev"),
                 'toolbar pair labelled "Next/Prev"')
    run.expect_page(window, 1, "rtl-first", colours)
    # In right-to-left reading the left key goes forward: three pages on.
    run.key_until_page(window, "ctrl+Left", 4, "rtl-skip", colours)
    bus.click(run, window, "View")
    deadline = time.time() + 10
    checked = None
    while time.time() < deadline and checked is None:
        checked = menu_item_checked(bus, "Right to Left")
        time.sleep(0.2)
    run.key(window, "Escape")
    if checked is not True:
        raise AssertionError("View > Right to Left shows no check mark (%r)" % checked)
    before = band_pixels(run, window, "thumbs-before", 0.85)
    def band_changed(timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if band_pixels(run, window, "thumbs-shown", 0.85) != before:
                return
            time.sleep(0.3)
        raise AssertionError("Up did not show the thumbnail bar")
    run.key_until(window, "Up", band_changed)
    def band_back(timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if band_pixels(run, window, "thumbs-hidden", 0.85) == before:
                return
            time.sleep(0.3)
        raise AssertionError("Down did not hide the thumbnail bar")
    run.key_until(window, "Down", band_back)
    run.quit(window)


# ---- The intro panel of an empty viewer (the last books read, reopened with a double-click) ----

def make_intro_books(root):
    books = []
    for name in ("first.cbz", "second.cbz"):
        path = os.path.join(root, name)
        with zipfile.ZipFile(path, "w") as archive:
            for number in range(1, 6):
                archive.writestr("p%02d.png" % number,
                                 viewer.png_bytes(300, 400, viewer.NAV_COLOURS[number - 1], number))
        books.append(path)
    return books


def intro_rows(bus):
    """The names in the intro panel's list of last books."""
    return [n.get_name() or "" for n in bus.find_in_frames(lambda n: n.get_role_name() == "table cell")]


def double_click_row(run, bus, name):
    cells = [n for n in bus.find_in_frames(lambda n: n.get_role_name() == "table cell" and n.get_name() == name)]
    if not cells:
        raise AssertionError("no row %r in the intro panel" % name)
    left, top, width, height = bus.extents(cells[0])
    run.move_pointer(str(left + width // 2), str(top + height // 2))
    run.run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")


def check_intro_panel(run, bus, root):
    first, second = make_intro_books(root)
    # Left to right whatever an earlier check chose.
    run.write_settings({"restoreHistory": 0, "isSpread": False, "isRTL": False, "defaultPageOrder": 0,
                        "shortcutSwappingInRtl": 0, "viewerLoopEvent": 0, "transitionEffect": 0})
    for book in (first, second):
        run.open(book)
        window = run.window_named(os.path.basename(book))
        run.key_until_page(window, "Right", 2, "intro-read-2", viewer.NAV_COLOURS)
        run.key(window, "Right")
        run.expect_page(window, 3, "intro-read-3", viewer.NAV_COLOURS)
        run.quit(window)
    # An empty viewer at start (the default window a viewer), restoring the page read last.
    run.write_settings({"restoreHistory": 1, "defaultWindow": 0})
    run.launch([])
    window = run.window_named("New Viewer")
    bus.wait_for(lambda: {"first.cbz", "second.cbz"} <= set(intro_rows(bus)), "rows naming both books")
    labels = [n.get_name() or "" for n in bus.find_in_frames(lambda n: n.get_role_name() == "label")]
    if "Last open files..." not in labels:
        raise AssertionError("the intro panel has no heading: %r" % labels)
    # A deleted book leaves the list on a double-click and opens nothing.
    os.remove(first)
    double_click_row(run, bus, "first.cbz")
    bus.wait_for(lambda: "first.cbz" not in intro_rows(bus), "removal of the deleted book's row")
    time.sleep(1)
    shown = run.run("xdotool", "search", "--onlyvisible", "--pid", str(run.program.pid)).stdout.split()
    if len(shown) != 1 or window_name(run, window) != "New Viewer":
        raise AssertionError("a deleted book opened something: %r" % shown)
    # The other reopens at its last page in this viewer.
    double_click_row(run, bus, "second.cbz")
    wait_for_name(run, window, "second.cbz")
    run.expect_page(window, 3, "intro-reopened", viewer.NAV_COLOURS)
    run.quit(window)
    run.remove_settings("defaultWindow")


def main():
    args = viewer.script_arguments()
    verdict = viewer.tools_verdict(True)
    if verdict is not None:
        return verdict
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    root = os.path.join(args.work, "books")
    os.makedirs(root)
    book, broken = make_book(root)
    run = viewer.session(args.work, os.path.abspath(args.tavrin), True)
    bus = None
    try:
        run.start_x()
        run.write_settings({"hasProgressBar": False})
        bus = viewer.accessibility(run)
        if bus.atspi is None:
            raise AssertionError("Python's Atspi bindings are missing (python3-gi, gir1.2-atspi-2.0)")
        for check in (lambda: check_titles(run, bus, book), lambda: check_broken_book(run, bus, broken),
                      lambda: check_placement(run, book),
                      lambda: check_menus_follow_the_direction(run, bus, root),
                      lambda: check_intro_panel(run, bus, root)):
            check()
    except AssertionError as failure:
        run.screenshot("failure")
        viewer.log("FAILED: %s" % failure)
        return 1
    finally:
        if bus:
            bus.stop()
        run.stop()
    viewer.log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
