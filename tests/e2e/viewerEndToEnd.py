#!/usr/bin/env python3
"""End-to-end check of the viewer: the real program under Xvfb, driven with xdotool.

Books are made as a folder, a cbz and a PDF (flat-colour pages whose centre pixel names the page),
plus a nine-page book for navigation and an unreadable one. Each check in CHECKS is one function
that starts the program, drives it, looks at the screen and quits it; a new check is a new function
added to that list. Screenshots and each run's program output stay in the work folder.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool or ImageMagick). With CI=true a
missing tool fails the run instead, since tools/install-deps.sh installs them.

--full (or TAVRIN_E2E_FULL=1; ctest passes it) runs every check and compares pages on screen. Without
it the run only checks that each book opens a window, that an unreadable one shows a window too, and
that Ctrl+Q quits every time. --only NAME runs the named checks alone.

The full run also reads the viewer toolbar's address box through the accessibility bus (a 12-page
cbz: the book's name, a blue badge over the page number and a grey one over the count, Right moves
the number on) and checks that a browser window still shows a path and its item count; it needs
dbus-daemon, at-spi-bus-launcher and Python's Atspi bindings as well.
"""

import argparse
import atexit
import contextlib
import os
import plistlib
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zipfile
import zlib

SKIP = 77

# Page colours: the centre pixel names the page.
PAGE_COLOURS = [
    (220, 40, 40), (40, 180, 60), (40, 70, 220), (230, 200, 30),
    (170, 60, 200), (30, 200, 200),
]
PAGE_SIZE = (600, 800)
# The nine pages of the navigation book.
NAV_COLOURS = [
    (220, 40, 40), (40, 180, 60), (40, 70, 220), (230, 200, 30), (170, 60, 200),
    (30, 200, 200), (240, 130, 20), (120, 120, 120), (250, 250, 250),
]


def log(text):
    print(text, flush=True)


# ---- fixtures ----

