#!/usr/bin/env python3
"""End-to-end check of the program on a desktop without a session bus: the real program under Xvfb,
driven with xdotool.

A bare window manager, `ssh -X` or a container gives the program a display but no session D-Bus. Here
its environment names no session bus and no accessibility bus, and its runtime folder holds no bus
socket. The bus library would then start a bus through the X server (autolaunch) in the first call that
needs one, and that start could stall the program for good; the program must not let it happen.

`tavrin book.cbz` shows page 1, turns to pages 2 and 3 with keys, opens every menu of the menu bar (a
click on its first title, then Right from title to title) and closes them, and quits on Ctrl+Q within
the viewer checks' bounded wait for that. What the program says about the bus it lacks is said once: at
most one line for each service. No bus was started for the program's display while it ran. A program
that stops answering has its threads' stacks written to the work folder.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool or ImageMagick; CI=true fails instead).
"""

import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewerEndToEnd as viewer  # noqa: E402

BOOK_PAGES = 4
# Lines of the program's output about a bus or a service reached through it, by service.
BUS_SERVICES = [
    ("accessibility", re.compile(r"a11y|at-spi|atspi|accessib", re.I)),
    ("keyring", re.compile(r"secret|keyring", re.I)),
    ("file manager", re.compile(r"FileManager1|file manager", re.I)),
    ("launcher", re.compile(r"LauncherEntry|launcher", re.I)),
    ("menu bar", re.compile(r"AppMenu|dbusmenu|global menu", re.I)),
    ("tray", re.compile(r"StatusNotifier|systemtray", re.I)),
    ("session bus", re.compile(r"d-?bus|session bus", re.I)),
]
STACKS_TIMEOUT = 60
# What an autolaunch runs: the helper, and the bus it starts.
BUS_PROGRAMS = ("dbus-launch", "dbus-daemon")


def log(text):
    print(text, flush=True)


class noBusSession(viewer.session):
    """The viewer checks' session with the program's bus addresses taken away and a runtime folder of
    its own, where no bus socket is."""

    def __init__(self, work, tavrin):
        super().__init__(work, tavrin, True)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
                     "AT_SPI_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
            self.env.pop(name, None)
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env["XDG_RUNTIME_DIR"] = runtime


def buses_for_display(display):
    """The pids of bus programs running with this X display in their environment: what an autolaunch
    for the display leaves running."""
    found = []
    wanted = ("DISPLAY=" + display).encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/comm" % entry) as comm:
                name = comm.read().strip()
            if name not in BUS_PROGRAMS:
                continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def make_book(folder):
    path = os.path.join(folder, "book.cbz")
    with zipfile.ZipFile(path, "w") as archive:
        for number, colour in enumerate(viewer.PAGE_COLOURS[:BOOK_PAGES], start=1):
            archive.writestr("p%02d.png" % number, viewer.png_bytes(*viewer.PAGE_SIZE, colour, number))
    return path


def popups(run, window):
    """The program's shown windows other than the viewer: its open menus."""
    found = run.run("xdotool", "search", "--onlyvisible", "--pid", str(run.program.pid)).stdout.split()
    return [other for other in found if other != window]


def wait_for_popup(run, window, what, unlike=None, timeout=10, again=None):
    """The one open menu, once one other than unlike is shown. again, when given, is the key that
    should have opened it: a menu just opened can drop a key that comes before it has the keyboard,
    so the key is pressed again after each two seconds without a new menu."""
    shown = []
    pressed = [time.time()]

    def opened():
        shown[:] = popups(run, window)
        if len(shown) == 1 and shown[0] != unlike:
            return True
        if again and time.time() - pressed[0] > 2:
            run.run("xdotool", "key", again)
            pressed[0] = time.time()
        return False
    viewer.wait_for(opened, what, timeout=timeout)
    return shown[0]


