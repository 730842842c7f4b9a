#!/usr/bin/env python3
"""End-to-end check of the shell's shared windows: the real program under Xvfb, driven with xdotool.

A new user with a fresh home starts tavrin and cancels the first start's folder question: the browser
still lists the home folder. Started again as new, the user answers the first start's folder question and, in the
browser window, opens Window > Window Opacity and moves its slider to 50%: the window's
_NET_WM_WINDOW_OPACITY (read with xprop) is then about 0x7fffffff and the menu's field shows
"Opacity :50%" (screenshot). Help > About Tavrin shows "Version 2.0"; a click on the browser hides
the about panel. Widgets are found through the accessibility bus. A second start with --open-in-viewer
opens a 20-page book in the running instance, and the launcher-entry updates on the bus (dbus-monitor) show
its page; a text file alone is refused with "Error: can't found files"; --toggle-page-information hides
the badge and stores "displayDockBadge" false; --reveal-in-browser reveals a folder.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool, xprop, ImageMagick or the accessibility
tools). With CI=true a missing tool fails the run instead, since tools/install-deps.sh installs them.
"""

import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import preferencesEndToEnd as prefs  # noqa: E402
import viewerEndToEnd as viewer  # noqa: E402

HALF_OPACITY = 0x7fffffff


def log(text):
    print(text, flush=True)


def shown(bus, wanted, timeout=10):
    """The first accessible on screen for which wanted holds."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for node in bus.find_in_frames(wanted):
            left, top, width, height = bus.extents(node)
            if width > 0 and height > 0 and left >= 0 and top >= 0:
                return node
        time.sleep(0.2)
    return None


def window_opacity(run, window):
    text = run.run("xprop", "-id", window, "_NET_WM_WINDOW_OPACITY").stdout
    if "=" not in text:
        return None
    return int(text.split("=", 1)[1].strip().split(",")[0], 0)


def submenu_window(run, bus, item_name):
    """The popup window of the submenu opened from the menu item named item_name: the shown window
    of the program that starts at the item's right edge."""
    item = shown(bus, lambda n: n.get_role_name() == "menu item" and n.get_name() == item_name)
    if item is None:
        raise AssertionError("no menu item %r on screen" % item_name)
    left, top, width, height = bus.extents(item)
    deadline = time.time() + 10
    while time.time() < deadline:
        for window in run.windows():
            x, y, w, h = run.geometry(window)
            if abs(x - (left + width)) <= 8 and abs(y - top) <= 12 and h < 100:
                return x, y, w, h
        time.sleep(0.2)
    raise AssertionError("the %r submenu did not open" % item_name)


