#!/usr/bin/env python3
"""End-to-end check of the thumbnail grid: the real program under Xvfb, driven with xdotool.

A new user with a fresh home starts tavrin, which opens a browser window and asks for a first
favourite: the folder "shelf" (flat-colour images, a PNG with transparent corners, a comic archive
and a sub-folder) is typed into the chooser. The browser lists it; View > as Icons (its shortcut)
shows the grid, whose cells carry the images' thumbnails. From the keys: End and Home select nothing;
Right selects the first cell and then the next; Right on to the red image and Return open it in a
viewer; Space shows the preview panel and Escape closes it. Clicks select a cell; a click on the
transparent corner of an icon falls through to the grid; a double click opens the image in a viewer
window; a slow second click on a name edits it and Return renames the file on disk; View > as List
comes back with the same entry selected. Screenshots stay in the work folder.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool or ImageMagick).
"""

import os
import shutil
import struct
import sys
import time
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewerEndToEnd as viewer  # noqa: E402

RED = (220, 40, 40)
GREEN = (40, 180, 60)
BLUE = (40, 70, 220)
MAGENTA = (200, 40, 200)
# Where the item view starts in a new browser window, right of the sidebar and the folder tree (whose
# chosen rows carry the selection colour too).
ITEM_VIEW_LEFT = 400


def log(text):
    print(text, flush=True)


def rgba_png(width, height, pixel):
    """An RGBA PNG whose pixel(x, y) gives (r, g, b, a)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def make_shelf(home):
    shelf = os.path.join(home, "shelf")
    os.makedirs(os.path.join(shelf, "sub"), exist_ok=True)
    for name, colour in (("blue", BLUE), ("green", GREEN), ("red", RED)):
        with open(os.path.join(shelf, name + ".png"), "wb") as out:
            out.write(rgba_png(200, 200, lambda x, y, c=colour: c + (255,)))

    def corners(x, y):
        edge = 60
        inside_x = edge <= x < 200 - edge
        inside_y = edge <= y < 200 - edge
        return MAGENTA + (255,) if inside_x or inside_y else (0, 0, 0, 0)

    with open(os.path.join(shelf, "corners.png"), "wb") as out:
        out.write(rgba_png(200, 200, corners))
    with open(os.path.join(shelf, "sub", "inner.png"), "wb") as out:
        out.write(rgba_png(64, 64, lambda x, y: GREEN + (255,)))
    with zipfile.ZipFile(os.path.join(shelf, "book.cbz"), "w") as archive:
        archive.writestr("p01.png", rgba_png(60, 80, lambda x, y: BLUE + (255,)))
    return shelf


class gridSession(viewer.session):
    def __init__(self, work, tavrin):
        super().__init__(work, tavrin, True)
        home = os.path.join(work, "home")
        self.env["HOME"] = home
        self.home = home

    def start(self):
        log("start tavrin")
        self.launch([])

    def windows(self):
        found = self.run("xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid))
        return found.stdout.split()

    def wait_windows(self, count, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.program.poll() is not None:
                raise AssertionError("tavrin ended early (%s):\n%s" % (self.program.returncode, self.output()))
            ids = self.windows()
            if len(ids) >= count:
                return ids
            time.sleep(0.2)
        raise AssertionError("expected %d windows, saw %r" % (count, self.windows()))

    def only_window_besides(self, gone, timeout=30):
        """Waits until one window is shown and it is not `gone`; answers it."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            ids = self.windows()
            if len(ids) == 1 and ids[0] != gone and "X=" in self.run("xdotool", "getwindowgeometry", "--shell",
                                                                     ids[0]).stdout:
                return ids[0]
            time.sleep(0.2)
        raise AssertionError("expected one window besides %s, saw %r" % (gone, self.windows()))

    def title_of(self, window):
        return self.run("xdotool", "getwindowname", window).stdout.strip()

    def answer_first_run(self, folder, timeout=30):
        """Types folder into the first start's favourite question and answers the browser window that
        opens on it, once the question's windows are gone. Typing a path shows the chooser's
        completion list as a window of its own, which may be the only one left for a moment after
        Return: the browser is known by its title."""
        chooser = self.wait_windows(1)[-1]
        self.run("xdotool", "windowfocus", "--sync", chooser)
        self.run("xdotool", "type", "--delay", "20", folder)
        self.run("xdotool", "key", "Return")
        name = os.path.basename(folder)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.program.poll() is not None:
                raise AssertionError("tavrin ended early (%s):\n%s" % (self.program.returncode, self.output()))
            shown = self.windows()
            if len(shown) == 1 and self.title_of(shown[0]) == name:
                return shown[0]
            time.sleep(0.2)
        self.screenshot("no-browser")
        raise AssertionError("no window titled %r after the first start's question (windows %r)"
                             % (name, [self.title_of(w) for w in self.windows()]))

    def region_of(self, shot, colour, window, skip=0):
        """The bounding box (x, y, w, h) of pixels near colour inside window's area (less `skip` points
        at its left: the sidebar and the folder tree), or None, and their count."""
        left, top, width, height = self.geometry(window)
        return viewer.colour_box(self, shot, colour, (left + skip, top, width - skip, height))

    def wait_region(self, window, colour, label, minimum, timeout=30, skip=ITEM_VIEW_LEFT):
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            shot = self.screenshot(label)
            box, count = self.region_of(shot, colour, window, skip)
            last = (box, count)
            if box and count >= minimum:
                return box, count
            time.sleep(0.5)
        raise AssertionError("%s: no area of %r with %d pixels (last %r)" % (label, colour, minimum, last))

    def pixels_of(self, window, colour, label):
        _, count = self.region_of(self.screenshot(label), colour, window, ITEM_VIEW_LEFT)
        return count

    def click_at(self, x, y, count=1):
        self.move_pointer(str(x), str(y))
        self.run("xdotool", "click", "--repeat", str(count), "--delay", "80", "1")


