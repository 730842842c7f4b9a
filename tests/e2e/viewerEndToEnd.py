#!/usr/bin/env python3
"""End-to-end check of the viewer: the real program under Xvfb, driven with xdotool.

For a book made as a folder, a cbz and a PDF (flat-colour pages whose centre pixel names the page):
the window opens on page 1 titled with the book's name. Then p04.png of the folder is opened, the
program quits with Ctrl+Q, the folder is opened again and Return answers the last-page question:
page 4 shows, and history.plist holds a defaultHistoryItem with "currentIndex" 3. An unreadable book
opens a window without crashing. Screenshots stay in the work folder.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool or ImageMagick).

The checks that need pages on screen (the book's name as title, the centre pixels, the restored page
and the history record) run with --full or TAVRIN_E2E_FULL=1; without it the run checks that each
book opens a window, that an unreadable one shows a window too, and that Ctrl+Q quits every time.
"""

import argparse
import os
import plistlib
import shutil
import signal
import struct
import subprocess
import sys
import time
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

def png_bytes(width, height, colour, number):
    """A flat-colour RGB image with `number` small white blocks in the top-left corner."""
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            block = x // 24
            in_mark = 8 <= y < 28 and block < number and x % 24 < 16
            row += bytes((255, 255, 255)) if in_mark else bytes(colour)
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
    return {"folder": book, "cbz": cbz, "pdf": pdf, "broken": broken, "pages": pages, "nav": nav}


# ---- X server and program ----

class session:
    def __init__(self, work, tavrin, pixels):
        self.work = work
        self.tavrin = tavrin
        self.pixels = pixels
        self.xvfb = None
        self.program = None
        self.shots = 0
        home = os.path.join(work, "home")
        self.env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(home, name.lower())
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.env[name] = path
        self.env["QT_QPA_PLATFORM"] = "xcb"
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.setdefault("ASAN_OPTIONS", "detect_leaks=0")

    def start_x(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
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

    def run(self, *args, timeout=20):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=timeout)

    def open(self, path):
        log("open " + path)
        self.program = subprocess.Popen([self.tavrin, path], env=self.env, cwd=self.work,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def window_named(self, name, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.program and self.program.poll() is not None:
                raise AssertionError("tavrin ended early (%s):\n%s" % (self.program.returncode,
                                                                    self.program.stdout.read()))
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
        shot = self.screenshot(label)
        text = self.run("convert", shot, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:").stdout.strip()
        digits = text[text.find("(") + 1:text.find(")")].split(",")
        return tuple(int(round(float(part.strip().rstrip("%")))) for part in digits[:3])

    def expect_page(self, window, number, label, colours=PAGE_COLOURS, fraction=0.5):
        self.screenshot(label)
        if not self.pixels:
            return
        want = colours[number - 1]
        deadline = time.time() + 20
        got = None
        while time.time() < deadline:
            got = self.centre_pixel(window, label, fraction)
            if all(abs(a - b) <= 12 for a, b in zip(got, want)):
                return
            time.sleep(0.5)
        raise AssertionError("%s: centre pixel %s, page %d is %s" % (label, got, number, want))

    def quit(self, window):
        # Without a window manager the first key may reach the window before it takes the focus.
        for _ in range(4):
            self.run("xdotool", "windowfocus", "--sync", window)
            self.run("xdotool", "key", "ctrl+q")
            try:
                self.program.wait(timeout=5)
                self.program = None
                return
            except subprocess.TimeoutExpired:
                pass
        raise AssertionError("tavrin did not quit on Ctrl+Q")

    def key(self, window, name):
        self.run("xdotool", "windowfocus", "--sync", window)
        self.run("xdotool", "key", "--window", window, name)

    def click(self, window, fraction, modifier=None):
        left, top, width, height = self.geometry(window)
        self.run("xdotool", "mousemove", "--sync", str(left + int(width * fraction)), str(top + height // 2))
        if modifier:
            self.run("xdotool", "keydown", modifier)
        self.run("xdotool", "click", "1")
        if modifier:
            self.run("xdotool", "keyup", modifier)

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

    def stop(self):
        if self.program and self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                self.program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.program.kill()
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
    for key, page in steps:
        run.key(window, key)
        run.expect_page(window, page, "nav-key-%s" % key.lower(), NAV_COLOURS)
    clicks = [
        (0.75, None, 2), (0.25, None, 1), (0.75, "shift", 2), (0.75, "ctrl", 9), (0.25, "shift", 8),
    ]
    for fraction, modifier, page in clicks:
        run.click(window, fraction, modifier)
        run.expect_page(window, page, "nav-click-%s" % (modifier or "plain"), NAV_COLOURS)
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavrin", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--full", action="store_true")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "import", "convert"):
        if not shutil.which(tool):
            log("skipped: %s is not installed" % tool)
            return SKIP
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    fixtures = make_fixtures(os.path.join(args.work, "books"))
    full = args.full or os.environ.get("TAVRIN_E2E_FULL") == "1"
    run = session(args.work, os.path.abspath(args.tavrin), full)
    try:
        run.start_x()
        for kind in ("folder", "cbz", "pdf"):
            path = fixtures[kind]
            run.open(path)
            window = run.window_named(os.path.basename(path)) if full else run.any_window()
            run.expect_page(window, 1, kind)
            run.quit(window)

        # An unreadable book opens a window and the program keeps running.
        run.open(fixtures["broken"])
        window = run.any_window()
        run.screenshot("broken")
        run.quit(window)
        if not full:
            log("passed (without the page checks)")
            return 0

        # The last-page question after a quit (the first openings already left a record of the folder).
        run.write_settings({"restoreHistory": 0})
        run.open(fixtures["pages"][3])
        window = run.window_named("book")
        run.expect_page(window, 4, "p04")
        run.quit(window)
        run.write_settings({"restoreHistory": 2})
        run.open(fixtures["folder"])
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

        navigate(run, fixtures["nav"])
        navigate_spreads(run, fixtures["nav"])
    except AssertionError as failure:
        run.screenshot("failure")
        log("FAILED: %s" % failure)
        return 1
    finally:
        run.stop()
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