def check_window_opacity(run, bus, browser):
    log("Window > Window Opacity")
    run.run("xdotool", "windowfocus", "--sync", browser)
    bus.click(run, browser, "Window")
    bus.click(run, browser, "Window Opacity")
    x, y, width, height = submenu_window(run, bus, "Window Opacity")
    run.screenshot("opacity-submenu")
    # The slider starts at full opacity with its knob at the right end; each click on the groove at
    # its left end takes it one page (10%) down, as a user moves it to the middle.
    groove = (x + 16, y + height // 2)
    run.move_pointer(str(groove[0]), str(groove[1]))
    for _ in range(5):
        run.run("xdotool", "click", "1")
        time.sleep(0.15)
    run.screenshot("opacity-50")
    viewer.wait_for(lambda: abs((window_opacity(run, browser) or 0) - HALF_OPACITY) <= 0x01010101,
                    "_NET_WM_WINDOW_OPACITY of about 0x7fffffff (it reads %r)" % window_opacity(run, browser))
    run.run("xdotool", "key", "Escape")
    run.run("xdotool", "key", "Escape")


def check_about(run, bus, browser):
    log("Help > About Tavrin")
    run.run("xdotool", "windowfocus", "--sync", browser)
    bus.click(run, browser, "Help")
    bus.click(run, browser, "About Tavrin")
    about = run.window_named("About Tavrin", timeout=20)
    version = shown(bus, lambda n: (n.get_name() or "").startswith("Version 2.0"))
    run.screenshot("about")
    if version is None:
        raise AssertionError("the about panel shows no 'Version 2.0'")
    run.run("xdotool", "windowfocus", "--sync", about)
    run.click(browser, 0.5)

    def about_hidden():
        found = run.run("xdotool", "search", "--onlyvisible", "--name", "^About Tavrin$")
        return about not in found.stdout.split()
    viewer.wait_for(about_hidden, "about panel hidden after a click on the browser", timeout=15)


def check_a_cancelled_first_question_lists_home(run, bus, shelf):
    """Escape on the first start's folder question still opens a browser, on the home folder."""
    prefs.start(run)
    deadline = time.time() + 30
    while not run.windows():
        if time.time() > deadline:
            raise AssertionError("tavrin showed no window")
        time.sleep(0.2)
    chooser = run.windows()[-1]
    run.run("xdotool", "windowfocus", "--sync", chooser)
    run.run("xdotool", "key", "Escape")
    name = os.path.basename(run.home)
    browser = prefs.only_window(run, lambda window: window != chooser
                                and run.run("xdotool", "getwindowname", window).stdout.strip() == name)
    listed = shown(bus, lambda n: n.get_name() == os.path.basename(shelf), timeout=20)
    if listed is None:
        run.screenshot("home-not-listed")
        raise AssertionError("the browser opened after a cancelled question does not list the home folder")
    run.quit(browser)


def launcher_updates(path):
    """The launcher-entry updates dbus-monitor wrote to path, oldest first, each a dict of its properties."""
    if not os.path.exists(path):
        return []
    with open(path, "r", errors="replace") as source:
        text = source.read()
    updates = []
    for block in text.split("\nsignal ")[1:]:
        if "member=Update" not in block.split("\n", 1)[0]:
            continue
        values = {}
        for name, kind, value in re.findall(r'string "([a-z-]+)"\s+variant\s+(\w+) (\S+)', block):
            values[name] = {"int64": int, "double": float}.get(kind, lambda v: v == "true")(value)
        updates.append(values)
    return updates


def check_services_and_launcher_badge(run, browser, shelf):
    """A second start hands files to the running instance: --open-in-viewer opens the book (the text
    file beside it is skipped) and the launcher hears its page; a text file alone is refused with the
    services' message; --toggle-page-information clears the badge and stores the setting off;
    --reveal-in-browser reveals a folder in the browser."""
    log("services: --open-in-viewer, the launcher badge, --toggle-page-information, --reveal-in-browser")
    book = os.path.join(shelf, "twenty pages.cbz")
    with zipfile.ZipFile(book, "w") as archive:
        for number in range(1, 21):
            archive.writestr("p%02d.png" % number, viewer.png_bytes(60, 80, (20 * (number % 10), 90, 160), number))
    notes = os.path.join(shelf, "notes.txt")
    with open(notes, "w") as out:
        out.write("not a book\n")
    monitor_log = os.path.join(run.work, "launcher-updates.txt")
    with open(monitor_log, "w") as out:
        monitor = subprocess.Popen(["dbus-monitor", "--address", run.env["DBUS_SESSION_BUS_ADDRESS"],
                                    "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
                                   stdout=out, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        opened = run.run(run.tavrin, "--open-in-viewer", book, notes, timeout=60)
        if opened.returncode != 0:
            raise AssertionError("--open-in-viewer with a book and a text file ended with %d: %s"
                                 % (opened.returncode, opened.stderr))
        found = []

        def book_window():
            # The title names the book; the window manager's decorations may add to it.
            found[:] = run.run("xdotool", "search", "--onlyvisible", "--name", "twenty pages").stdout.split()
            return bool(found)
        viewer.wait_for(book_window, "window titled with the book", timeout=30)
        window = found[-1]

        def badge_reads(count, progress):
            # The badge follows the windows that come to the front.
            run.run("xdotool", "windowfocus", "--sync", browser)
            time.sleep(0.3)
            run.run("xdotool", "windowfocus", "--sync", window)
            time.sleep(0.5)
            updates = launcher_updates(monitor_log)
            return bool(updates) and updates[-1].get("count") == count \
                and abs(updates[-1].get("progress", 0) - progress) < 1e-9 and updates[-1].get("count-visible")
        viewer.wait_for(lambda: badge_reads(1, 0.05), "launcher update of count 1 and progress 0.05", timeout=60)
        for _ in range(4):
            run.key(window, "Right")
            time.sleep(0.3)
        viewer.wait_for(lambda: badge_reads(5, 0.25), "launcher update of count 5 and progress 0.25", timeout=60)

        refused = run.run(run.tavrin, "--open-in-viewer", notes, timeout=60)
        if refused.returncode != 1 or "Error: can't found files" not in refused.stderr:
            raise AssertionError("--open-in-viewer with a text file alone: %d, %r"
                                 % (refused.returncode, refused.stderr))

        toggled = run.run(run.tavrin, "--toggle-page-information", timeout=60)
        if toggled.returncode != 0:
            raise AssertionError("--toggle-page-information ended with %d: %s" % (toggled.returncode, toggled.stderr))
        viewer.wait_for(lambda: launcher_updates(monitor_log)[-1].get("count-visible") is False,
                        "launcher update hiding the count", timeout=20)
        viewer.wait_for(lambda: run.settings().get("displayDockBadge") is False,
                        "displayDockBadge stored false", timeout=20)

        revealed = run.run(run.tavrin, "--reveal-in-browser", shelf, timeout=60)
        if revealed.returncode != 0:
            raise AssertionError("--reveal-in-browser ended with %d: %s" % (revealed.returncode, revealed.stderr))
        run.screenshot("services")
    finally:
        monitor.terminate()
        monitor.wait(timeout=10)


def check_a_first_start_with_a_verb_opens_only_its_book(run, shelf):
    """With no instance running, --open-in-viewer starts one that shows the book and no default window
    (the run's "defaultWindow" asks for a browser)."""
    log("first start with --open-in-viewer")
    # The book was read before: no question about its last page stands between the start and its window.
    run.write_settings({"restoreHistory": 0})
    run.launch(["--open-in-viewer", os.path.join(shelf, "twenty pages.cbz")])
    titles = []

    def book_only():
        titles[:] = [run.run("xdotool", "getwindowname", window).stdout.strip() for window in run.windows()]
        return bool(titles) and all("twenty pages" in title for title in titles)
    try:
        viewer.wait_for(book_only, "book window alone", timeout=30)
    except AssertionError:
        raise AssertionError("no book window alone (windows: %r)" % titles)
    # A default window would come with the end of the start: it is given time to show.
    time.sleep(2)
    if not book_only():
        raise AssertionError("a first start with a verb showed other windows: %r" % titles)
    run.quit(run.windows()[-1])


def main():
    args = viewer.script_arguments()
    verdict = viewer.tools_verdict(True)
    if verdict is None and shutil.which("xprop") is None:
        if os.environ.get("CI") == "true":
            log("FAILED: not installed: xprop (tools/install-deps.sh installs x11-utils)")
            return 1
        log("skipped: not installed: xprop")
        return viewer.SKIP
    if verdict is not None:
        return verdict
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    run = prefs.preferencesSession(args.work, os.path.abspath(args.tavrin))
    shelf = os.path.join(run.home, "shelf")
    os.makedirs(shelf)
    bus = None
    try:
        run.start_x()
        bus = viewer.accessibility(run)
        if bus.atspi is None:
            raise AssertionError("Python's Atspi bindings are missing (python3-gi, gir1.2-atspi-2.0)")
        run.write_settings({"defaultWindow": 1})
        check_a_cancelled_first_question_lists_home(run, bus, shelf)
        # Start again as new: the browser's history of that run would skip the question.
        os.remove(os.path.join(run.env["XDG_CONFIG_HOME"], "tavrin", "rupek.tavrin2.plist"))
        run.write_settings({"defaultWindow": 1})
        prefs.start(run)
        browser = prefs.browser_window(run, shelf, True)
        check_window_opacity(run, bus, browser)
        check_about(run, bus, browser)
        check_services_and_launcher_badge(run, browser, shelf)
        run.quit(browser)
        check_a_first_start_with_a_verb_opens_only_its_book(run, shelf)
    except AssertionError as failure:
        run.screenshot("failure")
        log("FAILED: %s" % failure)
        return 1
    finally:
        if bus is not None:
            bus.stop()
        run.stop()
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
