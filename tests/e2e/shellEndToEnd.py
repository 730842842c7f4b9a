#!/usr/bin/env python3
"""End-to-end check of the shell's shared windows: the real program under Xvfb, driven with xdotool.

A new user with a fresh home starts tavrin and cancels the first start's folder question: the browser
still lists the home folder. Started again as new, the user answers the first start's folder question and, in the
browser window, opens Window > Window Opacity and moves its slider to 50%: the window's
_NET_WM_WINDOW_OPACITY (read with xprop) is then about 0x7fffffff and the menu's field shows
"Opacity :50%" (screenshot). Help > About Tavrin shows "Version 2.0"; a click on the browser hides
the about panel. Widgets are found through the accessibility bus.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool, xprop, ImageMagick or the accessibility
tools). With CI=true a missing tool fails the run instead, since tools/install-deps.sh installs them.
"""

import os
import shutil
import sys
import time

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
        run.quit(browser)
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
