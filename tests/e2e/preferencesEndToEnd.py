#!/usr/bin/env python3
"""End-to-end check of the preferences window: the real program under Xvfb, driven with xdotool.

A new user with a fresh home starts tavrin and answers the first start's folder question; in the
browser window Ctrl+, opens "Preferences" at its general pane. The user types 1 into the field of
pages loaded ahead and leaves it with Tab (the pane stores the smallest count, 2, instead), shows
the Category pane and adds a category with "+", then quits. The settings file holds
"preloadDataCount" 2 and "New Category #1"; after a restart the category pane lists the new one.
Every pane is screenshot. Widgets are found through the accessibility bus.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool, ImageMagick or the accessibility
tools). With CI=true a missing tool fails the run instead, since tools/install-deps.sh installs them.
"""

import os
import plistlib
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewerEndToEnd as viewer  # noqa: E402

# Each pane, with a control that shows once the pane is in the window (not a popup: on this platform
# a popup's accessible name is its current text).
PANES = [("General", "Pages loaded ahead"), ("View", "Pages to skip"), ("Browser", "Folders first"),
         ("Network", "Copy documents from slow network folders first"), ("Appearance", "Loupe width"),
         ("Input", "Hide the pointer after"), ("Category", "Add Category"),
         ("Movie", "Movie player:")]


def log(text):
    print(text, flush=True)


class preferencesSession(viewer.session):
    def __init__(self, work, tavrin):
        super().__init__(work, tavrin, True)
        self.home = os.path.join(work, "home")
        self.env["HOME"] = self.home
        os.makedirs(self.home, exist_ok=True)

    def windows(self):
        found = self.run("xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid))
        return found.stdout.split()

    def settings(self):
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "tavrin", "rupek.tavrin2.plist")
        if not os.path.exists(path):
            return {}
        with open(path, "rb") as source:
            return plistlib.load(source)

    def click_at(self, x, y):
        self.move_pointer(str(x), str(y))
        self.run("xdotool", "click", "1")


def start(run):
    log("start tavrin")
    run.launch([])


def browser_window(run, shelf, first_start):
    """The browser window of a start; the first start asks for a favourite folder before it."""
    if first_start:
        deadline = time.time() + 30
        while not run.windows():
            if time.time() > deadline:
                raise AssertionError("tavrin showed no window")
            time.sleep(0.2)
        chooser = run.windows()[-1]
        run.screenshot("folder-question")
        run.run("xdotool", "windowfocus", "--sync", chooser)
        run.run("xdotool", "type", "--delay", "20", shelf)
        run.run("xdotool", "key", "Return")
        # The question is two windows, untitled (they show the program's name), and the first look may
        # see only the first: the browser is the window titled by the folder it opens.
        name = os.path.basename(shelf)
        return only_window(run, lambda window: window != chooser
                           and run.run("xdotool", "getwindowname", window).stdout.strip() == name)
    return only_window(run, lambda window: True)


def only_window(run, wanted):
    """The program's one window once it has only one and that one is wanted, taken from the same look
    (a second look can come while a window is being mapped and find none)."""
    found = []

    def one():
        windows = run.windows()
        if len(windows) == 1 and wanted(windows[0]):
            found[:] = windows
            return True
        return False

    viewer.wait_for(one, "the browser window")
    return found[0]


def open_preferences(run, bus, browser):
    """Ctrl+, in the browser window; answers the preferences window's id and its accessible frame."""
    # Without a window manager the first key may reach the window before it takes the focus.
    for _ in range(4):
        run.run("xdotool", "windowfocus", "--sync", browser)
        run.run("xdotool", "key", "ctrl+comma")
        try:
            window = run.window_named("Preferences", timeout=10)
            break
        except AssertionError:
            continue
    else:
        raise AssertionError("Ctrl+, opened no Preferences window")
    frame = None
    deadline = time.time() + 30
    while frame is None and time.time() < deadline:
        frame = next((f for f in bus.frames() if f.get_name() == "Preferences"), None)
        time.sleep(0.2)
    if frame is None:
        raise AssertionError("the Preferences window is not on the accessibility bus")
    return window, frame


