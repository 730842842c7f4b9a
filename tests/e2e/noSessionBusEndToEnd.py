#!/usr/bin/env python3
"""End-to-end check of the program on a desktop without a session bus: the real program under Xvfb,
driven with xdotool.

A bare window manager, `ssh -X` or a container gives the program a display but no session D-Bus.
Here its environment names no session bus and no accessibility bus, and the bus library cannot start
one either: it would run dbus-launch (X11 autolaunch) for that, and the program runs in a private
mount namespace where dbus-launch is /bin/false. In that namespace, before the program starts,
dbus-send --session must fail, so the run is known to have had no bus.

`tavrin book.cbz` then shows page 1, turns to pages 2 and 3 with keys, opens every menu of the menu
bar (a click on its first title, then Right from title to title) and closes them, and quits on
Ctrl+Q within the viewer checks' bounded wait for that. What the program says about the bus it lacks is said once: at most one
line for each service. A program that stops answering has its threads' stacks written to the work
folder.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool, ImageMagick, unshare or dbus-send,
or no mount namespace can be made here). With CI=true each of those fails the run instead.
"""

import argparse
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
# What the bus library would run to start a session bus through the X server.
AUTOLAUNCH_HELPER = "/usr/bin/dbus-launch"
# Exit codes of the namespace's script when it stops before the program.
MOUNT_FAILED = 97
BUS_REACHABLE = 98
DISPLAY_REFUSED = 99
# Runs in the new mount namespace: every dbus-launch becomes /bin/false, the display and the absence
# of a bus are checked (into the probe file), and the rest of the command line replaces the shell.
NAMESPACE_SCRIPT = r"""
probe=$1
shift
for helper in $HELPERS; do
  mount --bind /bin/false "$helper" || exit 97
done
xdotool getdisplaygeometry >"$probe" 2>&1 || exit 99
if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetId >>"$probe" 2>&1; then
  exit 98
fi
unset HELPERS
[ "$#" -gt 0 ] || exit 0
exec "$@"
"""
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
# libdbus, when its autolaunch helper fails, reads the helper's error output into a string it never
# frees: 1032 bytes, once a process, as the toolkit keeps the failed connection. Only a run without a
# bus takes that path, so the leak is let pass for this check's program alone; the stack stops inside
# libdbus (no frame pointers), so the library is all a suppression can name.
AUTOLAUNCH_LEAK = "leak:libdbus-1.so"


def log(text):
    print(text, flush=True)


def autolaunch_helpers():
    """Every dbus-launch the bus libraries could run: the one libdbus names by its full path and those
    a search of PATH finds (GLib's), as real files."""
    found = {AUTOLAUNCH_HELPER}
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        found.add(os.path.join(folder or ".", "dbus-launch"))
    return sorted({os.path.realpath(path) for path in found if os.path.isfile(path)})


def namespace_command():
    """The command that runs its arguments in a mount namespace of their own: as root directly, as
    anyone else inside a user namespace where they are root."""
    command = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        command[1:1] = ["--map-root-user"]
    return command


def leak_options(options, work):
    """LSAN_OPTIONS with its suppressions file replaced by one in work that adds the autolaunch leak
    to the suppressions it named."""
    kept, suppressions = [], ""
    for option in re.split(r"[: ]", options):
        if option.startswith("suppressions="):
            suppressions = option.split("=", 1)[1]
        elif option and not option.startswith("print_suppressions="):
            kept.append(option)
    path = os.path.join(work, "lsan-suppressions.txt")
    with open(path, "w") as out:
        if suppressions:
            with open(suppressions) as source:
                out.write(source.read().rstrip("\n") + "\n")
        out.write(AUTOLAUNCH_LEAK + "\n")
    # The list of suppressions used would name the bus library in the output read for bus messages.
    return ":".join(kept + ["suppressions=" + path, "print_suppressions=0"])