def highlight_colour(run):
    """The style's selection colour as the program draws it (Fusion's default)."""
    return (48, 140, 198)


def highlight_box(run, browser, label):
    """The box of the selection colour in the item view, or None when no cell is selected."""
    box, count = run.region_of(run.screenshot(label), highlight_colour(run), browser, ITEM_VIEW_LEFT)
    return box if count > 20 else None


def wait_highlight(run, browser, label, moved_from=None, timeout=20):
    """Waits for a selected cell (one other than moved_from, a box) and answers its box."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        box = highlight_box(run, browser, label)
        if box and (moved_from is None or box[:2] != moved_from[:2]):
            return box
        time.sleep(0.3)
    raise AssertionError("%s: no selected cell%s" % (label, " besides %r" % (moved_from,) if moved_from else ""))


def grid_keys(run, browser, red):
    """The grid's keys: End and Home only scroll, Right walks the cells, Return opens the red image, Space
    shows the preview panel and Escape closes it."""
    left, top, width, height = run.geometry(browser)
    # A click on the grid's bare part gives it the keys and selects nothing.
    run.click_at(left + width - 20, top + height - 40)
    run.run("xdotool", "windowfocus", "--sync", browser)

    def press(*keys):
        for key in keys:
            run.run("xdotool", "key", key)

    press("End", "Home")
    time.sleep(0.5)
    if highlight_box(run, browser, "keys-scrolled"):
        raise AssertionError("End and Home selected a cell")
    press("Right")
    first = wait_highlight(run, browser, "keys-first")
    press("Right")
    second = wait_highlight(run, browser, "keys-second", moved_from=first)
    log("Right selected the cell at %r, then at %r" % (first[:2], second[:2]))
    box = second
    for _ in range(10):
        if box[0] < red[0] + red[2] and red[0] < box[0] + box[2] and box[1] >= red[1]:
            break
        press("Right")
        box = wait_highlight(run, browser, "keys-walk", moved_from=box)
    else:
        raise AssertionError("Right never reached the red image's cell")
    press("Return")
    run.wait_windows(2)
    image = [w for w in run.windows() if w != browser][-1]
    run.run("xdotool", "windowfocus", "--sync", image)
    run.run("xdotool", "key", "ctrl+w")
    if run.only_window_besides(image) != browser:
        raise AssertionError("the browser window went with the viewer opened by Return")
    run.run("xdotool", "windowfocus", "--sync", browser)
    press("space")
    run.wait_windows(2)
    run.screenshot("keys-preview")
    panel = [w for w in run.windows() if w != browser][-1]
    press("Escape")
    if run.only_window_besides(panel) != browser:
        raise AssertionError("Escape did not close the preview panel")
    run.run("xdotool", "windowfocus", "--sync", browser)


def main():
    args = viewer.script_arguments()
    verdict = viewer.tools_verdict(False)
    if verdict is not None:
        return verdict
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    run = gridSession(args.work, os.path.abspath(args.tavrin))
    shelf = make_shelf(run.home)
    try:
        run.start_x()
        # The list first, so that the grid is the user's choice.
        run.write_settings({"itemViewCategory": 1, "defaultWindow": 1})
        run.start()
        # A new user is first asked for a favourite folder: the chooser comes before the browser.
        run.wait_windows(1)
        run.screenshot("chooser")
        browser = run.answer_first_run(shelf)
        run.screenshot("list")

        # View > as Icons.
        run.key(browser, "ctrl+1")
        red, count = run.wait_region(browser, RED, "grid", 4000)
        log("red thumbnail at %r (%d pixels)" % (red, count))
        run.wait_region(browser, MAGENTA, "grid-corners", 2000)
        grid_keys(run, browser, red)

        # A click on the red cell's icon selects it: its name lies on the selection colour.
        cx, cy = red[0] + red[2] // 2, red[1] + red[3] // 2
        run.click_at(cx, cy)
        run.wait_region(browser, highlight_colour(run), "selected", 60)

        # Space shows the selected cell in the Quick Look panel, which follows the selection as the
        # arrow keys (passed on by the panel to the grid) move it.
        run.key(browser, "space")
        panel = None
        deadline = time.time() + 20
        while panel is None:
            panel = next((w for w in run.windows() if run.title_of(w) == "Quick Look"), None)
            if panel is None:
                if time.time() > deadline:
                    raise AssertionError("Space showed no Quick Look panel")
                time.sleep(0.3)
        run.wait_region(panel, RED, "quicklook-red", 4000, skip=0)
        run.key(panel, "Left")
        deadline = time.time() + 20
        while run.region_of(run.screenshot("quicklook-moved"), RED, panel)[1] > 1000:
            if time.time() > deadline:
                raise AssertionError("the Quick Look panel stayed on red.png after the selection moved")
            time.sleep(0.5)
        run.key(panel, "Escape")
        run.run("xdotool", "windowfocus", "--sync", browser)
        run.click_at(cx, cy)
        run.wait_region(browser, highlight_colour(run), "selected-again", 60)

        # A click on the transparent corner of the corners icon goes to the grid: nothing selected.
        corners, _ = run.wait_region(browser, MAGENTA, "corners", 2000)
        run.click_at(corners[0] + 3, corners[1] + 3)
        deadline = time.time() + 20
        while run.pixels_of(browser, highlight_colour(run), "deselected") > 20:
            if time.time() > deadline:
                raise AssertionError("a click on a transparent corner kept the selection")
            time.sleep(0.5)

        # A double click opens the image in a viewer window.
        run.click_at(cx, cy, 2)
        run.wait_windows(2)
        run.screenshot("viewer")
        viewer_window = [w for w in run.windows() if w != browser][-1]
        run.run("xdotool", "windowfocus", "--sync", viewer_window)
        run.run("xdotool", "key", "ctrl+w")
        if run.only_window_besides(viewer_window) != browser:
            raise AssertionError("the browser window went with the viewer")
        run.run("xdotool", "windowfocus", "--sync", browser)

        # A slow second click on the name edits it, selected up to its extension; Return renames.
        name_y = red[1] + red[3] + 19
        run.click_at(cx, name_y)
        _, named = run.wait_region(browser, highlight_colour(run), "name-selected", 60)
        time.sleep(1.0)  # the user waits before the second click, as a slow click means
        run.click_at(cx, name_y)
        # The editor replaces the name's highlight: only the name up to its extension is highlighted.
        deadline = time.time() + 20
        while run.pixels_of(browser, highlight_colour(run), "editing") > named * 0.6:
            if time.time() > deadline:
                raise AssertionError("the slow second click did not start editing the name")
            time.sleep(0.3)
        run.run("xdotool", "type", "--delay", "30", "renamed")
        run.run("xdotool", "key", "Return")
        target = os.path.join(shelf, "renamed.png")
        deadline = time.time() + 20
        while not os.path.exists(target):
            if time.time() > deadline:
                raise AssertionError("the slow second click did not rename red.png: %r" % os.listdir(shelf))
            time.sleep(0.2)
        if os.path.exists(os.path.join(shelf, "red.png")):
            raise AssertionError("red.png is still there beside renamed.png")

        # Edit > Undo brings the old name back on disk, and Edit > Redo renames it again. A second
        # press of either finds nothing more to do, so a key that seemed lost may be sent again.
        original = os.path.join(shelf, "red.png")

        def named(present, absent, what):
            def done(timeout):
                deadline = time.time() + timeout
                while not (os.path.exists(present) and not os.path.exists(absent)):
                    if time.time() > deadline:
                        raise AssertionError("%s: %r" % (what, os.listdir(shelf)))
                    time.sleep(0.2)
            return done

        run.key_until(browser, "ctrl+z", named(original, target, "Undo did not bring red.png back"))
        run.key_until(browser, "ctrl+shift+z", named(target, original, "Redo did not rename red.png again"))

        # The renamed entry is selected again; View > as List keeps the selection.
        red, _ = run.wait_region(browser, RED, "renamed", 4000)
        run.click_at(red[0] + red[2] // 2, red[1] + red[3] // 2)
        run.wait_region(browser, highlight_colour(run), "reselected", 60)
        run.key(browser, "ctrl+2")
        run.wait_region(browser, highlight_colour(run), "list-selection", 2000)
        run.quit(browser)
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