def node_named(bus, frame, name, timeout=20):
    """The first shown accessible named name in frame."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for node in bus.find(frame, lambda n: n.get_name() == name):
            left, top, width, height = bus.extents(node)
            if width > 0 and height > 0:
                return node
        time.sleep(0.2)
    raise AssertionError("nothing named %r in the preferences window" % name)


def click_node(run, bus, node):
    left, top, width, height = bus.extents(node)
    run.click_at(left + width // 2, top + height // 2)


def toolbar_item(bus, frame, name, timeout=20):
    """The toolbar's item named name."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for bar in bus.find(frame, lambda n: n.get_role_name() == "tool bar"):
            for node in bus.find(bar, lambda n: n.get_name() == name):
                if bus.extents(node)[2] > 0:
                    return node
        time.sleep(0.2)
    raise AssertionError("no toolbar item %r in the preferences window" % name)


def show_pane(run, bus, frame, name):
    """Clicks the pane's toolbar item and waits until the pane is in the window (it comes in just
    after the window's resize)."""
    click_node(run, bus, toolbar_item(bus, frame, name))
    node_named(bus, frame, dict(PANES)[name])


def main():
    args = viewer.script_arguments()
    verdict = viewer.tools_verdict(True)
    if verdict is not None:
        return verdict
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    run = preferencesSession(args.work, os.path.abspath(args.tavrin))
    shelf = os.path.join(run.home, "shelf")
    os.makedirs(shelf)
    bus = None
    try:
        run.start_x()
        bus = viewer.accessibility(run)
        if bus.atspi is None:
            raise AssertionError("Python's Atspi bindings are missing (python3-gi, gir1.2-atspi-2.0)")
        run.write_settings({"defaultWindow": 1})
        start(run)
        browser = browser_window(run, shelf, True)
        window, frame = open_preferences(run, bus, browser)
        run.screenshot("pane-General")
        # A settings window carries no menu bar.
        bars = bus.find(frame, lambda n: n.get_role_name() == "menu bar")
        if bars:
            raise AssertionError("the Preferences window has a menu bar")

        # The user types 1 into the preload field and leaves it with Tab.
        field = node_named(bus, frame, "Pages loaded ahead")
        click_node(run, bus, field)
        run.run("xdotool", "key", "ctrl+a")
        run.run("xdotool", "type", "--delay", "40", "1")
        run.run("xdotool", "key", "Tab")
        viewer.wait_for(lambda: run.settings().get("preloadDataCount") == 2,
                        "preloadDataCount 2 in the settings file (it reads %r)"
                        % run.settings().get("preloadDataCount"), timeout=20)

        for name, _ in PANES[1:]:
            show_pane(run, bus, frame, name)
            run.screenshot("pane-" + name)
        # The movie pane says where movies open, or that no player was found and what it looks for.
        show_pane(run, bus, frame, "Movie")
        comments = bus.find(frame, lambda n: n.get_role_name() == "label" and (
            n.get_name() == "Movies inside books open in this application."
            or n.get_name().startswith("No movie player was found.")))
        if not comments:
            raise AssertionError("the movie pane says nothing about its players")
        # The two trash questions say whose question each is.
        show_pane(run, bus, frame, "Browser")
        node_named(bus, frame, "Ask before the browser moves files to the trash")
        show_pane(run, bus, frame, "View")
        node_named(bus, frame, "Ask before the viewer moves a page's file to the trash")
        show_pane(run, bus, frame, "Category")
        click_node(run, bus, node_named(bus, frame, "Add Category"))
        run.run("xdotool", "key", "Return")
        run.screenshot("category-added")
        run.quit(window)
        # Committing the name left the view's editors alone: the toolkit complained about none.
        complaints = [line for line in run.output().splitlines()
                      if "closeEditor" in line or "commitData" in line]
        if complaints:
            raise AssertionError("adding a category wrote %r" % complaints)

        stored = run.settings()
        if stored.get("preloadDataCount") != 2:
            raise AssertionError("preloadDataCount is %r, not 2" % stored.get("preloadDataCount"))
        names = [entry.get("defaultCategoryName") for entry in stored.get("fileCategory", [])]
        if "New Category #1" not in names:
            raise AssertionError("the stored categories are %r" % names)

        # A restart lists the new category.
        start(run)
        browser = browser_window(run, shelf, False)
        window, frame = open_preferences(run, bus, browser)
        show_pane(run, bus, frame, "Category")
        node_named(bus, frame, "New Category #1")
        run.screenshot("category-after-restart")
        run.quit(window)
    except AssertionError as failure:
        run.screenshot("failure")
        log("FAILED: %s" % failure)
        return 1
    finally:
        if bus:
            bus.stop()
        run.stop()
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