def png_bytes(width, height, colour, number, border=0):
    """A flat-colour RGB image with `number` small white blocks in the top-left corner, inside a white
    frame `border` pixels wide."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            block = x // 24
            in_mark = 8 <= y < 28 and block < number and x % 24 < 16
            in_border = min(x, y, width - 1 - x, height - 1 - y) < border
            row += bytes((255, 255, 255)) if in_mark or in_border else bytes(colour)
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def pdf_bytes(colours, size):
    """A PDF with one flat-colour page per colour."""
    width, height = size
    objects = []
    page_ids = []
    kids = []
    for index, colour in enumerate(colours):
        content = ("%.3f %.3f %.3f rg 0 0 %d %d re f\n" % (colour[0] / 255, colour[1] / 255, colour[2] / 255,
                                                          width, height)).encode()
        content_id = 3 + index * 2
        page_id = content_id + 1
        objects.append((content_id, b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream"))
        objects.append((page_id, ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R >>"
                                  % (width, height, content_id)).encode()))
        page_ids.append(page_id)
        kids.append("%d 0 R" % page_id)
    objects.insert(0, (2, ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))).encode()))
    objects.insert(0, (1, b"<< /Type /Catalog /Pages 2 0 R >>"))
    out = bytearray(b"%PDF-1.4\n")
    offsets = {}
    for number, body in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    count = max(offsets) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % count
    for number in range(1, count):
        out += b"%010d 00000 n \n" % offsets[number]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (count, xref)
    return bytes(out)


def make_fixtures(root):
    book = os.path.join(root, "book")
    os.makedirs(book, exist_ok=True)
    pages = []
    for number, colour in enumerate(PAGE_COLOURS, start=1):
        path = os.path.join(book, "p%02d.png" % number)
        with open(path, "wb") as out:
            out.write(png_bytes(PAGE_SIZE[0], PAGE_SIZE[1], colour, number))
        pages.append(path)
    cbz = os.path.join(root, "book-archive.cbz")
    with zipfile.ZipFile(cbz, "w") as archive:
        for path in pages:
            archive.write(path, os.path.basename(path))
    pdf = os.path.join(root, "book-document.pdf")
    with open(pdf, "wb") as out:
        out.write(pdf_bytes(PAGE_COLOURS, PAGE_SIZE))
    nav = os.path.join(root, "nav.cbz")
    with zipfile.ZipFile(nav, "w") as archive:
        for number, colour in enumerate(NAV_COLOURS, start=1):
            archive.writestr("n%02d.png" % number, png_bytes(PAGE_SIZE[0], PAGE_SIZE[1], colour, number))
    broken = os.path.join(root, "broken.cbz")
    with open(broken, "wb") as out:
        out.write(os.urandom(4096))
    return {"root": root, "folder": book, "cbz": cbz, "pdf": pdf, "broken": broken, "pages": pages, "nav": nav}


# ---- X server and program ----

# What the toolkit says when the application object is made on a thread it did not take for the main one.
WRONG_MAIN_THREAD = "was not created in the main() thread"


class session:
    def __init__(self, work, tavrin, pixels):
        self.work = work
        self.tavrin = tavrin
        self.pixels = pixels
        self.xvfb = None
        self.program = None
        self.shots = 0
        self.launches = 0
        self.output_path = None
        home = os.path.join(work, "home")
        self.env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            path = os.path.join(home, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path
        # The program's instance socket lies in the runtime folder, and a socket's path has a small
        # limit that a deep build folder would pass: the runtime folder is a short private one.
        runtime = tempfile.mkdtemp(prefix="tavrin-run-")
        atexit.register(shutil.rmtree, runtime, True)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env.pop("WAYLAND_DISPLAY", None)

    def start_x(self, session_bus=True):
        read_end, write_end = os.pipe()
        # -noreset: by default the server resets whenever its last client leaves, and a reset drops
        # every connection still in its setup, so a program starting while a poll of xdotool ends
        # could not connect ("could not connect to display").
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            data = os.read(read_end, 16)
            if not data:
                raise RuntimeError("Xvfb gave no display number")
            number += data
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        log("X display " + self.env["DISPLAY"])
        # A session bus of the run's own, as a desktop session has one: without it each start of the
        # program has the bus library launch a bus through the X server, which now and then stalls the
        # program's start before its first window.
        self.session_bus = None
        if session_bus and not self.env.get("DBUS_SESSION_BUS_ADDRESS") and shutil.which("dbus-daemon"):
            self.session_bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            address = self.session_bus.stdout.readline().strip()
            if address:
                self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def run(self, *args, timeout=20):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=timeout)

    def move_pointer(self, x, y):
        """Moves the pointer to x, y and waits until the server reports it there. (xdotool's own
        --sync now and then waits forever on a move the server has already made.)"""
        target = "X=%d\nY=%d\n" % (int(x), int(y))
        deadline = time.monotonic() + 10
        while True:
            self.run("xdotool", "mousemove", str(x), str(y))
            if self.run("xdotool", "getmouselocation", "--shell").stdout.startswith(target):
                return
            if time.monotonic() > deadline:
                log("the pointer did not reach %s, %s" % (x, y))
                return
            time.sleep(0.05)

    def open(self, path):
        log("open " + path)
        self.launch([path])

    def launch(self, args):
        """Starts the program with args; its output goes to a file in the work folder (a pipe nobody
        reads could fill and stop the program)."""
        self.launches += 1
        self.output_path = os.path.join(self.work, "%02d-tavrin.log" % self.launches)
        with open(self.output_path, "wb") as output:
            self.program = subprocess.Popen([self.tavrin] + list(args), env=self.env, cwd=self.work,
                                            stdout=output, stderr=subprocess.STDOUT)

    def output(self):
        if not self.output_path:
            return ""
        with open(self.output_path, "r", errors="replace") as source:
            return source.read()

    def window_named(self, name, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.program and self.program.poll() is not None:
                raise AssertionError("tavrin ended early (%s):\n%s" % (self.program.returncode, self.output()))
            found = self.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name)
            ids = found.stdout.split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        raise AssertionError("no window titled %r" % name)

    def any_window(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.run("xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid))
            ids = found.stdout.split()
            if ids:
                return ids[-1]
            time.sleep(0.2)
        raise AssertionError("tavrin showed no window")

    def wait_for_sheet(self, timeout=30):
        """Waits until the program shows a second window (the sheet over the viewer)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = self.run("xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid))
            if len(found.stdout.split()) >= 2:
                return
            time.sleep(0.2)
        raise AssertionError("no last-page question")

    def screenshot(self, label):
        self.shots += 1
        path = os.path.join(self.work, "%02d-%s.png" % (self.shots, label))
        self.run("import", "-window", "root", path)
        return path

    def geometry(self, window):
        text = self.run("xdotool", "getwindowgeometry", "--shell", window).stdout
        values = dict(line.split("=", 1) for line in text.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def centre_pixel(self, window, label, fraction=0.5):
        left, top, width, height = self.geometry(window)
        x = left + int(width * fraction)
        y = top + height // 2
        return screen_pixel(self, self.screenshot(label), x, y)

    def expect_page(self, window, number, label, colours=PAGE_COLOURS, fraction=0.5, timeout=20):
        if not self.pixels:
            self.screenshot(label)
            return
        # Each look at the centre pixel keeps its screenshot.
        want = colours[number - 1]
        deadline = time.time() + timeout
        got = None
        while time.time() < deadline:
            got = self.centre_pixel(window, label, fraction)
            if close_to(got, want):
                return
            time.sleep(0.5)
        raise AssertionError("%s: centre pixel %s, page %d is %s" % (label, got, number, want))

    def key_until(self, window, name, done, tries=4):
        """Presses a key until done(timeout) returns without an AssertionError. A book just opened takes
        no keys until its opening has settled (0.2 s after its first page), as a reader's first key
        would be; a key sent in that moment is dropped, so it is sent again, but only after a wait far
        longer than its work takes, so a key that was merely slow is not taken twice."""
        for attempt in range(tries):
            self.key(window, name)
            try:
                return done(5 if attempt + 1 < tries else 20)
            except AssertionError:
                if attempt + 1 == tries:
                    raise

    def key_until_page(self, window, name, number, label, colours=PAGE_COLOURS, tries=4):
        """Presses a key until page number is on screen, as key_until does."""
        self.key_until(window, name, lambda timeout: self.expect_page(window, number, label, colours,
                                                                      timeout=timeout), tries)

    def quit(self, window):
        # Without a window manager the first key may reach the window before it takes the focus.
        # A loaded machine may also take long to end a sanitized program: each try waits longer.
        for attempt in range(4):
            self.run("xdotool", "windowfocus", "--sync", window)
            self.run("xdotool", "key", "ctrl+q")
            try:
                code = self.program.wait(timeout=5 * (attempt + 1))
            except subprocess.TimeoutExpired:
                continue
            self.program = None
            # A crash, a sanitizer finding or a leak at exit shows in the status.
            if code != 0:
                raise AssertionError("tavrin quit with status %d:\n%s" % (code, self.output()))
            # A worker thread taken for the main thread leaves menus and timers half dead, now and then.
            if WRONG_MAIN_THREAD in self.output():
                raise AssertionError("the toolkit took another thread for the main thread:\n%s" % self.output())
            return
        raise AssertionError("tavrin did not quit on Ctrl+Q")

    def key(self, window, name):
        self.run("xdotool", "windowfocus", "--sync", window)
        self.run("xdotool", "key", "--window", window, name)
        # A chord whose key moves the focus (Ctrl+G opens a sheet) can leave its modifier held in the
        # server, and the next keys typed would carry it: they are let go.
        modifiers = name.split("+")[:-1]
        if modifiers:
            self.run("xdotool", "keyup", *modifiers)

    def click(self, window, fraction, modifier=None):
        left, top, width, height = self.geometry(window)
        self.move_pointer(str(left + int(width * fraction)), str(top + height // 2))
        if modifier:
            self.run("xdotool", "keydown", modifier)
        self.run("xdotool", "click", "1")
        if modifier:
            self.run("xdotool", "keyup", modifier)

    def wheel(self, window, button):
        """One wheel notch over the window's middle: button 5 turns down, 4 up."""
        left, top, width, height = self.geometry(window)
        self.move_pointer(str(left + width // 2), str(top + height // 2))
        self.run("xdotool", "click", str(button))

    def write_settings(self, values):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "tavrin")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "rupek.tavrin2.plist")
        current = {}
        if os.path.exists(path):
            with open(path, "rb") as source:
                current = plistlib.load(source)
        current.update(values)
        with open(path, "wb") as out:
            plistlib.dump(current, out, fmt=plistlib.FMT_BINARY)

    def remove_settings(self, *keys):
        path = os.path.join(self.env["XDG_CONFIG_HOME"], "tavrin", "rupek.tavrin2.plist")
        if not os.path.exists(path):
            return
        with open(path, "rb") as source:
            current = plistlib.load(source)
        for key in keys:
            current.pop(key, None)
        with open(path, "wb") as out:
            plistlib.dump(current, out, fmt=plistlib.FMT_BINARY)

    def stop(self):
        if self.program and self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.program.kill()
        accessibility.stop_buses(self)
        if getattr(self, "session_bus", None):
            self.session_bus.terminate()
            self.session_bus.wait(timeout=10)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=10)


# ---- history file ----

def history_items(path):
    with open(path, "rb") as source:
        archive = plistlib.load(source)
    objects = archive["$objects"]
    found = []
    for entry in objects:
        if not isinstance(entry, dict) or "$class" not in entry:
            continue
        cls = objects[entry["$class"].data]
        if isinstance(cls, dict) and cls.get("$classname") == "defaultHistoryItem":
            found.append(entry)
    return found


def navigate(run, book):
    """Keys and clicks through the nine-page book, one page at a time."""
    run.write_settings({"restoreHistory": 0, "viewerLoopEvent": 0, "viewerSkipPageNumber": 10,
                        "transitionEffect": 0})
    run.open(book)
    window = run.window_named(os.path.basename(book))
    run.expect_page(window, 1, "nav-open", NAV_COLOURS)
    steps = [
        ("Right", 2), ("Right", 3), ("End", 9), ("Right", 9), ("Home", 1),
    ]
    # The first key may come before the opening has settled: it is sent until the page turns.
    run.key_until_page(window, steps[0][0], steps[0][1], "nav-key-first", NAV_COLOURS)
    for key, page in steps[1:]:
        run.key(window, key)
        run.expect_page(window, page, "nav-key-%s" % key.lower(), NAV_COLOURS)
    clicks = [
        (0.75, None, 2), (0.25, None, 1), (0.75, "shift", 2), (0.75, "ctrl", 9), (0.25, "shift", 8),
    ]
    for fraction, modifier, page in clicks:
        run.click(window, fraction, modifier)
        run.expect_page(window, page, "nav-click-%s" % (modifier or "plain"), NAV_COLOURS)
    # In fit to window a notch of the wheel down turns forward, up turns back.
    run.key(window, "Home")
    run.expect_page(window, 1, "nav-wheel-home", NAV_COLOURS)
    for button, page in [(5, 2), (4, 1)]:
        run.wheel(window, button)
        run.expect_page(window, page, "nav-wheel-%d" % button, NAV_COLOURS)
    run.quit(window)


def expect_spread(run, window, left, right, label):
    """Both halves of a spread: the page left of the spine and the page right of it."""
    run.expect_page(window, left, label + "-left", NAV_COLOURS, 0.4)
    run.expect_page(window, right, label + "-right", NAV_COLOURS, 0.6)


def navigate_spreads(run, book):
    """Spreads read right to left: the later page lies on the left, and the spread comes back."""
    run.write_settings({"isSpread": True, "isRTL": True, "defaultPageOrder": 0, "firstPageIsCorver": False,
                        "restoreHistory": 0})
    run.open(book)
    window = run.window_named(os.path.basename(book))
    expect_spread(run, window, 2, 1, "spread-open")
    run.key(window, "Left")
    expect_spread(run, window, 4, 3, "spread-next")
    run.quit(window)
    run.write_settings({"restoreHistory": 2})
    run.open(book)
    run.wait_for_sheet()
    run.run("xdotool", "key", "Return")
    window = run.window_named(os.path.basename(book))
    expect_spread(run, window, 4, 3, "spread-restored")
    run.quit(window)


# ---- address box ----

# Badge fills of a light palette: the current page and the page count.
CURRENT_BADGE_FILL = (56, 124, 176)
TOTAL_BADGE_FILL = (115, 115, 115)
AT_SPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def load_atspi():
    """The Atspi bindings, also from the system's packages when another Python runs the script."""
    try:
        import gi
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import gi
        except ImportError:
            return None
    try:
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
    except (ImportError, ValueError):
        return None
    return Atspi


class accessibility:
    """A session bus with the accessibility bus, so that the program's widgets can be read.

    The buses are started once per X session and kept until it ends: the Atspi bindings in this
    process connect to the accessibility bus on first use and keep that connection, so a second pair
    of buses started by a later check would be one this process never sees (it would find no
    widgets at all). Each check only points the program at them while it runs."""

    def __init__(self, run):
        self.run = run
        shared = getattr(run, "accessibility_buses", None)
        if shared is None or any(process.poll() is not None for process in shared["processes"]):
            shared = self.start_buses(run)
            run.accessibility_buses = shared
        self.saved = {name: run.env.get(name) for name in ("DBUS_SESSION_BUS_ADDRESS",
                                                           "QT_LINUX_ACCESSIBILITY_ALWAYS_ON")}
        run.env["DBUS_SESSION_BUS_ADDRESS"] = shared["address"]
        run.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.atspi = load_atspi()

    @staticmethod
    def start_buses(run):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise AssertionError("dbus-daemon gave no address")
        # This process reads the bus too; the bindings connect on first use.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = run.env["DISPLAY"]
        environment = dict(run.env, DBUS_SESSION_BUS_ADDRESS=address)
        launcher = subprocess.Popen([AT_SPI_LAUNCHER, "--launch-immediately"], env=environment,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return {"address": address, "processes": [launcher, bus]}

    @staticmethod
    def stop_buses(run):
        shared = getattr(run, "accessibility_buses", None)
        run.accessibility_buses = None
        for process in shared["processes"] if shared else ():
            process.terminate()
            process.wait(timeout=10)

    def stop(self):
        """Ends this check's use of the buses; the buses themselves stay for the next check."""
        for name, value in self.saved.items():
            if value is None:
                self.run.env.pop(name, None)
            else:
                self.run.env[name] = value

    def frames(self):
        desktop = self.atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name() != "tavrin":
                continue
            for j in range(app.get_child_count()):
                frame = app.get_child_at_index(j)
                if frame is not None:
                    yield frame

    def find(self, node, wanted, depth=0):
        """Depth-first search for the accessibles for which wanted(node) holds."""
        found = []
        if node is None or depth > 40:
            return found
        try:
            if wanted(node):
                found.append(node)
            count = node.get_child_count()
        except Exception:
            return found
        for i in range(count):
            found.extend(self.find(node.get_child_at_index(i), wanted, depth + 1))
        return found

    def text(self, node):
        return self.atspi.Text.get_text(node, 0, self.atspi.Text.get_character_count(node))

    def extents(self, node):
        rect = self.atspi.Component.get_extents(node, self.atspi.CoordType.SCREEN)
        return rect.x, rect.y, rect.width, rect.height

    def address_field(self, frame_name, timeout=30):
        """The text field in the toolbar of the window named frame_name."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for frame in self.frames():
                if frame.get_name() != frame_name:
                    continue
                for bar in self.find(frame, lambda n: n.get_role_name() == "tool bar"):
                    fields = self.find(bar, lambda n: n.get_role_name() == "text")
                    if fields:
                        return fields[0]
            time.sleep(0.2)
        raise AssertionError("no address box in the window %r" % frame_name)

    def find_in_frames(self, wanted):
        return [node for frame in self.frames() for node in self.find(frame, wanted)]

    def wait_for(self, found, what, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if found():
                return
            time.sleep(0.2)
        raise AssertionError("no %s" % what)

    def click(self, run, window, item_name, timeout=10):
        """Clicks the centre of the shown menu item named item_name."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            items = [item for frame in self.frames()
                     for item in self.find(frame, lambda n: n.get_role_name() == "menu item"
                                           and n.get_name() == item_name)]
            for item in items:
                left, top, width, height = self.extents(item)
                if width > 0 and height > 0 and left >= 0 and top >= 0:
                    run.move_pointer(str(left + width // 2), str(top + height // 2))
                    run.run("xdotool", "click", "1")
                    return
            time.sleep(0.2)
        raise AssertionError("no menu item %r on screen" % item_name)

    def wait_for_text(self, node, expected, timeout=20):
        deadline = time.time() + timeout
        text = None
        while time.time() < deadline:
            text = self.text(node)
            if text == expected:
                return
            time.sleep(0.2)
        raise AssertionError("address box reads %r, expected %r" % (text, expected))


def parenthesised_colour(text):
    """The colour ImageMagick writes in parentheses, "(r,g,b…)" in values or percentages, rounded. A
    screenshot that holds only greys is written as one: "gray(v)" is (v, v, v), never a colour of one
    channel that would match any colour starting with v."""
    digits = text[text.find("(") + 1:text.find(")")].split(",")
    values = []
    for part in digits:
        part = part.strip()
        values.append(float(part[:-1]) * 2.55 if part.endswith("%") else float(part))
    channels = 1 if text.strip().lower().startswith("gray") else 3
    values = values[:channels] * (3 // channels)
    return tuple(int(round(value)) for value in values)


def screen_pixel(run, shot, x, y):
    """The colour of one pixel of a screenshot."""
    text = run.run("convert", shot, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:").stdout
    return parenthesised_colour(text)


def close_to(a, b, tolerance=12):
    """Whether two colours are the same within what scaling and compression move a channel."""
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def row_pixels(run, shot, x, y, width):
    """The colours of one screen row from x over width pixels."""
    dump = run.run("convert", shot, "-crop", "%dx1+%d+%d" % (width, x, y), "+repage", "txt:-").stdout
    pixels = []
    for line in dump.splitlines()[1:]:
        match = re.search(r"\((\d+(?:\.\d+)?),(\d+(?:\.\d+)?),(\d+(?:\.\d+)?)", line.replace(" ", ""))
        if match:
            pixels.append(tuple(int(round(float(v))) for v in match.groups()))
    return pixels


def colour_runs(pixels, colour, left):
    """Stretches of at least three pixels of colour, as (first x, last x) in screen terms."""
    runs, start = [], None
    for i, pixel in enumerate(pixels + [None]):
        near = pixel is not None and all(abs(a - b) <= 6 for a, b in zip(pixel, colour))
        if near and start is None:
            start = i
        elif not near and start is not None:
            if i - start >= 3:
                runs.append((left + start, left + i - 1))
            start = None
    return runs


def badge_spans(pixels, colour, left, gap=8):
    """A badge's extent on a row: its fill's stretches joined across the digits drawn on it."""
    spans = []
    for first, last in colour_runs(pixels, colour, left):
        if spans and first - spans[-1][1] <= gap:
            spans[-1] = (spans[-1][0], last)
        else:
            spans.append((first, last))
    return spans


def badge_fill_near(run, shot, x, y, colour, radius=3):
    """Whether colour lies within radius of (x, y): a digit may cover the very centre."""
    for dy in range(-radius, radius + 1):
        pixels = row_pixels(run, shot, x - radius, y + dy, 2 * radius + 1)
        if colour_runs(pixels, colour, 0) or any(all(abs(a - b) <= 6 for a, b in zip(p, colour)) for p in pixels):
            return True
    return False


def address_box_badges(run, root):
    """The viewer toolbar's address box on a 12-page cbz, read as a new user sees it."""
    book = os.path.join(root, "twelve-pages.cbz")
    with zipfile.ZipFile(book, "w") as archive:
        for number in range(1, 13):
            archive.writestr("t%02d.png" % number, png_bytes(300, 400, NAV_COLOURS[number % 9], number))
    bus = accessibility(run)
    try:
        if bus.atspi is None:
            raise AssertionError("Python's Atspi bindings are missing (python3-gi, gir1.2-atspi-2.0)")
        run.write_settings({"restoreHistory": 0, "isSpread": False, "isRTL": False})
        run.open(book)
        name = os.path.basename(book)
        window = run.window_named(name)
        field = bus.address_field(name)
        bus.wait_for_text(field, "%s  1  12" % name)

        left, top, width, height = bus.extents(field)
        middle = top + height // 2
        shot = run.screenshot("address-box-page-1")
        pixels = row_pixels(run, shot, left, middle, width)
        current = badge_spans(pixels, CURRENT_BADGE_FILL, left)
        total = badge_spans(pixels, TOTAL_BADGE_FILL, left)
        if not current or not total:
            raise AssertionError("address box badges: current %r, total %r" % (current, total))
        if not current[0][1] < total[0][0]:
            raise AssertionError("the count's badge does not follow the page's: %r %r" % (current, total))
        for (first, last), colour, label in ((current[0], CURRENT_BADGE_FILL, "current page"),
                                             (total[-1], TOTAL_BADGE_FILL, "page count")):
            if not badge_fill_near(run, shot, (first + last) // 2, middle, colour):
                raise AssertionError("no %s fill at the centre of its badge" % label)
        before = row_pixels(run, shot, current[0][0], middle - 3, current[0][1] - current[0][0] + 1)

        run.key_until(window, "Right", lambda timeout: bus.wait_for_text(field, "%s  2  12" % name, timeout))
        deadline = time.time() + 10
        while True:
            shot = run.screenshot("address-box-page-2")
            after = row_pixels(run, shot, current[0][0], middle - 3, current[0][1] - current[0][0] + 1)
            if after != before:
                break
            if time.time() > deadline:
                raise AssertionError("the current page's badge did not change after Right")
            time.sleep(0.3)

        # A browser window keeps its plain box with a path, and its status line counts the items.
        # Through the File menu, clicked as a user would; a first browser asks for its favourites
        # folder, which is given the books' folder.
        bus.click(run, window, "File")
        bus.click(run, window, "New Browser Window")
        bus.wait_for(lambda: bus.find_in_frames(lambda n: n.get_role_name() == "label"
                                                and "default favorites" in (n.get_name() or "")),
                     "the favourites folder question")
        run.run("xdotool", "type", "--delay", "20", root)
        run.run("xdotool", "key", "Return")
        # Its address reads the folder (after the volume's name) and its status line the count.
        deadline = time.time() + 30
        path = count = None
        while time.time() < deadline:
            for frame in bus.frames():
                if frame.get_name() == name:
                    continue
                paths = [bus.text(n) for n in bus.find(frame, lambda n: n.get_role_name() == "text")
                         if bus.text(n).rstrip("/").endswith(root.rstrip("/"))]
                counts = [n.get_name() for n in bus.find(frame, lambda n: n.get_role_name() == "label")
                          if re.fullmatch(r"\d+ items.*", n.get_name() or "")]
                if paths and counts:
                    path, count = paths[0], counts[0]
            if path and count:
                break
            time.sleep(0.3)
        if not path or not count:
            raise AssertionError("browser window shows no address of %s or no item count" % root)
        log("browser shows %s, %s" % (path, count))
        run.screenshot("address-box-browser")
        run.quit(window)
    finally:
        bus.stop()


# ---- checks: one function each, run in the order of CHECKS ----

def check_books_open(run, books, full):
    """Each kind of book opens on its first page, titled with the book's name, and Ctrl+Q quits."""
    for kind in ("folder", "cbz", "pdf"):
        path = books[kind]
        run.open(path)
        window = run.window_named(os.path.basename(path)) if full else run.any_window()
        run.expect_page(window, 1, kind)
        run.quit(window)


@contextlib.contextmanager
def first_start_traced(run, path, label, full):
    """Opens path as a user's first start (empty settings) with the start-up stamps on, and gives the
    window once it shows page 1; it is quit and the environment restored afterwards."""
    saved = dict(run.env)
    fresh_settings(run, label)
    run.env["TAVRIN_FIRST_PAGE_STAMP"] = "1"
    run.env["TAVRIN_OPENING_TRACE"] = "1"
    try:
        run.open(path)
        window = run.window_named(os.path.basename(path)) if full else run.any_window()
        run.expect_page(window, 1, label)
        yield window
        run.quit(window)
    finally:
        run.env = saved


def check_long_book_opens_on_page_one(run, books, full):
    """A new user opens a 200-page cbz of scanned-size JPEG pages, as comic books are: the window shows
    page 1 (read and decoded for the screen while the program starts, for the screen the X server tells
    of before the toolkit connects), and the program's start-up stamp says the first frame holding it
    was painted."""
    path = os.path.join(books["root"], "long-book.cbz")
    if not os.path.exists(path):
        pages = []
        # Made in memory: the book folder's pages are counted by other checks.
        for page in books["pages"]:
            made = subprocess.run(["convert", page, "-scale", "2000x3000!", "-quality", "90", "jpg:-"],
                env=run.env, capture_output=True, timeout=60)
            assert made.returncode == 0 and made.stdout, "convert made no JPEG of %s: %r" % (page, made.stderr)
            pages.append(made.stdout)
        with zipfile.ZipFile(path, "w") as archive:
            # Page 1 is the only red one: the others cycle through the book's other colours.
            for number in range(1, 201):
                data = pages[0] if number == 1 else pages[1 + (number - 2) % (len(pages) - 1)]
                archive.writestr("page%03d.jpg" % number, data)
    with first_start_traced(run, path, "long-book", full):
        wait_for(lambda: "tavrin-first-page " in run.output(), "the first-page stamp")
        wait_for(lambda: " decode ahead taken " in run.output(), "page 1 taken from its decode made ahead")
        if run.env.get("QT_QPA_PLATFORM") == "xcb":
            # The X server's screen, asked before the toolkit connects, gives the box the viewer tells:
            # the page is decoded once, for that guess or, on a loaded machine where the viewer told its
            # box first, for the box.
            starts = [line for line in run.output().splitlines() if " decode ahead starts" in line]
            assert len(starts) == 1, starts


def check_pdf_opens_from_its_rendering_made_ahead(run, books, full):
    """A new user opens a PDF: the program opened it and rendered page 1 while it started, and the
    window's first paint of page 1 draws from that rendering."""
    with first_start_traced(run, books["pdf"], "pdf-ahead", full):
        wait_for(lambda: " pdf page ahead taken " in run.output(), "page 1 taken with its rendering made ahead")
        wait_for(lambda: "pdf page drawn from its rendering made ahead" in run.output(),
            "page 1 drawn from its rendering made ahead")
        starts = [line for line in run.output().splitlines() if " pdf page ahead starts" in line]
        assert len(starts) == 1, starts


def check_unreadable_book(run, books, full):
    """An unreadable book opens a window and the program keeps running."""
    run.open(books["broken"])
    window = run.any_window()
    run.screenshot("broken")
    run.quit(window)


def check_last_page_question(run, books, full):
    """After a quit on page 4, opening the book again and answering the question shows page 4, and
    history.plist holds the record."""
    run.write_settings({"restoreHistory": 0})
    run.open(books["pages"][3])
    window = run.window_named("book")
    run.expect_page(window, 4, "p04")
    run.quit(window)
    run.write_settings({"restoreHistory": 2})
    run.open(books["folder"])
    # The window takes the book's name once the question is answered.
    run.wait_for_sheet()
    run.run("xdotool", "key", "Return")
    window = run.window_named("book")
    run.expect_page(window, 4, "restored")
    run.quit(window)

    history = os.path.join(run.env["XDG_DATA_HOME"], "tavrin", "history.plist")
    items = history_items(history)
    if not any(item.get("currentIndex") == 3 for item in items):
        raise AssertionError("history.plist has no defaultHistoryItem with currentIndex 3: %r" % items)

    # Left on page 1, the book opens there with no question: there is nothing to restore.
    run.open(books["folder"])
    run.wait_for_sheet()
    run.run("xdotool", "key", "Return")
    window = run.window_named("book")
    run.expect_page(window, 4, "restored-again")
    run.key(window, "Home")
    run.expect_page(window, 1, "back-to-page-1")
    run.quit(window)
    run.open(books["folder"])
    window = run.window_named("book")
    run.expect_page(window, 1, "page-1-unasked")
    shown = run.run("xdotool", "search", "--onlyvisible", "--pid", str(run.program.pid)).stdout.split()
    if len(shown) != 1:
        raise AssertionError("a question was asked although page 1 was the last page read: %r" % shown)
    run.quit(window)


def history_records(run):
    """The defaultHistoryItem records of history.plist and the archive's objects."""
    history = os.path.join(run.env["XDG_DATA_HOME"], "tavrin", "history.plist")
    with open(history, "rb") as source:
        objects = plistlib.load(source)["$objects"]
    return history_items(history), objects


def history_paths(run):
    items, objects = history_records(run)
    paths = []
    for item in items:
        reference = item.get("filePath")
        if isinstance(reference, plistlib.UID) and isinstance(objects[reference.data], str):
            paths.append(objects[reference.data])
    return paths


def check_file_events(run, books, full):
    """While a book is open, changes on disk reach it: a deleted page gives way to the next one."""
    watched = os.path.join(books["root"], "watched")
    shutil.rmtree(watched, ignore_errors=True)
    book = os.path.join(watched, "book")
    shutil.copytree(books["folder"], book)
    run.write_settings({"restoreHistory": 0})
    run.open(os.path.join(book, "p03.png"))
    window = run.window_named("book")
    run.expect_page(window, 3, "events-p03")
    os.remove(os.path.join(book, "p03.png"))
    run.expect_page(window, 4, "events-p04", timeout=2)
    run.quit(window)


def check_file_events_after_a_rename(run, books, full):
    """A moved folder stays open and its history record follows it, a page deleted right after
    the move gives way to the next, and deleting the book asks to close."""
    watched = os.path.join(books["root"], "watched")
    shutil.rmtree(watched, ignore_errors=True)
    book = os.path.join(watched, "book")
    shutil.copytree(books["folder"], book)
    run.write_settings({"restoreHistory": 0, "scalingOption": 0})
    run.open(os.path.join(book, "p04.png"))
    window = run.window_named("book")
    run.expect_page(window, 4, "events-p04")
    moved = os.path.join(watched, "moved")
    os.rename(book, moved)
    # Events are applied in the order they came: the rename first, then the removal under the new path.
    os.remove(os.path.join(moved, "p04.png"))
    run.expect_page(window, 5, "events-p05")
    run.quit(window)
    paths = history_paths(run)
    if moved not in paths:
        raise AssertionError("no history record under %s: %r" % (moved, paths))

    run.open(moved)
    window = run.window_named("moved")
    run.expect_page(window, 1, "events-reopened")
    shutil.rmtree(moved)
    run.wait_for_sheet()
    run.screenshot("events-close-sheet")
    run.program.send_signal(signal.SIGTERM)
    run.program.wait(timeout=10)
    run.program = None


SLOW_COLOURS = [((number * 53) % 200 + 40, (number * 97) % 200 + 40, (number * 31) % 200 + 40) for number in range(30)]


def slow_png_bytes(width, height, colour, seed):
    """A large PNG of noise around a flat-colour centre: slow to decode in full (no scaled decode
    exists for PNG), yet small on disk, since rows repeat in pairs within deflate's window."""
    random.seed(seed)
    noise = bytes(random.getrandbits(8) for _ in range(width * 3 * 3))
    left, right = width * 3 // 10, width * 7 // 10
    top, bottom = height * 3 // 10, height * 7 // 10
    centre = bytes(colour) * (right - left)
    rows = []
    for y in range(height):
        start = ((y // 2) * 3 * 7) % (len(noise) - width * 3)
        row = bytearray(noise[start:start + width * 3])
        if top <= y < bottom:
            row[left * 3:right * 3] = centre
        rows.append(b"\0" + bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 6))
            + chunk(b"IEND", b""))


def process_cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_until_idle(run, quiet=1.0, timeout=180):
    """Waits until the program's processor time stops growing for `quiet` seconds (its thumbnails made)."""
    deadline = time.time() + timeout
    last = process_cpu_seconds(run.program.pid)
    still_since = time.time()
    while time.time() < deadline:
        time.sleep(0.25)
        now = process_cpu_seconds(run.program.pid)
        if now - last > 0.02:
            last = now
            still_since = time.time()
        elif time.time() - still_since >= quiet:
            return
    raise AssertionError("the program never went idle")


def turn_once_and_look(run, book, quick, label):
    """Opens book with quick loading on or off, waits until the program is idle, presses Right and
    answers the centre colour of a screenshot taken at once."""
    run.write_settings({"restoreHistory": 0, "isUsingQuickLoad": quick, "quickLoadImageCount": 1,
                        "transitionEffect": 0})
    run.open(book)
    window = run.window_named(os.path.basename(book))
    run.expect_page(window, 1, label + "-first", colours=SLOW_COLOURS, timeout=60)
    wait_until_idle(run)
    run.key(window, "Right")
    colour = run.centre_pixel(window, label + "-turned")
    run.expect_page(window, 2, label + "-settled", colours=SLOW_COLOURS, timeout=60)
    run.quit(window)
    return colour


def check_quick_loading(run, books, full):
    """With quick loading on, every page's thumbnail is made ahead, so a page turn shows the next page
    at once, before its slow full decode; a control run with quick loading off shows the old page then."""
    book = os.path.join(books["root"], "slow.cbz")
    if not os.path.exists(book):
        with zipfile.ZipFile(book, "w", zipfile.ZIP_DEFLATED) as archive:
            for number, colour in enumerate(SLOW_COLOURS):
                archive.writestr("s%02d.png" % (number + 1), slow_png_bytes(2400, 3600, colour, number))
    if not run.pixels:
        turn_once_and_look(run, book, True, "quick")
        return

    def close(got, number):
        return all(abs(a - b) <= 16 for a, b in zip(got, SLOW_COLOURS[number - 1]))

    quick = turn_once_and_look(run, book, True, "quick")
    if not close(quick, 2):
        raise AssertionError("quick loading: right after the turn the centre is %s, page 2 is %s"
                             % (quick, SLOW_COLOURS[1]))
    control = turn_once_and_look(run, book, False, "control")
    if close(control, 2):
        log("   inconclusive: without quick loading the next page was on screen as soon, so the pages "
            "decode too fast here to tell the two apart")
    elif not close(control, 1):
        raise AssertionError("control run: right after the turn the centre is %s" % (control,))


def check_navigation(run, books, full):
    navigate(run, books["nav"])


def check_go_to_page(run, books, full):
    """Go > Go to Page... (Ctrl+G) on the nine-page book: typing 7 and Return shows page 7."""
    run.write_settings({"restoreHistory": 0, "viewerLoopEvent": 0, "transitionEffect": 0})
    book = books["nav"]
    run.open(book)
    window = run.window_named(os.path.basename(book))
    run.expect_page(window, 1, "goto-open", NAV_COLOURS)
    # The sheet takes the keys: its field holds the current page, selected, so 7 replaces it.
    sheet = run.key_until(window, "ctrl+g", lambda timeout: run.window_named("Go to Page", timeout=timeout))
    run.run("xdotool", "windowfocus", "--sync", sheet)
    run.run("xdotool", "type", "--delay", "50", "7")
    run.run("xdotool", "key", "Return")
    run.expect_page(window, 7, "goto-seven", NAV_COLOURS)
    run.quit(window)


def check_spreads(run, books, full):
    navigate_spreads(run, books["nav"])


def check_reading_keys(run, books, full):
    """The View menu's reading keys: Ctrl+K shows spreads, Ctrl+Shift+L reads them right to left; a
    running slideshow stops on Escape and the page then stays."""
    book = books["nav"]
    run.write_settings({"isSpread": False, "isRTL": False, "defaultPageOrder": 0, "firstPageIsCorver": False,
                        "restoreHistory": 0, "transitionEffect": 0, "slideshowInterval": 1,
                        "viewerLoopEvent": 0})
    run.open(book)
    window = run.window_named(os.path.basename(book))
    run.expect_page(window, 1, "keys-open", NAV_COLOURS)
    run.key_until(window, "ctrl+k", lambda timeout: expect_spread(run, window, 1, 2, "keys-spread"))
    run.key_until(window, "ctrl+shift+l", lambda timeout: expect_spread(run, window, 2, 1, "keys-rtl"))
    run.key_until(window, "ctrl+k", lambda timeout: run.expect_page(window, 1, "keys-single", NAV_COLOURS))

    def turned(timeout):
        run.expect_page(window, 2, "keys-slideshow", NAV_COLOURS, timeout=timeout)

    def page_shown(label):
        pixel = run.centre_pixel(window, label)
        return next((n for n, colour in enumerate(NAV_COLOURS, start=1) if close_to(pixel, colour)), None)

    run.key_until(window, "F5", turned)
    run.key(window, "Escape")
    # A slideshow with a 1 s interval would have turned several pages in 4 s.
    time.sleep(1.5)
    settled = page_shown("keys-stopped")
    time.sleep(4)
    still = page_shown("keys-still")
    if settled is None or still != settled:
        raise AssertionError("Escape did not stop the slideshow: page %s, then %s" % (settled, still))
    run.quit(window)


def colour_box(run, shot, colour, area):
    """The bounding box (x, y, w, h) of the pixels near colour inside area (x, y, w, h) of a screenshot, and
    their count; (None, 0) when there are none."""
    left, top, width, height = area
    wanted = "rgb(%d,%d,%d)" % colour
    text = run.run("convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage",
                   "-fuzz", "6%", "-fill", "black", "+opaque", wanted, "-fill", "white", "-opaque", wanted,
                   "-format", "%@ %[fx:mean*w*h]", "info:").stdout.strip()
    box, count = text.rsplit(" ", 1)
    if float(count) < 1:
        return None, 0
    size, x, y = box.split("+")
    w, h = size.split("x")
    return (left + int(x), top + int(y), int(w), int(h)), float(count)


def check_thumbnail_bar_takes_clicks_and_lets_pages_turn(run, books, full):
    """Up opens the thumbnail bar; one click on a thumbnail opens its page (not the page turn a click on
    the page would make), and Page Down still turns pages with the bar open."""
    book = books["nav"]
    run.write_settings({"isSpread": False, "isRTL": False, "restoreHistory": 0, "transitionEffect": 0,
                        "thumbnailBarOpenClickCount": 1, "thumbnailsStyle": 0})
    run.open(book)
    window = run.window_named(os.path.basename(book))
    run.expect_page(window, 1, "bar-open", NAV_COLOURS)
    left, top, width, height = run.geometry(window)
    lower = (left, top + height * 2 // 3, width, height // 3)
    found = {}

    def bar_shown(timeout):
        deadline = time.time() + timeout
        while True:
            box, count = colour_box(run, run.screenshot("bar-shown"), NAV_COLOURS[2], lower)
            if box is not None and count >= 200:
                found["third"] = box
                return
            if time.time() > deadline:
                raise AssertionError("Up showed no thumbnail bar")
            time.sleep(0.5)

    # View > Show Thumbnails is Up in a viewer whose position bar lies at the bottom.
    run.key_until(window, "Up", bar_shown)
    third = found["third"]
    run.move_pointer(str(third[0] + third[2] // 2), str(third[1] + third[3] // 2))
    run.run("xdotool", "click", "1")
    run.expect_page(window, 3, "bar-clicked", NAV_COLOURS)
    run.key(window, "Next")
    run.expect_page(window, 4, "bar-page-down", NAV_COLOURS)
    run.key(window, "Next")
    run.expect_page(window, 5, "bar-page-down-again", NAV_COLOURS)
    run.quit(window)


def check_a_wrong_password_is_asked_again(run, books, full):
    """A password the archive refuses brings the question back; the right one then shows page 1."""
    if not shutil.which("zip"):
        raise AssertionError("the zip command is needed to make a locked book")
    work = os.path.join(books["root"], "locked-pages")
    os.makedirs(work, exist_ok=True)
    names = []
    for number, colour in enumerate(NAV_COLOURS[:2], start=1):
        names.append("l%02d.png" % number)
        with open(os.path.join(work, names[-1]), "wb") as out:
            out.write(png_bytes(PAGE_SIZE[0], PAGE_SIZE[1], colour, number))
    book = os.path.join(books["root"], "locked.cbz")
    if os.path.exists(book):
        os.remove(book)
    subprocess.run(["zip", "-q", "-P", "SECRET", book] + names, cwd=work, check=True)
    run.write_settings({"isSpread": False, "restoreHistory": 0, "transitionEffect": 0})
    run.open(book)

    def answer(password):
        run.wait_for_sheet()
        sheet = [w for w in run.run("xdotool", "search", "--onlyvisible", "--pid",
                                    str(run.program.pid)).stdout.split()][-1]
        run.run("xdotool", "windowfocus", "--sync", sheet)
        run.run("xdotool", "type", "--delay", "30", password)
        run.run("xdotool", "key", "Return")
        # The sheet goes before anything else is asked.
        wait_for(lambda: sheet not in run.run("xdotool", "search", "--onlyvisible", "--pid",
                                               str(run.program.pid)).stdout.split(), "the password sheet to close")

    answer("WRONG")
    answer("SECRET")
    window = run.window_named(os.path.basename(book))
    run.expect_page(window, 1, "locked-open", NAV_COLOURS)
    run.quit(window)


def check_small_pages_are_not_enlarged(run, books, full):
    """With "Do not enlarge pages smaller than the window" on (the default), a 60x90 page fitted to the
    window is drawn at its own size; turned off, it fills the window's height."""
    folder = os.path.join(books["root"], "small-pages")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "s01.png"), "wb") as out:
        out.write(png_bytes(60, 90, NAV_COLOURS[2], 1))
    for enlarge in (False, True):
        settings = {"restoreHistory": 0, "transitionEffect": 0, "isSpread": False}
        if enlarge:
            settings["shrinkUnderWindowSize"] = False
        else:
            run.remove_settings("shrinkUnderWindowSize")
        run.write_settings(settings)
        run.open(folder)
        window = run.window_named("small-pages")
        run.expect_page(window, 3, "small-open-%s" % enlarge, NAV_COLOURS)
        deadline = time.time() + 20
        while True:
            box, _ = colour_box(run, run.screenshot("small-%s" % enlarge), NAV_COLOURS[2], run.geometry(window))
            drawn = box[3] if box else 0
            if (drawn > 200) if enlarge else (80 <= drawn <= 100):
                break
            if time.time() > deadline:
                raise AssertionError("a 90-pixel-high page is drawn %d pixels high (enlarging %s)" % (drawn, enlarge))
            time.sleep(0.5)
        run.quit(window)


def check_open_dialog_enters_a_typed_folder(run, books, full):
    """File > Open (Ctrl+O): a folder path typed into the name box and Return goes into that folder, as
    in any file chooser, instead of opening the folder as a book; Escape then closes the chooser."""
    book = books["nav"]
    folder = os.path.join(books["root"], "small-pages")
    os.makedirs(folder, exist_ok=True)
    run.write_settings({"restoreHistory": 0, "transitionEffect": 0})
    run.open(book)
    window = run.window_named(os.path.basename(book))
    run.expect_page(window, 1, "open-dialog-book", NAV_COLOURS)

    def shown():
        return run.run("xdotool", "search", "--onlyvisible", "--pid", str(run.program.pid)).stdout.split()

    run.key_until(window, "ctrl+o", lambda timeout: wait_for(lambda: len(shown()) >= 2, "the open dialog", timeout))
    chooser = [w for w in shown() if w != window][-1]
    run.run("xdotool", "windowfocus", "--sync", chooser)
    run.run("xdotool", "type", "--delay", "20", folder)
    run.run("xdotool", "key", "Return")
    time.sleep(3)
    if chooser not in shown():
        raise AssertionError("Return on a typed folder closed the chooser (the folder was opened as a book)")
    if run.run("xdotool", "search", "--onlyvisible", "--name", "^small-pages$").stdout.split():
        raise AssertionError("Return on a typed folder opened it as a book")
    # The first Escape may only close the name box's completion list.
    for attempt in range(3):
        run.run("xdotool", "windowfocus", "--sync", chooser)
        run.run("xdotool", "key", "Escape")
        try:
            wait_for(lambda: chooser not in shown(), "the chooser to close", 3)
            break
        except AssertionError:
            if attempt == 2:
                raise
    run.quit(window)


def check_address_box(run, books, full):
    address_box_badges(run, books["root"])


# ---- next book ----

# Three books side by side: the first page's colour names the book.
SHELF_BOOKS = {
    "A.cbz": [(220, 40, 40), (230, 200, 30)],
    "B.cbz": [(40, 180, 60), (170, 60, 200)],
    "C.cbz": [(40, 70, 220), (30, 200, 200)],
}


def make_shelf(root):
    """A folder of books A, B and C with a text file and a hidden book that are no siblings."""
    shelf = os.path.join(root, "shelf")
    os.makedirs(shelf, exist_ok=True)
    for name, colours in SHELF_BOOKS.items():
        with zipfile.ZipFile(os.path.join(shelf, name), "w") as archive:
            for number, colour in enumerate(colours, start=1):
                archive.writestr("s%02d.png" % number, png_bytes(PAGE_SIZE[0], PAGE_SIZE[1], colour, number))
    with open(os.path.join(shelf, "notes.txt"), "w") as out:
        out.write("not a book\n")
    shutil.copy(os.path.join(shelf, "A.cbz"), os.path.join(shelf, ".hidden.cbz"))
    return shelf


def next_book(run, shelf):
    """Paging past the last page opens the folder's next book, and after the last book the first."""
    # Single pages, left to right: the spread steps before leave their settings behind.
    run.write_settings({"restoreHistory": 0, "viewerLoopEvent": 2, "transitionEffect": 0, "isSpread": False,
                        "isRTL": False})
    run.open(os.path.join(shelf, "B.cbz"))
    window = run.window_named("B.cbz")
    run.expect_page(window, 1, "shelf-B", SHELF_BOOKS["B.cbz"])
    for name, shown in (("C.cbz", "B.cbz"), ("A.cbz", "C.cbz")):
        # As a reader does: the last page is on screen before the key that pages past it.
        run.key_until_page(window, "End", 2, "shelf-%s-last" % shown[0], SHELF_BOOKS[shown])
        run.key(window, "Right")
        window = run.window_named(name)
        run.expect_page(window, 1, "shelf-" + name[0], SHELF_BOOKS[name])
    run.quit(window)


def check_next_book(run, books, full):
    next_book(run, make_shelf(books["root"]))


# ---- what a new user meets first ----

def start_program(run, args):
    """Starts the program with any arguments (none, or several), its output kept as open() keeps it."""
    log("start tavrin " + " ".join(args))
    run.launches += 1
    run.output_path = os.path.join(run.work, "%02d-tavrin.log" % run.launches)
    with open(run.output_path, "wb") as output:
        run.program = subprocess.Popen([run.tavrin] + list(args), env=run.env, cwd=run.work,
                                       stdout=output, stderr=subprocess.STDOUT)


def end_program(run):
    if run.program and run.program.poll() is None:
        run.program.send_signal(signal.SIGTERM)
        try:
            run.program.wait(timeout=10)
        except subprocess.TimeoutExpired:
            run.program.kill()
            run.program.wait(timeout=10)
    run.program = None


def fresh_settings(run, name):
    """Points the program at empty settings, history and cache folders (a user's first start)."""
    home = os.path.join(run.work, "fresh-" + name)
    for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        path = os.path.join(home, variable.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        run.env[variable] = path


def wait_for(condition, what, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def column_colours(run, window, label):
    """The colours down the middle of the window's lower three quarters, every 8 pixels."""
    left, top, width, height = run.geometry(window)
    shot = run.screenshot(label)
    first = top + height // 4
    text = run.run("convert", shot, "-crop", "1x%d+%d+%d" % (height * 3 // 4 - 4, left + width // 2, first),
                   "+repage", "-depth", "8", "txt:-").stdout
    colours = []
    for line in text.splitlines()[1:]:
        if "(" not in line:
            continue
        y = int(line.split(":")[0].split(",")[1])
        if y % 8:
            continue
        colours.append(parenthesised_colour(line))
    return colours


def settled_column(run, window, label):
    """The middle column once two looks in a row agree (the drawing has caught up)."""
    last = column_colours(run, window, label)
    deadline = time.time() + 20
    while time.time() < deadline:
        now = column_colours(run, window, label)
        if now == last:
            return now
        last = now
    raise AssertionError("the page never settled (%s)" % label)


def resize_to(run, window, width, height):
    run.run("xdotool", "windowsize", "--sync", window, str(width), str(height))
    wait_for(lambda: run.geometry(window)[2:] == (width, height), "the window at %dx%d" % (width, height))


def check_resize_keeps_the_page_placed(run, books, full):
    book = books["nav"]
    """Growing the window places the page as a fresh turn at that size does."""
    run.write_settings({"restoreHistory": 0, "transitionEffect": 0, "isSpread": False, "isRTL": False})
    run.open(book)
    window = run.window_named(os.path.basename(book))
    run.expect_page(window, 1, "resize-open", NAV_COLOURS)
    # From small to large and back, within the 1280x1024 screen.
    run.run("xdotool", "windowmove", "--sync", window, "0", "0")
    for width, height in ((500, 400), (1200, 950), (1200, 300), (1100, 850)):
        resize_to(run, window, width, height)
    run.expect_page(window, 1, "resize-settled", NAV_COLOURS)
    resized = settled_column(run, window, "resize-after")
    run.key(window, "Right")
    run.expect_page(window, 2, "resize-next", NAV_COLOURS)
    run.key(window, "Left")
    run.expect_page(window, 1, "resize-turned", NAV_COLOURS)
    turned = settled_column(run, window, "resize-turned-column")
    differing = [i for i, (a, b) in enumerate(zip(resized, turned)) if any(abs(x - y) > 12 for x, y in zip(a, b))]
    if len(resized) != len(turned) or differing:
        raise AssertionError("after resizing the page lies elsewhere than after a turn (rows %s)" % differing[:8])
    run.quit(window)


def check_animated_turns_end_on_the_right_page(run, books, full):
    """With a push and then a fade, five Rights turn the nine-page book to page 6, and the window then
    shows that page alone (no part of the turn is left on screen). A turn asked for while one is still
    running is not taken, so each Right comes once the page before it fills the window."""
    book = books["nav"]
    for effect in (1, 2):
        run.write_settings({"restoreHistory": 0, "viewerLoopEvent": 0, "transitionEffect": effect,
                            "isSpread": False, "isRTL": False, "scalingOption": 0})
        run.open(book)
        window = run.window_named(os.path.basename(book))
        run.expect_page(window, 1, "turn-%d-open" % effect, NAV_COLOURS)
        for page in range(2, 7):
            if page == 2:
                run.key_until_page(window, "Right", 2, "turn-%d-first" % effect, NAV_COLOURS)
            else:
                run.key(window, "Right")
            for fraction in (0.3, 0.7):
                run.expect_page(window, page, "turn-%d-page%d-%d" % (effect, page, fraction * 10), NAV_COLOURS,
                                fraction)
            time.sleep(0.3)
        for fraction in (0.5, 0.3, 0.7):
            run.expect_page(window, 6, "turn-%d-page6-%d" % (effect, fraction * 10), NAV_COLOURS, fraction)
        run.quit(window)
    run.write_settings({"transitionEffect": 0})


def squares_png_bytes(width, height, side):
    """An RGB image of side x side squares, each of its own colour."""
    rows = []
    columns = (width + side - 1) // side
    for y in range(height):
        band = y // side
        row = bytearray([0])
        for column in range(columns):
            colour = ((column * 67 + band * 29) % 256, (column * 23 + band * 97) % 256, (column * 151 + band * 53) % 256)
            row += bytes(colour) * min(side, width - column * side)
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 6))
            + chunk(b"IEND", b""))


def centre_and_neighbours(run, window, label, distance):
    """The colour at the window's centre, then 'distance' pixels left, right, above and below it."""
    left, top, width, height = run.geometry(window)
    x, y = left + width // 2, top + height // 2
    shot = run.screenshot(label)
    return [screen_pixel(run, shot, x + dx, y + dy)
            for dx, dy in ((0, 0), (-distance, 0), (distance, 0), (0, -distance), (0, distance))]


def check_resize_keeps_the_zoomed_part_in_view(run, books, full):
    """At actual size a 2400x3200 page of coloured squares is scrolled into, then the window is made
    smaller: the colour at the window's centre stays the same."""
    folder = os.path.join(books["root"], "squares")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "squares.png"), "wb") as out:
        out.write(squares_png_bytes(2400, 3200, 60))
    run.write_settings({"restoreHistory": 0, "transitionEffect": 0, "isSpread": False, "isRTL": False,
                        "scalingOption": 2, "trimmingMargin": 0})
    run.open(folder)
    window = run.window_named(os.path.basename(folder))
    run.run("xdotool", "windowmove", "--sync", window, "0", "0")
    resize_to(run, window, 1100, 900)
    for _ in range(12):
        run.key(window, "Down")
    # The centre must lie well inside one square, so a pixel either way cannot change its colour.
    for attempt in range(6):
        settled_column(run, window, "squares-scrolled-%d" % attempt)
        around = centre_and_neighbours(run, window, "squares-before-%d" % attempt, 4)
        before = around[0]
        if all(close_to(before, other) for other in around[1:]):
            break
        run.key(window, "Down")
    else:
        raise AssertionError("the centre stays on the edge of a square")
    resize_to(run, window, 800, 660)
    settled_column(run, window, "squares-resized")
    after = run.centre_pixel(window, "squares-after")
    if any(abs(a - b) > 12 for a, b in zip(before, after)):
        raise AssertionError("the centre was %s before the resize and %s after" % (before, after))
    run.quit(window)
    run.write_settings({"scalingOption": 0})


def check_closing_the_last_window_quits(run, books, full):
    book = books["cbz"]
    """Ctrl+W on the only window ends the program: nothing is left running without a window."""
    run.write_settings({"restoreHistory": 0})
    run.open(book)
    window = run.window_named(os.path.basename(book))
    for _ in range(4):
        run.run("xdotool", "windowfocus", "--sync", window)
        run.run("xdotool", "key", "ctrl+w")
        try:
            run.program.wait(timeout=5)
            break
        except subprocess.TimeoutExpired:
            pass
    else:
        raise AssertionError("tavrin kept running after its last window closed")
    run.program = None


def check_refused_files_are_shown(run, books, full):
    folder = os.path.dirname(books["cbz"])
    """Files refused on the command line are named in an alert; with nothing else to show, the program
    then ends (status 1) instead of going on to an empty first start."""
    saved = dict(run.env)
    fresh_settings(run, "refused")
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w") as out:
        out.write("not a book\n")
    try:
        start_program(run, [notes, os.path.join(folder, "nope.cbz")])
        alert = run.window_named("Not Opened")
        run.key(alert, "Return")
        wait_for(lambda: not run.run("xdotool", "search", "--onlyvisible", "--name", "^Not Opened$").stdout.split(),
                 "the alert to close")
        try:
            code = run.program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise AssertionError("tavrin kept running after refusing every file it was given")
        if code != 1:
            raise AssertionError("tavrin ended with status %d after the refusals:\n%s" % (code, run.output()))
        run.program = None
    finally:
        end_program(run)
        run.env = saved


def check_folders_under_tmp_are_browsed(run, books, full):
    """A favourite under /tmp lists its sub-folders, and a double click on one enters it."""
    saved = dict(run.env)
    fresh_settings(run, "tmp")
    base = tempfile.mkdtemp(prefix="tavrin-e2e-", dir="/tmp")
    favourite = os.path.join(base, "books")
    for name in ("Other", "Series"):
        os.makedirs(os.path.join(favourite, name))
    with open(os.path.join(favourite, "Series", "p01.png"), "wb") as out:
        out.write(png_bytes(60, 80, PAGE_COLOURS[0], 1))
    # The first start asks for a favourite folder in a chooser that starts in the home folder: with
    # HOME there, Return takes it.
    run.env["HOME"] = favourite
    try:
        start_program(run, [])
        # The question may be answered before it is seen here: the browser on the folder is what counts.
        deadline = time.time() + 60
        while not run.run("xdotool", "search", "--onlyvisible", "--name", "^books$").stdout.split():
            if time.time() > deadline:
                raise AssertionError("the first start's folder question did not take the home folder")
            if run.program.poll() is not None:
                raise AssertionError("tavrin ended early (%s):\n%s" % (run.program.returncode, run.output()))
            chooser = run.run("xdotool", "search", "--onlyvisible", "--name", "^tavrin$").stdout.split()
            if chooser:
                run.run("xdotool", "windowfocus", "--sync", chooser[-1])
                run.run("xdotool", "key", "--window", chooser[-1], "Return")
            time.sleep(0.5)
        browser = run.window_named("books")
        left, top, _, _ = run.geometry(browser)
        # The list's second row, "Series" (the new window's layout is fixed: 1024x768, the toolbar
        # above the address box, default columns).
        deadline = time.time() + 30
        while True:
            run.move_pointer(str(left + 420), str(top + 133))
            run.run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
            found = run.run("xdotool", "search", "--onlyvisible", "--name", "^Series$").stdout.split()
            if found:
                break
            if time.time() > deadline:
                raise AssertionError("a double click on a folder under /tmp did not enter it")
            time.sleep(0.5)
        run.screenshot("tmp-entered")
    finally:
        end_program(run)
        run.env = saved
        shutil.rmtree(base, ignore_errors=True)


# ---- animated pages ----

# The frames of the animations: their centre pixel names the frame.
ANIMATION_COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]


def lzw_literal(indices, min_code_size=2):
    """GIF image data made of literal codes only, with a clear code before the code width would grow."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width = min_code_size + 1
    limit = (1 << width) - (end + 1) - 1
    codes, run = [clear], 0
    for index in indices:
        if run == limit:
            codes.append(clear)
            run = 0
        codes.append(index)
        run += 1
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    blocks = b""
    for i in range(0, len(data), 255):
        part = bytes(data[i:i + 255])
        blocks += bytes([len(part)]) + part
    return bytes([min_code_size]) + blocks + b"\x00"


def flat_gif(size, delay_cs, loop):
    """One full frame per animation colour, each delay_cs long, looping loop times (0 for ever)."""
    palette = b"".join(bytes(colour) for colour in ANIMATION_COLOURS)
    out = b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF1, 0, 0) + palette
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loop) + b"\x00"
    for index in range(len(ANIMATION_COLOURS)):
        out += b"\x21\xf9\x04" + struct.pack("<BHB", 0, delay_cs, 0) + b"\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, size, size, 0) + lzw_literal([index] * (size * size))
    return out + b"\x3b"


def flat_apng(size, delay_ms, plays):
    """One full frame per animation colour on an APNG of size x size; acTL plays as given."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
    out += chunk(b"acTL", struct.pack(">II", len(ANIMATION_COLOURS), plays))
    sequence = 0
    for index, colour in enumerate(ANIMATION_COLOURS):
        out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, size, size, 0, 0, delay_ms, 1000, 0, 0))
        sequence += 1
        rows = zlib.compress((b"\x00" + bytes(colour) * size) * size)
        if index == 0:
            out += chunk(b"IDAT", rows)
        else:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + rows)
            sequence += 1
    return out + chunk(b"IEND", b"")


def animation_folder(root, name, data):
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "animated" + (".gif" if data.startswith(b"GIF") else ".png"))
    with open(path, "wb") as out:
        out.write(data)
    return folder


def nearest_frame(pixel):
    """The index of the animation colour the pixel shows, None for anything else."""
    for index, colour in enumerate(ANIMATION_COLOURS):
        if all(abs(a - b) <= 24 for a, b in zip(pixel, colour)):
            return index
    return None


def frame_samples(run, window, label, seconds, every=0.1):
    """The frames seen at the window's centre, a look every `every` seconds or as fast as screenshots
    go. The window's place is asked once for the series: a look is one screenshot."""
    left, top, width, height = run.geometry(window)
    frames = []
    started = time.time()
    while time.time() - started < seconds:
        taken = time.time()
        frame = nearest_frame(screen_pixel(run, run.screenshot(label), left + width // 2, top + height // 2))
        if frame is not None:
            frames.append(frame)
        time.sleep(max(0.0, every - (time.time() - taken)))
    return frames


def distinct(frames):
    seen = []
    for frame in frames:
        if not seen or seen[-1] != frame:
            seen.append(frame)
    return seen


def full_round(seen, frames=4):
    """Whether the frames seen include every frame once, one after the other, in order."""
    return any(all(seen[i + k] == (seen[i] + k) % frames for k in range(frames))
               for i in range(len(seen) - frames + 1))


def check_animated_gif_plays(run, books, full):
    """A folder holding one 4-frame GIF (1.5 s a frame, endless) plays its colours in order as soon as
    it is shown, and keeps looping. A frame lasts longer than a look takes on a busy machine, so every
    frame is seen."""
    folder = animation_folder(books["root"], "gif-book", flat_gif(64, 150, 0))
    run.write_settings({"restoreHistory": 0, "isUseCustomGifFrameDuration": False})
    run.open(folder)
    window = run.window_named("gif-book")
    frames = frame_samples(run, window, "gif", 3.0)
    # The screen can lag behind the program on a busy machine (the X server draws the program's
    # frames in a burst, after a screenshot already took an old one), so two looks say nothing about
    # the time between frames, and with four frames any change is a step forward. What playing in
    # order shows is a full round seen frame after frame; an animation started again and again (0, 1,
    # 0, 1, ...) never shows one.
    def looping(seen):
        return full_round(seen) and len(seen) >= 5

    deadline = time.time() + 40
    while time.time() < deadline and not looping(distinct(frames)):
        frames += frame_samples(run, window, "gif", 1.0)
    seen = distinct(frames)
    if not looping(seen):
        raise AssertionError("the GIF's frames on screen were %s, not the four colours looping in order" % seen)
    run.quit(window)


def check_play_once_png_ends_on_its_last_frame(run, books, full):
    """An APNG that plays once shows every frame and stays on the last."""
    folder = animation_folder(books["root"], "png-book", flat_apng(64, 400, 1))
    run.write_settings({"restoreHistory": 0})
    run.open(folder)
    window = run.window_named("png-book")
    deadline = time.time() + 30
    seen = []
    while time.time() < deadline and seen[-1:] != [3]:
        seen = distinct(seen + frame_samples(run, window, "apng", 1.0))
    if seen[-1:] != [3] or seen != sorted(seen):
        raise AssertionError("the play-once APNG showed %s, not its frames in order ending on the last" % seen)
    time.sleep(1.0)
    if nearest_frame(run.centre_pixel(window, "apng-after")) != 3:
        raise AssertionError("the play-once APNG did not stay on its last frame")
    run.quit(window)


def check_frame_steps_pause_and_step(run, books, full):
    """Animation > Next Frame (Ctrl+]) pauses a playing GIF and each press shows the following frame."""
    folder = animation_folder(books["root"], "step-book", flat_gif(64, 50, 0))
    run.write_settings({"restoreHistory": 0, "isUseCustomGifFrameDuration": False})
    run.open(folder)
    window = run.window_named("step-book")
    deadline = time.time() + 20
    while time.time() < deadline and nearest_frame(run.centre_pixel(window, "step-start")) is None:
        time.sleep(0.2)
    run.key(window, "ctrl+bracketright")
    time.sleep(0.5)
    first = nearest_frame(run.centre_pixel(window, "step-paused"))
    time.sleep(1.2)
    if first is None or nearest_frame(run.centre_pixel(window, "step-still")) != first:
        raise AssertionError("after a frame step the GIF did not stay on frame %s" % first)
    run.key(window, "ctrl+bracketright")
    deadline = time.time() + 10
    got = None
    while time.time() < deadline:
        got = nearest_frame(run.centre_pixel(window, "step-next"))
        if got == (first + 1) % len(ANIMATION_COLOURS):
            break
        time.sleep(0.2)
    else:
        raise AssertionError("a second frame step showed frame %s after frame %d" % (got, first))
    run.quit(window)


def check_animation_hud_steps_frames(run, books, full):
    """Window > Show Animation HUD (Ctrl+Shift+A) over a playing GIF: the panel's frame buttons are enabled,
    its one-frame-forward button pauses the page and shows the following frame, and its frame slider,
    clicked at its end and dragged back, shows the frame it is moved to."""
    folder = animation_folder(books["root"], "hud-book", flat_gif(64, 50, 0))
    bus = accessibility(run)
    try:
        if bus.atspi is None:
            raise AssertionError("Python's Atspi bindings are missing (python3-gi, gir1.2-atspi-2.0)")
        run.write_settings({"restoreHistory": 0, "isUseCustomGifFrameDuration": False})
        run.open(folder)
        window = run.window_named("hud-book")
        deadline = time.time() + 20
        while time.time() < deadline and nearest_frame(run.centre_pixel(window, "hud-start")) is None:
            time.sleep(0.2)
        run.key(window, "ctrl+shift+a")
        enabled = bus.atspi.StateType.ENABLED

        def forward_button():
            buttons = bus.find_in_frames(lambda n: n.get_role_name() == "push button"
                                         and n.get_name() == "\u2758\u25b6")
            return buttons[0] if buttons else None

        bus.wait_for(lambda: forward_button() is not None and forward_button().get_state_set().contains(enabled),
                     "enabled one-frame-forward button in the animation panel")

        def press_forward():
            left, top, width, height = bus.extents(forward_button())
            run.move_pointer(str(left + width // 2), str(top + height // 2))
            run.run("xdotool", "click", "1")

        press_forward()
        time.sleep(0.5)
        first = nearest_frame(run.centre_pixel(window, "hud-paused"))
        time.sleep(1.2)
        if first is None or nearest_frame(run.centre_pixel(window, "hud-still")) != first:
            raise AssertionError("after the panel's frame step the GIF did not stay on frame %s" % first)
        press_forward()
        deadline = time.time() + 10
        got = None
        while time.time() < deadline:
            got = nearest_frame(run.centre_pixel(window, "hud-next"))
            if got == (first + 1) % len(ANIMATION_COLOURS):
                break
            time.sleep(0.2)
        else:
            raise AssertionError("the panel's second frame step showed frame %s after frame %d" % (got, first))

        # A click at the right end of the frame slider moves it there (the last frame); its handle,
        # now at that end, dragged to the left end shows the first frame.
        def slider_extents():
            sliders = bus.find_in_frames(lambda n: n.get_role_name() == "slider")
            if not sliders:
                raise AssertionError("no frame slider in the animation panel")
            return bus.extents(sliders[0])

        def wait_for_frame(wanted, label, what):
            deadline = time.time() + 10
            got = None
            while time.time() < deadline:
                got = nearest_frame(run.centre_pixel(window, label))
                if got == wanted:
                    return
                time.sleep(0.2)
            raise AssertionError("%s showed frame %s, not %d" % (what, got, wanted))

        left, top, width, height = slider_extents()
        y = str(top + height // 2)
        run.move_pointer(str(left + width - 3), y)
        run.run("xdotool", "click", "1")
        wait_for_frame(len(ANIMATION_COLOURS) - 1, "hud-slider-end", "a click at the slider's right end")
        run.move_pointer(str(left + width - 5), y)
        run.run("xdotool", "mousedown", "1")
        for x in (left + width * 2 // 3, left + width // 3, left + 2):
            run.move_pointer(str(x), y)
        run.run("xdotool", "mouseup", "1")
        wait_for_frame(0, "hud-slider-drag", "dragging the slider's handle to its left end")
        run.key(window, "ctrl+shift+a")
        run.quit(window)
    finally:
        bus.stop()


# Two six-page siblings for the slideshow: every page of the second differs from every page of the first.
SLIDESHOW_BOOKS = {
    "S1.cbz": PAGE_COLOURS,
    "S2.cbz": [(240, 130, 20), (120, 120, 120), (250, 250, 250), (110, 50, 10), (10, 110, 70), (200, 150, 200)],
}


def check_slideshow_runs_into_the_next_book(run, books, full):
    """Slideshow > Run (F5) with a 1 s interval turns every page of the book and, with the next book
    opened at the end, goes on in the sibling."""
    shelf = os.path.join(books["root"], "slideshow")
    os.makedirs(shelf, exist_ok=True)
    for name, colours in SLIDESHOW_BOOKS.items():
        with zipfile.ZipFile(os.path.join(shelf, name), "w") as archive:
            for number, colour in enumerate(colours, start=1):
                archive.writestr("p%02d.png" % number, png_bytes(PAGE_SIZE[0], PAGE_SIZE[1], colour, number))
    run.write_settings({"restoreHistory": 0, "viewerLoopEvent": 2, "transitionEffect": 0, "isSpread": False,
                        "isRTL": False, "slideshowInterval": 1, "continueSlideshowInLoopEvent": True})
    run.open(os.path.join(shelf, "S1.cbz"))
    window = run.window_named("S1.cbz")
    run.expect_page(window, 1, "slideshow-S1", SLIDESHOW_BOOKS["S1.cbz"])

    def slideshow_started(timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            pixel = run.centre_pixel(window, "slideshow-started")
            if not close_to(pixel, SLIDESHOW_BOOKS["S1.cbz"][0]):
                return
            time.sleep(0.3)
        raise AssertionError("the slideshow did not start")

    run.key_until(window, "F5", slideshow_started)

    def sibling_page(label):
        pixel = run.centre_pixel(window, label)
        for number, colour in enumerate(SLIDESHOW_BOOKS["S2.cbz"], start=1):
            if close_to(pixel, colour):
                return number
        return None

    # Pages turn every second, so the sibling's first page may already have gone by a look later:
    # any of its pages proves it opened, and a later one that the slideshow went on there.
    deadline = time.time() + 15
    first = None
    while time.time() < deadline and first is None:
        first = sibling_page("slideshow-S2")
    if first is None:
        raise AssertionError("the slideshow never reached the next book's pages")
    later = None
    deadline = time.time() + 15
    while time.time() < deadline and not later:
        got = sibling_page("slideshow-S2-next")
        later = got if got and got > first else None
    if not later:
        raise AssertionError("the slideshow stopped on page %d of the next book" % first)
    run.key(run.window_named("S2.cbz"), "F5")
    window = run.window_named("S2.cbz")
    run.remove_settings("slideshowInterval", "continueSlideshowInLoopEvent")
    run.quit(window)


# Not in CHECKS yet: under Xvfb the viewer does not appear after Return in the history pane; add it
# to CHECKS (full runs) once that is found.
def check_history_pane_reopens_the_book(run, books, full):
    """A book read to page 4 and quit is listed in a new browser's history pane: Go > History (its
    key), Down and Return open it again on page 4."""
    saved = dict(run.env)
    fresh_settings(run, "history")
    root = books["root"]
    # The first start asks for a favourite folder in a chooser that starts in the home folder.
    run.env["HOME"] = root
    try:
        run.write_settings({"restoreHistory": 1})
        run.open(books["pages"][3])
        window = run.window_named("book")
        run.expect_page(window, 4, "history-read")
        run.quit(window)

        start_program(run, [])
        name = os.path.basename(root.rstrip("/"))
        deadline = time.time() + 60
        while not run.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name).stdout.split():
            if time.time() > deadline:
                raise AssertionError("no browser window on %s after a start without a file" % root)
            if run.program.poll() is not None:
                raise AssertionError("tavrin ended early (%s):\n%s" % (run.program.returncode, run.output()))
            chooser = run.run("xdotool", "search", "--onlyvisible", "--name", "^tavrin$").stdout.split()
            if chooser:
                run.run("xdotool", "windowfocus", "--sync", chooser[-1])
                run.run("xdotool", "key", "--window", chooser[-1], "Return")
            time.sleep(0.5)
        browser = run.window_named(name)
        run.key(browser, "ctrl+y")
        history = run.window_named("History")
        # The pane may take the keys before its list is filled: Down then Return again until the
        # book opens (a list of one row stays on it).
        window = None
        for _ in range(4):
            run.key(history, "Down")
            run.key(history, "Return")
            try:
                window = run.window_named("book", timeout=10)
                break
            except AssertionError:
                history = run.window_named("History")
        if window is None:
            raise AssertionError("the history pane's row did not open the book")
        run.expect_page(window, 4, "history-reopened")
        run.quit(window)
    finally:
        end_program(run)
        run.env = saved


# ---- bookmarks ----

def archived_value(objects, value):
    """A keyed archive's value with its references, arrays, dictionaries and nested archives resolved."""
    if isinstance(value, bytes) and value.startswith(b"bplist00"):
        nested = plistlib.loads(value)
        if isinstance(nested, dict) and "$objects" in nested:
            return archived_value(nested["$objects"], nested["$top"]["root"])
        return nested
    if isinstance(value, plistlib.UID):
        return archived_value(objects, objects[value.data])
    if isinstance(value, dict) and "NS.keys" in value:
        return {archived_value(objects, k): archived_value(objects, v)
                for k, v in zip(value["NS.keys"], value["NS.objects"])}
    if isinstance(value, dict) and "NS.objects" in value:
        return [archived_value(objects, v) for v in value["NS.objects"]]
    return value


def bookmarked_keys(run):
    """The "normalizedKeyTitle" of every bookmark record in history.plist."""
    items, objects = history_records(run)
    keys = []
    for item in items:
        records = archived_value(objects, item.get("bookmarkedItems"))
        for record in records if isinstance(records, list) else []:
            if isinstance(record, dict):
                keys.append(record.get("normalizedKeyTitle"))
    return keys


def check_bookmark_made_before_quitting(run, books, full):
    """Go > Add Bookmark (Ctrl+D) on page 4 and Ctrl+Q at once: after a relaunch, Home and Move Next
    Bookmark (Ctrl+Shift+Down) show page 4, and history.plist holds page 4's record."""
    run.write_settings({"restoreHistory": 1, "viewerLoopEvent": 0, "transitionEffect": 0, "isSpread": 0})
    run.open(books["nav"])
    window = run.window_named("nav.cbz")
    run.expect_page(window, 1, "bookmark-open", NAV_COLOURS)
    run.key_until_page(window, "Right", 2, "bookmark-to-2", NAV_COLOURS)
    for page in (3, 4):
        run.key(window, "Right")
        run.expect_page(window, page, "bookmark-to-%d" % page, NAV_COLOURS)
    run.key(window, "ctrl+d")
    run.quit(window)

    keys = bookmarked_keys(run)
    if not any(key and "n04" in key for key in keys):
        raise AssertionError("history.plist holds no bookmark of page 4: %r" % keys)

    run.open(books["nav"])
    window = run.window_named("nav.cbz")
    run.expect_page(window, 4, "bookmark-restored", NAV_COLOURS)
    run.key(window, "Home")
    run.expect_page(window, 1, "bookmark-home", NAV_COLOURS)
    run.key(window, "ctrl+shift+Down")
    run.expect_page(window, 4, "bookmark-next", NAV_COLOURS)
    run.quit(window)


# ---- image effects ----

def expect_centre_colour(run, window, want, label, tolerance=1):
    deadline = time.time() + 20
    got = None
    while time.time() < deadline:
        got = run.centre_pixel(window, label)
        if all(abs(a - b) <= tolerance for a, b in zip(got, want)):
            return
        time.sleep(0.5)
    raise AssertionError("%s: centre pixel %s, expected %s" % (label, got, want))


def check_effects(run, books, full):
    """With grayscale on in "viewerItemEffects" the first page shows its gray, (30R + 59G + 11B) / 100;
    with invert on, 255 - c."""
    red, green, blue = PAGE_COLOURS[0]
    gray = (30 * red + 59 * green + 11 * blue) // 100
    cases = [({"isGrayscale": True}, (gray, gray, gray), "grayscale"),
             ({"isInvertColor": True}, (255 - red, 255 - green, 255 - blue), "inverted")]
    try:
        for effects, want, label in cases:
            run.write_settings({"restoreHistory": 0, "isSpread": False, "viewerItemEffects": effects})
            run.open(books["folder"])
            window = run.window_named("book")
            expect_centre_colour(run, window, want, label)
            run.quit(window)
    finally:
        run.remove_settings("viewerItemEffects")


def archived_dictionaries(path):
    """Every dictionary of a keyed archive, with its keys and values resolved one level; archives
    nested as data (the history's effect dictionaries) are opened too."""
    with open(path, "rb") as source:
        data = source.read()
    found = []
    pending = [data]
    while pending:
        objects = plistlib.loads(pending.pop()).get("$objects", [])
        for entry in objects:
            if isinstance(entry, bytes) and entry.startswith(b"bplist"):
                try:
                    plistlib.loads(entry)["$objects"]
                except Exception:
                    continue
                pending.append(entry)
            elif isinstance(entry, dict) and "NS.keys" in entry and "NS.objects" in entry:
                keys = [objects[uid.data] for uid in entry["NS.keys"]]
                values = [objects[uid.data] for uid in entry["NS.objects"]]
                found.append(dict(zip(keys, values)))
    return found


def check_grayscale_from_the_menu_is_undone_and_kept(run, books, full):
    """Effects > Grayscale from the keyboard (Alt+E, then G) turns the page grey; Ctrl+Z brings its
    colour back and Ctrl+Shift+Z the grey again; after a relaunch the book opens grey and
    history.plist holds "isGrayscale" YES."""
    red, green, blue = PAGE_COLOURS[0]
    gray = (30 * red + 59 * green + 11 * blue) // 100
    # Earlier checks leave the book's own effects in the history: start without them.
    history = os.path.join(run.env["XDG_DATA_HOME"], "tavrin", "history.plist")
    if os.path.exists(history):
        os.remove(history)
    run.write_settings({"restoreHistory": 1, "isSpread": False})
    run.remove_settings("viewerItemEffects")
    run.open(books["folder"])
    window = run.window_named("book")
    expect_centre_colour(run, window, (red, green, blue), "effects-menu-open")
    run.key(window, "alt+e")
    run.key(window, "g")
    expect_centre_colour(run, window, (gray, gray, gray), "effects-menu-grey")
    run.key(window, "ctrl+z")
    expect_centre_colour(run, window, (red, green, blue), "effects-menu-undone")
    run.key(window, "ctrl+shift+z")
    expect_centre_colour(run, window, (gray, gray, gray), "effects-menu-redone")
    run.quit(window)

    if not any(d.get("isGrayscale") is True for d in archived_dictionaries(history)):
        raise AssertionError("history.plist holds no effects with isGrayscale YES")
    run.open(books["folder"])
    window = run.window_named("book")
    expect_centre_colour(run, window, (gray, gray, gray), "effects-menu-reopened")
    run.quit(window)


# ---- the continuous strip ----

STRIP_PAGES = 40
STRIP_PAGE_SIZE = (100, 150)
STRIP_WINDOW = (300, 900)


def strip_colours():
    """Forty page colours far enough apart to name a page from one pixel."""
    colours = []
    for i in range(STRIP_PAGES):
        colour = (40 + (i % 4) * 60, 40 + (i // 4 % 5) * 45, 40 + (i // 20) * 150)
        colours.append(colour)
    for i, a in enumerate(colours):
        for b in colours[:i]:
            assert sum(abs(x - y) for x, y in zip(a, b)) > 40, "strip colours too close"
    return colours


def make_strip_book(root):
    folder = os.path.join(root, "strip")
    os.makedirs(folder, exist_ok=True)
    for number, colour in enumerate(strip_colours(), start=1):
        with open(os.path.join(folder, "s%02d.png" % number), "wb") as out:
            out.write(png_bytes(STRIP_PAGE_SIZE[0], STRIP_PAGE_SIZE[1], colour, 0))
    return folder


def strip_column(run, window, label):
    """The colours down the middle of the window from a quarter to four fifths of its height, every 8
    pixels: below the toolbar and above the position bar."""
    left, top, width, height = run.geometry(window)
    shot = run.screenshot(label)
    first = top + height // 4
    text = run.run("convert", shot, "-crop", "1x%d+%d+%d" % (height * 4 // 5 - height // 4, left + width // 2, first),
                   "+repage", "-depth", "8", "txt:-").stdout
    colours = []
    for line in text.splitlines()[1:]:
        if "(" not in line or int(line.split(":")[0].split(",")[1]) % 8:
            continue
        colours.append(parenthesised_colour(line))
    return colours


def strip_pages(run, window, label):
    """The page number of every sample down the middle of the strip, once two looks agree."""
    colours = strip_colours()
    column = strip_column(run, window, label)
    deadline = time.time() + 20
    while time.time() < deadline:
        again = strip_column(run, window, label)
        if again == column:
            break
        column = again
    pages = []
    for colour in column:
        found = [n for n, want in enumerate(colours, start=1) if close_to(colour, want)]
        if not found:
            raise AssertionError("%s: %s is no page colour" % (label, colour))
        pages.append(found[0])
    return pages


def expect_stacked(pages, page_height, label):
    """Pages follow each other in order without gaps, and a page seen whole is one page tall."""
    runs = []
    for page in pages:
        if runs and runs[-1][0] == page:
            runs[-1][1] += 1
        else:
            runs.append([page, 1])
    for (a, _), (b, _) in zip(runs, runs[1:]):
        if b != a + 1:
            raise AssertionError("%s: page %d follows page %d" % (label, b, a))
    for page, count in runs[1:-1]:
        # Samples are 8 pixels apart.
        if abs(count * 8 - page_height) > 8:
            raise AssertionError("%s: page %d is %d pixels tall, not %d" % (label, page, count * 8, page_height))


def saved_strip_index(run, folder):
    history = os.path.join(run.env["XDG_DATA_HOME"], "tavrin", "history.plist")
    with open(history, "rb") as source:
        objects = plistlib.load(source)["$objects"]
    for item in history_items(history):
        path = item.get("filePath")
        if isinstance(path, plistlib.UID):
            path = objects[path.data]
        if path == folder:
            return item.get("currentIndex")
    raise AssertionError("no history record for %s" % folder)


def check_continuous_strip(run, books, full):
    """Scaling option 3 shows a folder as one strip: pages as wide as the view, stacked without gaps;
    the wheel scrolls; pulling past the last page loops to page 1; reopening restores the saved page."""
    folder = make_strip_book(books["root"])
    run.write_settings({"scalingOption": 3, "restoreHistory": 0, "viewerLoopEvent": 1,
                        "showSpacingBetweenPages": False, "transitionEffect": 0})
    run.open(folder)
    window = run.window_named("strip")
    run.run("xdotool", "windowmove", "--sync", window, "0", "0")
    resize_to(run, window, *STRIP_WINDOW)
    page_height = STRIP_WINDOW[0] * STRIP_PAGE_SIZE[1] // STRIP_PAGE_SIZE[0]
    pages = strip_pages(run, window, "strip-open")
    if pages[0] != 1:
        raise AssertionError("the strip opened at page %d" % pages[0])
    expect_stacked(pages, page_height, "strip-open")
    # As wide as the view: the page's colour reaches both sides.
    centre = run.centre_pixel(window, "strip-centre")
    for fraction in (0.02, 0.97):
        side = run.centre_pixel(window, "strip-side", fraction)
        if any(abs(a - b) > 12 for a, b in zip(side, centre)):
            raise AssertionError("the page does not span the view: %s beside %s" % (side, centre))

    left, top, width, height = run.geometry(window)
    run.move_pointer(str(left + width // 2), str(top + height // 2))
    # Down the strip a few notches at a time: the pages move up in order.
    first = 1
    for step in range(6):
        run.run("xdotool", "click", "--repeat", "4", "--delay", "30", "5")
        pages = strip_pages(run, window, "strip-wheel-%d" % step)
        expect_stacked(pages, page_height, "strip-wheel-%d" % step)
        if pages[0] < first:
            raise AssertionError("the wheel moved the strip back (page %d after %d)" % (pages[0], first))
        first = pages[0]
    if first < 3:
        raise AssertionError("twenty-four notches moved the strip only to page %d" % first)

    # Quit here: the page filling the view best is saved, and a reopened strip puts it at the top.
    time.sleep(1.5)
    run.quit(window)
    saved = saved_strip_index(run, folder)
    if not isinstance(saved, int) or not first <= saved + 1 <= first + 2:
        raise AssertionError("saved page %r, the strip showed page %d at the top" % (saved, first))
    run.write_settings({"restoreHistory": 1})
    run.open(folder)
    window = run.window_named("strip")
    run.run("xdotool", "windowmove", "--sync", window, "0", "0")
    resize_to(run, window, *STRIP_WINDOW)
    wait_for(lambda: strip_pages(run, window, "strip-reopened")[0] == saved + 1, "page %d at the top" % (saved + 1))

    # Down to the end, the last notches one at a time: a pull past the last page loops to page 1.
    left, top, width, height = run.geometry(window)
    run.move_pointer(str(left + width // 2), str(top + height // 2))
    pages = strip_pages(run, window, "strip-reopened-column")
    seen_last = False
    for step in range(80):
        notches = 10 if pages[-1] < STRIP_PAGES - 4 else 1
        run.run("xdotool", "click", "--repeat", str(notches), "--delay", "30", "5")
        pages = strip_pages(run, window, "strip-to-end")
        if seen_last and pages[0] == 1:
            break
        if pages[-1] == STRIP_PAGES:
            seen_last = True
    else:
        raise AssertionError("pulling past the last page never looped to page 1 (last page seen: %s)" % seen_last)
    run.quit(window)


def page_top_row(run, window, page, label):
    """The first row (from the window's top) down the middle of the window showing the page's colour."""
    left, top, width, height = run.geometry(window)
    shot = run.screenshot(label)
    text = run.run("convert", shot, "-crop", "1x%d+%d+%d" % (height, left + width // 2, top),
                   "+repage", "-depth", "8", "txt:-").stdout
    want = strip_colours()[page - 1]
    for line in text.splitlines()[1:]:
        if "(" not in line:
            continue
        colour = parenthesised_colour(line)
        if close_to(colour, want):
            return int(line.split(":")[0].split(",")[1])
    return None


def settled_page_top_row(run, window, page, label):
    last = page_top_row(run, window, page, label)
    deadline = time.time() + 20
    while time.time() < deadline:
        now = page_top_row(run, window, page, label)
        if now == last and now is not None:
            return now
        last = now
    raise AssertionError("%s: page %d never settled (row %s)" % (label, page, last))


def check_strip_keys_and_menu(run, books, full):
    """Out of CHECKS until a whole run with it passes (it passes run alone: the focused strip now hands Page Down
    to the viewer, which loops at the end). In the strip, Down scrolls a line of 10 points, Page Down at the end loops to page 1, and a
    right-click on a page opens its menu."""
    folder = make_strip_book(books["root"])
    run.write_settings({"scalingOption": 3, "restoreHistory": 0, "viewerLoopEvent": 1,
                        "showSpacingBetweenPages": False, "transitionEffect": 0})
    run.open(folder)
    window = run.window_named("strip")
    run.run("xdotool", "windowmove", "--sync", window, "0", "0")
    resize_to(run, window, *STRIP_WINDOW)
    wait_for(lambda: strip_pages(run, window, "strip-keys-open")[0] == 1, "page 1 at the top")
    left, top, width, height = run.geometry(window)
    # Click the strip once so that it holds the keys.
    run.move_pointer(str(left + width // 2), str(top + height // 2))
    run.run("xdotool", "click", "1")
    before = settled_page_top_row(run, window, 2, "strip-keys-before")
    for _ in range(5):
        run.key(window, "Down")
    wait_for(lambda: page_top_row(run, window, 2, "strip-keys-down") == before - 50,
             "page 2 50 points higher than row %d" % before)

    # Page Down to the end, then once more: the viewer loops to page 1.
    seen_last = False
    for step in range(60):
        run.key(window, "Next")
        pages = strip_pages(run, window, "strip-keys-page-%d" % step)
        if seen_last and pages[0] == 1:
            break
        if pages[-1] == STRIP_PAGES:
            seen_last = True
    else:
        raise AssertionError("Page Down at the end never looped to page 1 (last page seen: %s)" % seen_last)

    # A right-click on a page opens its menu over the page.
    x, y = left + width // 2, top + height // 2
    page_colour = run.centre_pixel(window, "strip-menu-before")
    run.move_pointer(str(x), str(y))
    run.run("xdotool", "click", "3")

    def menu_shown():
        return not close_to(screen_pixel(run, run.screenshot("strip-menu"), x + 30, y + 12), page_colour, 24)
    wait_for(menu_shown, "the page's menu")
    run.key(window, "Escape")
    run.quit(window)


# ---- a book on an FTP server ----

FTP_SERVER_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                 "ftp-test-server.py")


def ftp_favourites_archive(port, title):
    """"favoritesLists" as the program archives it: an array holding one FTP server entry of an
    anonymous login on 127.0.0.1 at port."""
    UID = plistlib.UID
    entry = {"titleString": UID(4), "networkType": 2, "path": UID(5), "subDir": UID(6), "idString": UID(7),
             "portNumber": port, "passiveMode": True, "category": 1, "encoding": 4, "uuid": UID(8),
             "isFavorites": True, "$class": UID(9)}
    objects = ["$null",
               {"NS.objects": [UID(3)], "$class": UID(2)},
               {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]},
               entry, title, "127.0.0.1", "", "anonymous", "5D0C7A52-2B0F-4C7E-9A61-0E3F1B2C4D5E",
               {"$classname": "SidebarItem", "$classes": ["SidebarItem", "NSObject"]}]
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID(1)},
                           "$objects": objects}, fmt=plistlib.FMT_BINARY)


def start_ftp_server(run, root, *args):
    """tools/ftp-test-server.py on root; returns the process, its output file and its port."""
    output_path = os.path.join(run.work, "ftp-server.log")
    output = open(output_path, "w")
    # The system's Python, which has pyftpdlib from the packages, as the server's own first line asks.
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    server = subprocess.Popen([python, FTP_SERVER_SCRIPT, "--root", root] + list(args),
                              stdout=output, stderr=subprocess.STDOUT)
    output.close()
    port = []

    def listening():
        if server.poll() is not None:
            raise AssertionError("the FTP test server ended:\n" + open(output_path).read())
        found = re.search(r"^PORT (\d+)$", open(output_path).read(), re.M)
        if found:
            port.append(int(found.group(1)))
        return bool(port)

    wait_for(listening, "the FTP test server", timeout=20)
    return server, output_path, port[0]


def accessible_named(bus, name, leftmost=False, timeout=30):
    """The box on screen of the shown accessible called name in the program's windows. A browser
    shows its sidebar, folder tree and list from left to right, so a name found in several of them is
    taken from the list (the rightmost) or, with leftmost, from the sidebar."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = [(box, n) for n in bus.find_in_frames(lambda n: n.get_name() == name and n.get_role_name() != "frame")
                 for box in [shown_extents(bus, n)] if box]
        if found:
            pick = min if leftmost else max
            return pick(found, key=lambda pair: pair[0][0])[0]
        time.sleep(0.3)
    shown = [n.get_name() for n in bus.find_in_frames(lambda n: bool(n.get_name()))]
    bus.run.screenshot("no-" + name)
    state = "running" if bus.run.program.poll() is None else "ended (%s)" % bus.run.program.returncode
    raise AssertionError("no %r shown; the program (%s, windows %s) shows %s"
                         % (name, state, window_titles(bus.run) if state == "running" else {}, shown[:60]))


def shown_extents(bus, node):
    """The node's box on screen, or None when it is not shown or has already gone (a list being
    refilled drops its rows' objects)."""
    try:
        box = bus.extents(node)
    except Exception:
        return None
    return box if box[2] > 0 and box[3] > 0 else None


def click_accessible(run, box, count=1):
    left, top, width, height = box
    run.move_pointer(str(left + width // 2), str(top + height // 2))
    run.run("xdotool", "click", "--repeat", str(count), "--delay", "80", "1")


def double_click_until(run, bus, name, done, what, tries=4, timeout=8):
    """Double-clicks the row called name until done() holds: a list that is still being filled
    may take the first clicks on rows it then replaces."""
    for _ in range(tries):
        click_accessible(run, accessible_named(bus, name), 2)
        try:
            wait_for(done, what, timeout=timeout)
            return
        except AssertionError:
            run.screenshot("retry-" + name)
    raise AssertionError("a double click on %r: no %s" % (name, what))


def window_titles(run):
    titles = {}
    for window in run.run("xdotool", "search", "--onlyvisible", "--pid", str(run.program.pid)).stdout.split():
        titles[window] = run.run("xdotool", "getwindowname", window).stdout.strip()
    return titles


def new_window(run, known, title, timeout=30):
    """The program's shown window, not among known, whose title starts with title."""
    found = []

    def shown():
        found[:] = [w for w, name in window_titles(run).items() if w not in known and name.startswith(title)]
        return bool(found)

    wait_for(shown, "a new window titled %r" % title, timeout)
    return found[-1]


def open_from_browser(run, bus, browser, name, title):
    """Brings the browser to the front, as a click on it would, and double-clicks the row called
    name; returns the viewer that opens, titled title."""
    known = set(window_titles(run))
    run.run("xdotool", "windowraise", browser)
    # A book read from a server opens once it has arrived: a slow download must not be taken for a
    # missed click, since a second double click opens a second viewer.
    double_click_until(run, bus, name, lambda: set(window_titles(run)) - known, "new viewer", timeout=20)
    return new_window(run, known, title)


def close_window(run, window, timeout=3):
    """Ctrl+W on window, which must be gone within timeout seconds of the key. Without a window
    manager the key may arrive before the window has the focus (and then nothing closes), so it is
    sent again; it goes to the focused window, never by XSendEvent to one that may not be."""
    for _ in range(3):
        run.run("xdotool", "windowraise", window)
        run.run("xdotool", "windowfocus", "--sync", window)
        run.run("xdotool", "key", "ctrl+w")
        try:
            wait_for(lambda: window not in window_titles(run), "the window to close after Ctrl+W", timeout)
            break
        except AssertionError:
            continue
    else:
        raise AssertionError("Ctrl+W did not close the window within %s s" % timeout)
    log("after Ctrl+W the program shows %s" % window_titles(run))


def temp_leftovers(run):
    """What the program keeps in "tavoTemp" besides each run folder's lock file."""
    root = os.path.join(run.env["XDG_CACHE_HOME"], "tavrin", "tavoTemp")
    found = []
    for folder, folders, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            if not (name == "run.lock" and os.path.dirname(folder) == root):
                found.append(os.path.relpath(path, root))
        for name in folders:
            path = os.path.join(folder, name)
            if not (folder == root and name.startswith("run-")):
                found.append(os.path.relpath(path, root) + "/")
    return found


def check_an_ftp_favourite_reads_books(run, books, full):
    """A returning user's FTP favourite (anonymous, on a local test server): a click on it lists the
    server, a double click on vol.cbz opens a viewer on page 1 and Right turns to page 2; in the
    folder book a double click on p03.png shows p03. Ctrl+W while a download has stalled closes the
    viewer at once, and nothing of the download is left in "tavoTemp"."""
    saved = dict(run.env)
    fresh_settings(run, "ftp")
    served = os.path.join(run.work, "ftp-root")
    os.makedirs(os.path.join(served, "book"))
    shutil.copyfile(books["cbz"], os.path.join(served, "vol.cbz"))
    for page in books["pages"]:
        shutil.copyfile(page, os.path.join(served, "book", os.path.basename(page)))
    # A book far larger than the stall limit: its download goes quiet part way; the listings and
    # the small books above stay under the limit and arrive whole.
    stall_limit = 256 * 1024
    with zipfile.ZipFile(os.path.join(served, "stalls.cbz"), "w") as archive:
        archive.write(books["pages"][0], "p01.png")
        archive.writestr("filler.bin", os.urandom(4 * stall_limit))
    title = "Test server"
    bus = accessibility(run)
    server = None
    try:
        server, server_log, port = start_ftp_server(run, served, "--anonymous", "--stall-after", str(stall_limit))
        run.write_settings({"favoritesLists": ftp_favourites_archive(port, title), "restoreHistory": 0,
                            "transitionEffect": 0, "isSpread": False})
        start_program(run, [])
        browser = run.any_window()
        click_accessible(run, accessible_named(bus, title, leftmost=True))

        volume = open_from_browser(run, bus, browser, "vol.cbz", "vol.cbz")
        wait_for(lambda: window_titles(run).get(volume) == "vol.cbz", "the viewer titled vol.cbz")
        run.expect_page(volume, 1, "ftp-vol-open")
        run.key_until_page(volume, "Right", 2, "ftp-vol-next")

        run.run("xdotool", "windowraise", browser)
        double_click_until(run, bus, "book", lambda: window_titles(run).get(browser) == "book", "browser in book")
        folder = open_from_browser(run, bus, browser, "p03.png", "book")
        run.expect_page(folder, 3, "ftp-p03")
        # Every viewer, including one a repeated click may have opened twice.
        for window in set(window_titles(run)) - {browser}:
            close_window(run, window, timeout=10)

        # Back to the server's top folder through the folder tree's first row.
        run.run("xdotool", "windowraise", browser)
        click_accessible(run, accessible_named(bus, "127.0.0.1", leftmost=True))
        wait_for(lambda: window_titles(run).get(browser) == "127.0.0.1", "the browser back on the server")
        # Its title is not settled while the book downloads: any new window is its viewer.
        window = open_from_browser(run, bus, browser, "stalls.cbz", "")
        log("downloading in %s" % window_titles(run))
        wait_for(lambda: "STALLED" in open(server_log).read(), "the download to stall")
        close_window(run, window)
        run.screenshot("ftp-closed-while-stalled")
        try:
            wait_for(lambda: not temp_leftovers(run), "an empty tavoTemp", 10)
        except AssertionError:
            raise AssertionError("tavoTemp still holds %s after the close" % temp_leftovers(run))
        if run.program.poll() is not None:
            raise AssertionError("tavrin ended (%s):\n%s" % (run.program.returncode, run.output()))
    finally:
        end_program(run)
        if server:
            server.terminate()
            server.wait(timeout=10)
        bus.stop()
        run.env = saved
# ---- scaling, zoom and trimming ----

ZOOM_PAGE = (300, 400)
ZOOM_COLOUR = (170, 60, 200)
ZOOM_WINDOW = (700, 700)


def one_page_book(root, name, size=ZOOM_PAGE, border=0):
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "page.png"), "wb") as out:
        out.write(png_bytes(size[0], size[1], ZOOM_COLOUR, 0, border))
    return folder


def page_width(run, window, label):
    """How many pixels of the page's colour the row through the window's middle crosses."""
    left, top, width, height = run.geometry(window)
    shot = run.screenshot(label)
    text = run.run("convert", shot, "-crop", "%dx1+%d+%d" % (width, left, top + height // 2),
                   "+repage", "-depth", "8", "txt:-").stdout
    count = 0
    for line in text.splitlines()[1:]:
        if "(" not in line:
            continue
        colour = parenthesised_colour(line)
        if close_to(colour, ZOOM_COLOUR):
            count += 1
    return count


def settled_width(run, window, label):
    last = page_width(run, window, label)
    deadline = time.time() + 20
    while time.time() < deadline:
        time.sleep(0.3)
        now = page_width(run, window, label)
        if now == last and now > 0:
            return now
        last = now
    raise AssertionError("%s: the page never settled (width %d)" % (label, last))


def open_one_page(run, folder, label):
    run.open(folder)
    window = run.window_named(os.path.basename(folder))
    run.run("xdotool", "windowmove", "--sync", window, "0", "0")
    resize_to(run, window, *ZOOM_WINDOW)
    return window, settled_width(run, window, label)


def check_zoom_in_keeps_the_fit_setting(run, books, full):
    """Fit to window, then Ctrl++ enlarges the page (free zoom), yet "scalingOption" stays 0 for the
    next viewer."""
    folder = one_page_book(books["root"], "zoom")
    run.write_settings({"restoreHistory": 0, "isSpread": False, "scalingOption": 0, "trimmingMargin": 0})
    window, fitted = open_one_page(run, folder, "zoom-fit")
    run.key(window, "ctrl+plus")
    wait_for(lambda: page_width(run, window, "zoom-in") > fitted + 10, "the page to grow past %d pixels" % fitted)
    run.quit(window)
    path = os.path.join(run.env["XDG_CONFIG_HOME"], "tavrin", "rupek.tavrin2.plist")
    with open(path, "rb") as source:
        saved = plistlib.load(source)
    if saved.get("scalingOption", 0) != 0:
        raise AssertionError("\"scalingOption\" is %r after zooming in from fit to window" % saved.get("scalingOption"))


def check_auto_trim_trims_the_page(run, books, full):
    """With "trimmingMargin" 1 a page's white frame is cut away: its colour spans more of the window
    than the same page shown untrimmed. The page is taller than the window, so both are shrunk to fit."""
    folder = one_page_book(books["root"], "trim", size=(900, 1200), border=150)
    widths = {}
    for margin in (0, 1):
        run.write_settings({"restoreHistory": 0, "isSpread": False, "scalingOption": 0, "trimmingMargin": margin,
                            "tolerance": 0.1})
        window, widths[margin] = open_one_page(run, folder, "trim-%d" % margin)
        run.quit(window)
    if widths[1] < widths[0] * 1.15:
        raise AssertionError("trimmed page %d pixels wide, untrimmed %d" % (widths[1], widths[0]))
    run.write_settings({"trimmingMargin": 0})


# (function, runs without --full)
# ---- page view interaction ----

BAND_COLOURS = [(220, 40, 40), (40, 200, 40), (40, 40, 220), (220, 200, 40), (200, 40, 200), (40, 200, 200)]
BAND_HEIGHT = 120
TALL_PAGE_SIZE = (500, 2400)
SECOND_PAGE_COLOUR = (240, 240, 240)


def banded_png(width, height):
    """A tall page of horizontal bands, so that any vertical scroll changes the colour under a point."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
    rows = []
    for y in range(height):
        colour = BAND_COLOURS[(y // BAND_HEIGHT) % len(BAND_COLOURS)]
        rows.append(b"\x00" + bytes(colour) * width)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 6))
            + chunk(b"IEND", b""))


def nearest_band(pixel):
    """The band index of a colour, or None when it is no band colour (a page turned, the background)."""
    for index, colour in enumerate(BAND_COLOURS):
        if close_to(pixel, colour):
            return index
    return None


def check_press_held_scrolls_by_hand(run, books, full):
    """At actual size a press held a moment and dragged scrolls the tall page by hand on the same
    page; a quick click afterwards still turns the page."""
    folder = os.path.join(books["root"], "tall")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "a-tall.png"), "wb") as out:
        out.write(banded_png(*TALL_PAGE_SIZE))
    with open(os.path.join(folder, "b-plain.png"), "wb") as out:
        out.write(png_bytes(TALL_PAGE_SIZE[0], 600, SECOND_PAGE_COLOUR, 2))
    run.write_settings({"restoreHistory": 0, "isSpread": False, "scalingOption": 2, "transitionEffect": 0,
                        "initialScrollPosition": 0})
    run.open(os.path.join(folder, "a-tall.png"))
    window = run.window_named("tall")
    wait_for(lambda: nearest_band(run.centre_pixel(window, "tall-open")) is not None, "the tall page")
    before = settled_column(run, window, "tall-settled")
    band_before = nearest_band(run.centre_pixel(window, "tall-before"))
    left, top, width, height = run.geometry(window)
    x, y = left + width // 2, top + height // 2
    run.move_pointer(str(x), str(y))
    # Held 0.3 s, then pulled up 200 px in steps, then let go: one chained command keeps the timing.
    steps = []
    for _ in range(10):
        steps += ["mousemove_relative", "--", "0", "-20", "sleep", "0.02"]
    run.run("xdotool", "mousedown", "1", "sleep", "0.3", *steps, "mouseup", "1")
    after = settled_column(run, window, "tall-scrolled")
    band_after = nearest_band(run.centre_pixel(window, "tall-after"))
    if band_after is None:
        raise AssertionError("the hand scroll turned the page or showed no page (centre %s)"
                             % (run.centre_pixel(window, "tall-what"),))
    if after == before or band_after == band_before:
        raise AssertionError("the page did not scroll by hand (band %s before, %s after)" % (band_before, band_after))
    run.click(window, 0.75)
    run.expect_page(window, 1, "tall-turned", [SECOND_PAGE_COLOUR])
    run.quit(window)


def check_page_menu_shows_spacing(run, books, full):
    """On a spread, right-click ▸ Page Spacing ▸ Show Spacing opens a 10 px gap between the pages."""
    folder = os.path.join(books["root"], "spaced")
    os.makedirs(folder, exist_ok=True)
    colours = [(200, 30, 30), (30, 30, 200)]
    for number, colour in enumerate(colours, start=1):
        with open(os.path.join(folder, "s%02d.png" % number), "wb") as out:
            out.write(png_bytes(300, 400, colour, number))
    run.write_settings({"restoreHistory": 0, "isSpread": True, "isRTL": False, "firstPageIsCorver": False,
                        "scalingOption": 2, "showSpacingBetweenPages": False, "spacingBetweenPages": 10,
                        "transitionEffect": 0})
    run.open(folder)
    window = run.window_named("spaced")

    def seam():
        left, top, width, height = run.geometry(window)
        shot = run.screenshot("spacing")
        row = row_pixels(run, shot, left, top + height // 2, width)
        reds = colour_runs(row, colours[0], left)
        blues = colour_runs(row, colours[1], left)
        if not reds or not blues:
            return None
        return blues[0][0] - reds[-1][1] - 1

    wait_for(lambda: seam() is not None, "the spread")
    if seam() > 2:
        raise AssertionError("the spread shows a gap of %d px before spacing is on" % seam())
    left, top, width, height = run.geometry(window)
    run.move_pointer(str(left + width // 2 - 60), str(top + height // 2))
    run.run("xdotool", "click", "3")
    run.wait_for_sheet()
    run.run("xdotool", "key", "p")
    run.run("xdotool", "key", "s")
    wait_for(lambda: seam() is not None and abs(seam() - 10) <= 1, "a 10 px gap between the pages")
    run.quit(window)


def check_print_dialog_opens_and_closes(run, books, full):
    """Ctrl+P shows the print dialog over the viewer; Escape ends it and the viewer stays."""
    book = books["cbz"]
    run.write_settings({"restoreHistory": 0, "isSpread": False, "scalingOption": 0})
    run.open(book)
    window = run.window_named(os.path.basename(book))
    run.expect_page(window, 1, "print-open")
    run.key_until(window, "ctrl+p", lambda timeout: run.wait_for_sheet(timeout))

    def escaped():
        # The dialog can be mapped before it takes the keyboard focus (no window manager gives it), and an
        # Escape sent then goes to the viewer: the dialog is focused and Escape sent until it goes.
        found = run.run("xdotool", "search", "--onlyvisible", "--pid", str(run.program.pid)).stdout.split()
        if len(found) <= 1:
            return True
        for other in found:
            if other != window:
                try:
                    run.run("xdotool", "windowfocus", "--sync", other, timeout=5)
                except subprocess.TimeoutExpired:
                    pass
        run.run("xdotool", "key", "Escape")
        time.sleep(0.3)
        return False

    wait_for(escaped, "the print dialog to close")
    run.expect_page(window, 1, "print-closed")
    run.quit(window)


# ---- position bar and thumbnails ----

BAR_BOOK_PAGES = 100
BAR_PAGE_SIZE = (1200, 800)


def bar_page_colour(index):
    """A colour of its own for each of the hundred pages (index from 0)."""
    return ((index * 53 + 30) % 256, (index * 97 + 40) % 256, (250 - index * 2) % 256)


def flat_png_bytes(width, height, colour):
    row = b"\x00" + bytes(colour) * width
    raw = row * height

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6))
            + chunk(b"IEND", b""))


def make_bar_book(root):
    path = os.path.join(root, "hundred.cbz")
    if not os.path.exists(path):
        with zipfile.ZipFile(path, "w") as archive:
            for index in range(BAR_BOOK_PAGES):
                archive.writestr("b%03d.png" % (index + 1),
                                 flat_png_bytes(BAR_PAGE_SIZE[0], BAR_PAGE_SIZE[1], bar_page_colour(index)))
    return path


def check_position_bar_opens_thumbnails_and_jumps(run, books, full):
    """Resting the pointer on the position bar slides the thumbnail strip in above it; a click at the
    bar's middle shows page 51 of a hundred; moving the pointer away takes the strip away."""
    book = make_bar_book(books["root"])
    run.write_settings({"restoreHistory": 0, "transitionEffect": 0, "isSpread": False, "isRTL": False,
                        "scalingOption": 0, "hasStatusBar": False, "hasProgressBar": True,
                        "thumbnailBarDisplayCondition": 0, "thumbnailsStyle": 0, "previewThumbnailSize": 256})
    run.remove_settings("progressBarValue")
    run.open(book)
    window = run.window_named(os.path.basename(book))
    run.run("xdotool", "windowmove", "--sync", window, "0", "0")
    resize_to(run, window, 1000, 800)
    run.run("xdotool", "windowfocus", "--sync", window)
    colours = [bar_page_colour(index) for index in range(BAR_BOOK_PAGES)]
    run.expect_page(window, 1, "bar-open", colours)
    left, top, width, height = run.geometry(window)
    bar_y = top + height - 6
    # Left of the middle, inside the page and where the strip lies when it is shown.
    probe = (left + width // 5, top + height - 12 - 120)
    run.move_pointer(str(left + width // 2), str(top + height // 2))
    time.sleep(0.3)
    wait_for(lambda: close_to(screen_pixel(run, run.screenshot("bar-no-strip"), *probe), colours[0]),
             "page 1 under the strip's place")

    # Onto the bar (it shows again as the pointer moves), then a step along it.
    run.move_pointer(str(left + width // 2), str(bar_y))
    run.move_pointer(str(left + width // 2 + 1), str(bar_y))
    time.sleep(0.5)
    wait_for(lambda: not close_to(screen_pixel(run, run.screenshot("bar-strip"), *probe), colours[0]),
             "the thumbnail strip above the bar")

    run.run("xdotool", "click", "1")
    run.expect_page(window, 51, "bar-page-51", colours)

    run.move_pointer(str(left + width // 2), str(top + height // 2))
    wait_for(lambda: close_to(screen_pixel(run, run.screenshot("bar-strip-gone"), *probe), colours[50]),
             "the strip gone after the pointer left the bar")
    run.quit(window)


# ---- file actions ----

def trash_entries(run):
    """The names in the home Trash's files/ and info/ folders of the run's private data folder."""
    trash = os.path.join(run.env["XDG_DATA_HOME"], "Trash")
    listed = {}
    for part in ("files", "info"):
        folder = os.path.join(trash, part)
        listed[part] = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    return listed


def check_move_to_trash_asks_and_undo_brings_it_back(run, books, full):
    """Move to Trash (Ctrl+Delete) on a folder book asks "Delete File"; Return trashes the shown page's file
    with its .trashinfo; Ctrl+Z puts it back and removes the record; Ctrl+Shift+Z asks again."""
    folder = os.path.join(books["root"], "trashbook")
    os.makedirs(folder, exist_ok=True)
    for number, colour in enumerate(PAGE_COLOURS[:3], start=1):
        with open(os.path.join(folder, "t%02d.png" % number), "wb") as out:
            out.write(png_bytes(300, 400, colour, number))
    page = os.path.join(folder, "t01.png")
    run.write_settings({"restoreHistory": 0, "isSpread": False, "scalingOption": 0, "transitionEffect": 0,
                        "alertBeforeDeleteFileInViewer": True})
    run.open(folder)
    window = run.window_named("trashbook")
    run.expect_page(window, 1, "trash-open")
    run.key_until(window, "ctrl+Delete", lambda timeout: run.wait_for_sheet(timeout))
    run.run("xdotool", "key", "Return")
    wait_for(lambda: not os.path.exists(page), "the page's file to leave its folder")
    listed = trash_entries(run)
    if "t01.png" not in listed["files"] or "t01.png.trashinfo" not in listed["info"]:
        raise AssertionError("the Trash holds %r" % listed)
    run.key(window, "ctrl+z")
    wait_for(lambda: os.path.exists(page), "Undo to put the file back")
    wait_for(lambda: "t01.png.trashinfo" not in trash_entries(run)["info"], "Undo to remove the record")
    run.key_until(window, "ctrl+shift+z", lambda timeout: run.wait_for_sheet(timeout))
    run.run("xdotool", "key", "Escape")
    time.sleep(0.5)
    if not os.path.exists(page):
        raise AssertionError("answering No to the redo's question trashed the file")
    run.quit(window)


def pasted(run):
    """What a paste of the clipboard reads now, as another program sees it: the drop target's line."""
    target = os.path.join(os.path.dirname(os.path.abspath(run.tavrin)), "dropTarget")
    done = subprocess.run([target, "--paste"], env=run.env, capture_output=True, text=True, timeout=60)
    line = next((l for l in done.stdout.splitlines() if l.startswith("pasted:")), None)
    if line is None:
        raise AssertionError("the paste printed nothing: %s %s" % (done.stdout, done.stderr))
    # pasted: picture WxH centre R,G,B formats A,B urls U
    parts = line.split()
    return {"picture": parts[2], "centre": tuple(int(c) for c in parts[4].split(",")),
            "formats": parts[6].split(","), "urls": [] if parts[8] == "-" else parts[8].split(","), "line": line}


def check_copy_puts_the_page_on_the_clipboard(run, books, full):
    """Edit > Copy (Ctrl+C) on an archive page puts the page's picture on the clipboard without a file URL;
    on a folder image the file's URL comes too."""
    root = os.path.join(books["root"], "copied")
    os.makedirs(root, exist_ok=True)
    archive = os.path.join(root, "copybook.cbz")
    with zipfile.ZipFile(archive, "w") as out:
        out.writestr("c01.png", png_bytes(300, 400, PAGE_COLOURS[0], 1))
    folder = os.path.join(root, "copyfolder")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f01.png"), "wb") as out:
        out.write(png_bytes(300, 400, PAGE_COLOURS[1], 1))
    run.write_settings({"restoreHistory": 0, "isSpread": False, "scalingOption": 0, "transitionEffect": 0})
    for book, name, colour, url in ((archive, "copybook.cbz", PAGE_COLOURS[0], None),
                                    (folder, "copyfolder", PAGE_COLOURS[1], os.path.join(folder, "f01.png"))):
        run.open(book)
        window = run.window_named(name)
        run.expect_page(window, 1, "copy-" + name, [colour])

        def copied(timeout):
            deadline = time.time() + timeout
            while time.time() < deadline:
                seen = pasted(run)
                if seen["picture"] == "300x400":
                    return seen
                time.sleep(0.5)
            raise AssertionError("the clipboard holds no page after Ctrl+C")

        seen = run.key_until(window, "ctrl+c", copied)
        if max(abs(a - b) for a, b in zip(seen["centre"], colour)) > 12:
            raise AssertionError("the pasted picture is not the page: " + seen["line"])
        if url is None and seen["urls"]:
            raise AssertionError("an archive page offered a file URL: " + seen["line"])
        if url is not None and seen["urls"] != ["file://" + urllib.parse.quote(url)]:
            raise AssertionError("the folder image's URL is missing: " + seen["line"])
        run.quit(window)


CHECKS = [
    (check_books_open, True),
    (check_unreadable_book, True),
    (check_long_book_opens_on_page_one, True),
    (check_pdf_opens_from_its_rendering_made_ahead, True),
    (check_last_page_question, False),
    (check_navigation, False),
    (check_spreads, False),
    (check_reading_keys, False),
    (check_thumbnail_bar_takes_clicks_and_lets_pages_turn, False),
    (check_a_wrong_password_is_asked_again, False),
    (check_small_pages_are_not_enlarged, False),
    (check_open_dialog_enters_a_typed_folder, False),
    (check_address_box, False),
    (check_file_events, False),
    (check_next_book, False),
    (check_resize_keeps_the_page_placed, False),
    (check_animated_turns_end_on_the_right_page, False),
    (check_resize_keeps_the_zoomed_part_in_view, False),
    (check_closing_the_last_window_quits, False),
    (check_refused_files_are_shown, False),
    (check_folders_under_tmp_are_browsed, False),
    (check_animated_gif_plays, False),
    (check_play_once_png_ends_on_its_last_frame, False),
    (check_effects, False),
    (check_grayscale_from_the_menu_is_undone_and_kept, False),
    (check_frame_steps_pause_and_step, False),
    (check_slideshow_runs_into_the_next_book, False),
    (check_continuous_strip, False),
    (check_history_pane_reopens_the_book, False),
    (check_file_events_after_a_rename, False),
    (check_bookmark_made_before_quitting, False),
    (check_zoom_in_keeps_the_fit_setting, False),
    (check_auto_trim_trims_the_page, False),
    (check_an_ftp_favourite_reads_books, False),
    (check_animation_hud_steps_frames, False),
    (check_quick_loading, False),
    (check_press_held_scrolls_by_hand, False),
    (check_page_menu_shows_spacing, False),
    (check_print_dialog_opens_and_closes, False),
    (check_go_to_page, False),
    (check_strip_keys_and_menu, False),
    (check_position_bar_opens_thumbnails_and_jumps, False),
    (check_move_to_trash_asks_and_undo_brings_it_back, False),
    (check_copy_puts_the_page_on_the_clipboard, False),
]


def missing_tools(full):
    tools = ["Xvfb", "xdotool", "import", "convert"]
    if full:
        tools += ["dbus-daemon", AT_SPI_LAUNCHER]
    missing = [tool for tool in tools if not shutil.which(tool)]
    if full and load_atspi() is None:
        missing.append("Python's Atspi bindings")
    return missing


def tools_verdict(full):
    """None when every tool is there; otherwise the exit code: a failure under CI=true, since CI
    installs every tool and a missing one is a broken machine, else a skip."""
    missing = missing_tools(full)
    if not missing:
        return None
    if os.environ.get("CI") == "true":
        log("FAILED: not installed: %s (tools/install-deps.sh installs them)" % ", ".join(missing))
        return 1
    log("skipped: not installed: %s" % ", ".join(missing))
    return SKIP


def script_arguments(parser=None):
    """The command line every end-to-end script takes: --tavrin (the program), --work (its scratch
    folder) and --full, which ctest passes to every script; a script with one set of checks runs it
    whole either way. A script with options of its own adds them to parser first."""
    parser = parser or argparse.ArgumentParser()
    parser.add_argument("--tavrin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--full", action="store_true")
    return parser.parse_args()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", action="append", default=[], help="run only this check (repeatable)")
    args = script_arguments(parser)
    full = args.full or os.environ.get("TAVRIN_E2E_FULL") == "1"
    verdict = tools_verdict(full)
    if verdict is not None:
        return verdict
    checks = [check for check, basic in CHECKS if full or basic]
    if args.only:
        checks = [check for check, _ in CHECKS if check.__name__ in args.only]
        unknown = set(args.only) - {check.__name__ for check in checks}
        if unknown:
            log("no such check: %s" % ", ".join(sorted(unknown)))
            return 1
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    books = make_fixtures(os.path.join(args.work, "books"))
    run = session(args.work, os.path.abspath(args.tavrin), full)
    try:
        run.start_x()
        for check in checks:
            log("== " + check.__name__)
            started = time.time()
            # The position bar comes back on every turn and fades 3 s later, so screenshots taken
            # apart in time would differ at the bottom; checks run without it unless they ask for it.
            run.write_settings({"hasProgressBar": False})
            check(run, books, full)
            log("   %.1f s" % (time.time() - started))
    except AssertionError as failure:
        run.screenshot("failure")
        log("FAILED: %s" % failure)
        return 1
    finally:
        run.stop()
    log("passed" if full else "passed (without the page checks)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