class noBusSession(viewer.session):
    """The viewer checks' session with the program's bus addresses taken away and the program run
    through the namespace's script."""

    def __init__(self, work, tavrin):
        super().__init__(work, tavrin, True)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
                     "AT_SPI_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"):
            self.env.pop(name, None)
        self.env["HELPERS"] = " ".join(autolaunch_helpers())
        self.env["LSAN_OPTIONS"] = leak_options(self.env.get("LSAN_OPTIONS", ""), work)
        self.probe_path = os.path.join(work, "bus-probe.txt")
        self.wrapper = namespace_command() + ["sh", "-c", NAMESPACE_SCRIPT, "nobus", self.probe_path]

    def namespace_verdict(self):
        """None when a namespace without a bus can be made here; otherwise why not, and whether that
        is this machine's limit (a skip) rather than a fault of the check (a failure)."""
        try:
            done = subprocess.run(self.wrapper, env=self.env, capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            return "the namespace's probe did not end", False
        probe = self.probe()
        if done.returncode == 0:
            return None
        if done.returncode == MOUNT_FAILED:
            return "dbus-launch cannot be covered in a mount namespace: %s" % done.stderr.strip(), True
        if done.returncode == BUS_REACHABLE:
            return "dbus-send reached a session bus without an address:\n%s" % probe, False
        if done.returncode == DISPLAY_REFUSED:
            return "the X server refuses clients from the namespace: %s" % probe, False
        return "no mount namespace (unshare: %s)" % done.stderr.strip(), True

    def probe(self):
        if not os.path.exists(self.probe_path):
            return ""
        with open(self.probe_path, "r", errors="replace") as source:
            return source.read().strip()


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


def wait_for_popup(run, window, what, unlike=None, timeout=10):
    """The one open menu, once one other than unlike is shown."""
    shown = []

    def opened():
        shown[:] = popups(run, window)
        return len(shown) == 1 and shown[0] != unlike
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
        current = wait_for_popup(run, window, "the menu after menu %d" % len(opened), unlike=current)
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
    """`tavrin book.cbz` in the namespace; the viewer's window once it shows."""
    run.write_settings({"restoreHistory": 0, "isSpread": False, "scalingOption": 0, "transitionEffect": 0})
    run.launch([os.path.basename(book)])
    try:
        return run.window_named(os.path.basename(book), timeout=60)
    except AssertionError:
        if run.program.poll() in (BUS_REACHABLE, DISPLAY_REFUSED, MOUNT_FAILED):
            raise AssertionError("the namespace stopped before the program (%d):\n%s"
                                 % (run.program.returncode, run.probe()))
        raise


def check_without_bus(run, book):
    started = time.time()
    window = start_without_bus(run, book)
    # The display's size comes first, then dbus-send's complaint.
    probe = run.probe().splitlines()
    if len(probe) < 2:
        raise AssertionError("no sign that dbus-send failed in the program's namespace: %r" % probe)
    log("in the program's namespace dbus-send said: %s" % probe[-1])
    run.expect_page(window, 1, "page-1")
    log("page 1 after %.1f s" % (time.time() - started))
    run.key_until_page(window, "Right", 2, "page-2")
    run.key(window, "Right")
    run.expect_page(window, 3, "page-3")
    walk_the_menus(run, window)
    run.expect_page(window, 3, "page-3-after-menus")
    quitting = time.time()
    run.quit(window)
    log("quit in %.1f s" % (time.time() - quitting))
    check_bus_lines(run.output())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavrin", required=True)
    parser.add_argument("--work", required=True)
    # ctest passes --full to every end-to-end script; this one always runs its whole check.
    parser.add_argument("--full", action="store_true")
    args = parser.parse_args()
    under_ci = os.environ.get("CI") == "true"
    verdict = viewer.tools_verdict(False)
    if verdict is not None:
        return verdict
    missing = [tool for tool in ("unshare", "dbus-send") if shutil.which(tool) is None]
    if missing:
        log("%s: not installed: %s" % ("FAILED" if under_ci else "skipped", ", ".join(missing)))
        return 1 if under_ci else viewer.SKIP
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    book = make_book(args.work)
    run = noBusSession(args.work, os.path.abspath(args.tavrin))
    try:
        run.start_x(session_bus=False)
        verdict = run.namespace_verdict()
        if verdict is not None:
            reason, machine_limit = verdict
            if machine_limit and not under_ci:
                log("skipped: " + reason)
                return viewer.SKIP
            log("FAILED: " + reason)
            return 1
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