def walk_the_menus(run, window):
    """A click on the menu bar's first title opens its menu; Right opens the next title's menu, to
    the last and round to the first again; Escape closes the menu and then leaves the bar."""
    left, top, _, _ = run.geometry(window)
    run.run("xdotool", "windowfocus", "--sync", window)
    # The first title starts at the bar's left end, and the bar lies along the window's top edge.
    run.move_pointer(str(left + 14), str(top + 9))
    run.run("xdotool", "click", "1")
    first = wait_for_popup(run, window, "a menu opened from the menu bar")
    run.screenshot("menu-first")
    log("menu 1 open: window %s at %s" % (first, run.geometry(first)[:2]))
    current = first
    opened = [first]
    for _ in range(20):
        run.run("xdotool", "key", "Right")
        current = wait_for_popup(run, window, "the menu after menu %d" % len(opened), unlike=current,
                                 again="Right")
        if current == first:
            break
        opened.append(current)
    else:
        raise AssertionError("Right went through 20 menus without coming back to the first")
    if len(opened) < 2:
        raise AssertionError("Right opened no other menu")
    log("%d menus opened in turn, back at the first" % len(opened))

    def closed():
        if not popups(run, window):
            return True
        run.run("xdotool", "key", "Escape")
        time.sleep(0.3)
        return False
    viewer.wait_for(closed, "the menus closed on Escape", timeout=15)
    # The second Escape takes the keyboard off the bar, so the page takes keys again.
    run.run("xdotool", "key", "Escape")


def bus_lines(output):
    """The output's lines about a bus, grouped by the service each names (the first that matches)."""
    found = {}
    for line in output.splitlines():
        for service, pattern in BUS_SERVICES:
            if pattern.search(line):
                found.setdefault(service, []).append(line.strip())
                break
    return found


def check_bus_lines(output):
    found = bus_lines(output)
    for service, lines in sorted(found.items()):
        log("about the %s: %s" % (service, " | ".join(lines)))
    repeated = {service: lines for service, lines in found.items() if len(lines) > 1}
    if repeated:
        raise AssertionError("more than one line about the same missing service:\n%s" % "\n".join(
            "%s:\n  %s" % (service, "\n  ".join(lines)) for service, lines in sorted(repeated.items())))


def write_stacks(run, label):
    """Every thread's stack of a program still running, into the work folder; the path, or None."""
    if run.program is None or run.program.poll() is not None or not shutil.which("gdb"):
        return None
    path = os.path.join(run.work, "%s-stacks.txt" % label)
    try:
        done = subprocess.run(["gdb", "-p", str(run.program.pid), "-batch", "-ex", "thread apply all bt"],
                              capture_output=True, text=True, timeout=STACKS_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    with open(path, "w") as out:
        out.write(done.stdout + done.stderr)
    return path


def start_without_bus(run, book):
    """`tavrin book.cbz`; the viewer's window once it shows."""
    run.write_settings({"restoreHistory": 0, "isSpread": False, "scalingOption": 0, "transitionEffect": 0})
    run.launch([os.path.basename(book)])
    return run.window_named(os.path.basename(book), timeout=60)


def check_without_bus(run, book):
    started = time.time()
    window = start_without_bus(run, book)
    run.expect_page(window, 1, "page-1")
    log("page 1 after %.1f s" % (time.time() - started))
    run.key_until_page(window, "Right", 2, "page-2")
    run.key(window, "Right")
    run.expect_page(window, 3, "page-3")
    walk_the_menus(run, window)
    run.expect_page(window, 3, "page-3-after-menus")
    started_buses = buses_for_display(run.env["DISPLAY"])
    quitting = time.time()
    run.quit(window)
    log("quit in %.1f s" % (time.time() - quitting))
    check_bus_lines(run.output())
    if started_buses:
        for pid in started_buses:
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        raise AssertionError("a session bus was started for the program's display (pids %s)" % started_buses)


def main():
    args = viewer.script_arguments()
    verdict = viewer.tools_verdict(False)
    if verdict is not None:
        return verdict
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    book = make_book(args.work)
    run = noBusSession(args.work, os.path.abspath(args.tavrin))
    try:
        run.start_x(session_bus=False)
        check_without_bus(run, book)
    except AssertionError as failure:
        run.screenshot("failure")
        stacks = write_stacks(run, "failure")
        log("FAILED: %s" % failure)
        if stacks:
            log("the program's stacks: " + stacks)
        log("program output (%s):\n%s" % (run.output_path, run.output()))
        return 1
    finally:
        run.stop()
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
