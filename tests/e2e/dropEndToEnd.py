#!/usr/bin/env python3
"""End-to-end checks of drags between the program and another one: the real program under Xvfb, and
small Qt programs beside it (dragSource and dropTarget, built next to tavrin): one starts a drag of a
file's URI when pressed, the other takes drops, as a file manager does.

A viewer shows first.cbz (red pages). The pointer presses in the other program's window, moves over
the viewer in steps and releases: the viewer opens the dropped second.cbz (green pages) and the other
program hears that the file was copied, not moved. Then a press held on the viewer's page and
carried over the other program drops the page there as a file it can read, and the other program
also receives the bytes saving the page writes: a page of a text PDF as a one-page PDF named after
the document and the page, a JPEG turned with Ctrl+R as its own encoded image with the turn in its
EXIF data. The data crosses
processes, so it goes over the window system's drag protocol, as a user's drags do. Screenshots
stay in the work folder.

Drops onto the browser's list, and its Copy and Paste (a browser window opened on "shelf", rows found
through the accessibility bus):
- dragSource drags elsewhere/a.png onto the "sub" row: the file moves into shelf/sub; with Ctrl held
  elsewhere/b.png is copied there and stays where it was;
- a press held on a viewer's page, carried onto the list, writes the page into shelf under its save
  name; a second drop writes "p01 2.png"; nothing is overwritten;
- Ctrl+C on three rows, a click on "sub" in the tree, Ctrl+V: the three files are copied into sub;
- rows dragged from the list onto dropTarget arrive there as plain file URLs.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool or ImageMagick; CI=true fails instead).
"""

import argparse
import os
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewerEndToEnd as viewer  # noqa: E402

RED = (220, 40, 40)
GREEN = (40, 180, 60)


PDF_PAGE_COLOURS = [(230, 60, 60), (60, 180, 60), (60, 90, 230)]


def make_text_pdf(path):
    """Three 300 x 400 pages, each filled with its colour and a line of Helvetica text at the top."""
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages = add(None)
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    kids = []
    for number, colour in enumerate(PDF_PAGE_COLOURS, start=1):
        r, g, b = (c / 255 for c in colour)
        content = ("%.3f %.3f %.3f rg 0 0 300 400 re f 0 0 0 rg BT /F1 24 Tf 20 360 Td (Page %d) Tj ET"
                   % (r, g, b, number)).encode()
        stream = add(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        kids.append(add(("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 300 400] /Resources << /Font << /F1 %d 0 R >> >>"
                         " /Contents %d 0 R >>" % (pages, font, stream)).encode()))
    objects[catalog - 1] = ("<< /Type /Catalog /Pages %d 0 R >>" % pages).encode()
    objects[pages - 1] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids),
                                                                          len(kids))).encode()
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    with open(path, "wb") as target:
        target.write(out)
    return path


def make_photo_folder(run, folder):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "photo.jpg")
    run.run("convert", "-size", "300x450", "xc:rgb(%d,%d,%d)" % RED, "-quality", "90", path)
    if not os.path.isfile(path):
        raise AssertionError("ImageMagick made no JPEG")
    return path


def jpeg_scan(data):
    """The JPEG from its first scan on: the encoded image itself."""
    start = data.find(b"\xff\xda")
    return data[start:] if start >= 0 else b""


def jpeg_orientation(data):
    """The orientation of the first directory of the JPEG's EXIF data, or None."""
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        body = data[at + 4:at + 2 + length]
        if marker == 0xE1 and body.startswith(b"Exif\0\0"):
            tiff = body[6:]
            order = "big" if tiff[:2] == b"MM" else "little"
            ifd = int.from_bytes(tiff[4:8], order)
            for i in range(int.from_bytes(tiff[ifd:ifd + 2], order)):
                entry = tiff[ifd + 2 + 12 * i:ifd + 14 + 12 * i]
                if int.from_bytes(entry[0:2], order) == 0x0112:
                    return int.from_bytes(entry[8:10], order)
            return None
        if marker == 0xDA:
            return None
        at += 2 + length
    return None


def log(text):
    print(text, flush=True)


def make_book(path, colour):
    with zipfile.ZipFile(path, "w") as archive:
        for number in range(1, 4):
            archive.writestr("p%02d.png" % number, viewer.png_bytes(300, 450, colour, number))
    return path


class otherProgram:
    """The other program: its window, its output, and its end."""

    def __init__(self, run, arguments, log_name):
        self.output_path = os.path.join(run.work, log_name)
        with open(self.output_path, "wb") as output:
            self.process = subprocess.Popen(arguments, env=run.env, stdout=output, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.output_path, "r", errors="replace") as source:
            return source.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()


def program_window(run, program, title):
    found = []

    def shown():
        if program.process.poll() is not None:
            raise AssertionError("the other program ended early:\n" + program.output())
        found[:] = run.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title).stdout.split()
        return bool(found)

    viewer.wait_for(shown, "the window " + title)
    return found[0]


def drag(run, source, target, hold=0.0):
    """Presses in the source's window, holds still for hold seconds, moves over target in steps and
    releases there."""
    sx, sy, sw, sh = run.geometry(source)
    tx, ty, tw, th = run.geometry(target)
    start = (sx + sw // 2, sy + sh // 2)
    end = (tx + tw // 2, ty + th // 2)
    run.move_pointer(str(start[0]), str(start[1]))
    run.run("xdotool", "mousedown", "1")
    time.sleep(hold)
    steps = 12
    for step in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * step // steps
        y = start[1] + (end[1] - start[1]) * step // steps
        run.run("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.1)
    # A last small move over the target lets it answer the position before the release.
    run.run("xdotool", "mousemove", str(end[0] + 3), str(end[1] + 3))
    time.sleep(0.5)
    run.run("xdotool", "mouseup", "1")


def check_a_drop_from_another_program_opens_the_book(run, helper, books):
    run.write_settings({"restoreHistory": 0, "transitionEffect": 0})
    run.open(books["first"])
    target = run.window_named("first.cbz")
    source = otherProgram(run, [helper, books["second"]], "drag-source.log")
    try:
        window = program_window(run, source, "Drag Source")
        # Without a window manager both windows open at the top left: the source goes to the
        # screen's bottom right corner, over nothing the drop needs, and on top.
        run.run("xdotool", "windowmove", "--sync", window, "1100", "840")
        run.run("xdotool", "windowraise", window)
        drag(run, window, target)
        viewer.wait_for(lambda: "drag ended" in source.output(), "the drag to end", 30)
        opened = run.window_named("second.cbz", timeout=30)
        if "drag ended: copy" not in source.output():
            raise AssertionError("the drop was not answered as a copy:\n" + source.output())
        log("the viewer opened the dropped book; the source heard: copy")
        run.quit(opened)
    finally:
        source.stop()


def drop_page_on(run, viewer_window, target, marker):
    """Holds a press on the viewer's page past the drag-out delay and carries it over the drop target's
    window; the first line the target prints that starts with marker."""
    window = program_window(run, target, "Drop Target")
    run.run("xdotool", "windowmove", "--sync", window, "1100", "840")
    run.run("xdotool", "windowraise", window)
    drag(run, viewer_window, window, hold=0.8)
    viewer.wait_for(lambda: marker in target.output(), "the page to be dropped (%s)" % marker, 30)
    return next(l for l in target.output().splitlines() if l.startswith(marker))


def check_a_page_dragged_out_lands_in_another_program_as_a_file(run, target_program, books):
    run.write_settings({"restoreHistory": 0, "transitionEffect": 0})
    run.open(books["first"])
    viewer_window = run.window_named("first.cbz")
    viewer.wait_for(lambda: max(abs(a - b) for a, b in zip(run.centre_pixel(viewer_window, "drag-out-page"), RED)) <= 12,
             "the red page to show", 30)
    target = otherProgram(run, [target_program], "drop-target.log")
    try:
        line = drop_page_on(run, viewer_window, target, "dropped:")
        parts = line.split()
        # dropped: NAME size BYTES picture WxH centre R,G,B
        name, size, picture, centre = parts[1], int(parts[3]), parts[5], parts[7]
        if name != "p01.png" or size <= 0 or picture != "300x450":
            raise AssertionError("the dropped file is not the page: " + line)
        colour = tuple(int(c) for c in centre.split(","))
        if max(abs(a - b) for a, b in zip(colour, RED)) > 12:
            raise AssertionError("the dropped picture is not the red page: " + line)
        log("the other program read the dragged page: " + line)
        run.quit(viewer_window)
    finally:
        target.stop()


def drag_page_out(run, viewer_window, target_program, label):
    """Drags the viewer's page onto a new drop target that saves the page bytes it receives; the
    saved bytes."""
    saved = os.path.join(run.work, "saved-" + label)
    os.makedirs(saved, exist_ok=True)
    target = otherProgram(run, [target_program, "--save", saved], "drop-target-%s.log" % label)
    try:
        line = drop_page_on(run, viewer_window, target, "imageData:")
        with open(line.split()[1], "rb") as source:
            return source.read()
    finally:
        target.stop()


def check_a_dragged_page_carries_the_bytes_saving_writes(run, target_program):
    run.write_settings({"restoreHistory": 0, "transitionEffect": 0})
    # Page 3 of a text PDF: a one-page PDF of it, text still text, named after the document and page.
    pdf = make_text_pdf(os.path.join(run.work, "doc.pdf"))
    run.open(pdf)
    window = run.window_named("doc.pdf")
    run.key_until_page(window, "End", 3, "pdf-page-3", PDF_PAGE_COLOURS)
    data = drag_page_out(run, window, target_program, "pdf")
    exported = os.path.join(run.work, "exported.pdf")
    with open(exported, "wb") as target:
        target.write(data)
    info = run.run("pdfinfo", "-box", exported).stdout
    fields = dict((k.strip(), v.strip()) for k, v in (l.split(":", 1) for l in info.splitlines() if ":" in l))
    if fields.get("Pages") != "1" or fields.get("Title") != "doc_p.3.pdf" or fields.get("Creator") != "Tavrin 2":
        raise AssertionError("the dropped PDF is not page 3 of doc.pdf:\n" + info)
    box = [float(v) for v in fields.get("MediaBox", "").split()]
    if len(box) != 4 or any(abs(a - b) > 0.5 for a, b in zip(box, [0, 0, 300, 400])):
        raise AssertionError("the dropped PDF's media box is not the page's: " + fields.get("MediaBox", ""))
    log("the other program received page 3 as a PDF: %s, media box %s" % (fields["Title"], fields["MediaBox"]))
    run.quit(window)

    # A JPEG turned with Ctrl+R: its own encoded image, the turn written into its EXIF data.
    photos = os.path.join(run.work, "photos")
    photo = make_photo_folder(run, photos)
    run.open(photos)
    window = run.window_named("photos")
    viewer.wait_for(lambda: max(abs(a - b) for a, b in zip(run.centre_pixel(window, "photo"), RED)) <= 16,
                    "the photo to show", 30)
    run.key(window, "ctrl+r")
    time.sleep(1)
    data = drag_page_out(run, window, target_program, "jpeg")
    with open(photo, "rb") as source:
        original = source.read()
    if jpeg_scan(data) != jpeg_scan(original) or not jpeg_scan(original):
        raise AssertionError("the dropped JPEG's image data is not the file's")
    if jpeg_orientation(data) != 6:
        raise AssertionError("the dropped JPEG's orientation is %s, not 6" % jpeg_orientation(data))
    log("the other program received the turned JPEG: same image data, orientation 6")
    run.quit(window)


# ---- Drops onto the browser's list, Copy and Paste

def browser_modules():
    """The browser's session and helpers (imported late: that script imports this one)."""
    import browserEndToEnd as browsers
    import gridEndToEnd as grid
    return browsers, grid


def carry(run, start, end, hold=0.0, steps=12):
    """Presses at start, holds still for hold seconds, carries the pointer to end in steps and
    releases there."""
    run.move_pointer(str(start[0]), str(start[1]))
    run.run("xdotool", "mousedown", "1")
    time.sleep(hold)
    for step in range(1, steps + 1):
        run.run("xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * step // steps),
                str(start[1] + (end[1] - start[1]) * step // steps))
        time.sleep(0.1)
    run.run("xdotool", "mousemove", str(end[0] + 2), str(end[1] + 1))
    time.sleep(0.5)
    run.run("xdotool", "mouseup", "1")


def list_rows(run, bus, browser, names, timeout=30):
    """The screen rectangles of the list's rows named names (cells right of the tree)."""
    browsers, grid = browser_modules()
    left = run.geometry(browser)[0]
    found = {}

    def shown():
        found.clear()
        for node in bus.find_in_frames(lambda n: n.get_name() in names
                                       and n.get_role_name() in ("tree item", "table cell", "list item")):
            x, y, width, height = bus.extents(node)
            if width > 0 and x >= left + grid.ITEM_VIEW_LEFT - 40:
                found[node.get_name()] = (x, y, width, height)
        return all(name in found for name in names)

    browsers.wait_until(shown, "the list's rows %r" % (names,), timeout)
    return dict(found)


def write_png(path, colour):
    with open(path, "wb") as out:
        out.write(viewer.png_bytes(60, 80, colour, 1))


def browser_on(run, folder):
    """A new user's browser window on folder, as a list; answers the window once the list settled."""
    run.write_settings({"itemViewCategory": 1, "defaultWindow": 1})
    run.start()
    browser = run.answer_first_run(folder)
    run.wait_settled(browser, run.list_crop)
    return browser


def wait_files(what, condition, timeout=60):
    browsers, _ = browser_modules()
    took = browsers.wait_until(condition, what, timeout)
    log("%s after %.2f s" % (what, took))


def check_files_dragged_onto_a_list_row_move_or_copy(run, bus):
    shelf = os.path.join(run.home, "shelf")
    elsewhere = os.path.join(run.home, "elsewhere")
    os.makedirs(os.path.join(shelf, "sub"))
    os.makedirs(elsewhere)
    write_png(os.path.join(shelf, "p01.png"), RED)
    for name in ("a.png", "b.png"):
        write_png(os.path.join(elsewhere, name), GREEN)
    helper = os.path.join(os.path.dirname(run.tavrin), "dragSource")
    browser = browser_on(run, shelf)
    sub = list_rows(run, bus, browser, ["sub"])["sub"]
    target = (sub[0] + 40, sub[1] + sub[3] // 2)

    def drag_file(name, keys=None):
        source = otherProgram(run, [helper, os.path.join(elsewhere, name), "--move"], "drag-source-%s.log" % name)
        try:
            window = program_window(run, source, "Drag Source")
            run.run("xdotool", "windowmove", "--sync", window, "1100", "840")
            run.run("xdotool", "windowraise", window)
            sx, sy, sw, sh = run.geometry(window)
            if keys:
                run.run("xdotool", "keydown", keys)
            try:
                carry(run, (sx + sw // 2, sy + sh // 2), target)
                viewer.wait_for(lambda: "drag ended" in source.output(), "the drag to end", 30)
            finally:
                if keys:
                    run.run("xdotool", "keyup", keys)
            return source.output()
        finally:
            source.stop()

    ended = drag_file("a.png")
    wait_files("a.png moved into sub", lambda: os.path.exists(os.path.join(shelf, "sub", "a.png"))
               and not os.path.exists(os.path.join(elsewhere, "a.png")))
    log("the source heard: " + ended.strip().splitlines()[-1])
    drag_file("b.png", "ctrl")
    wait_files("b.png copied into sub", lambda: os.path.exists(os.path.join(shelf, "sub", "b.png")))
    if not os.path.exists(os.path.join(elsewhere, "b.png")):
        raise AssertionError("b.png dropped with Ctrl held was moved, not copied")
    if os.path.exists(os.path.join(shelf, "a.png")) or os.path.exists(os.path.join(shelf, "b.png")):
        raise AssertionError("a file dropped on the sub row landed in shelf itself")
    run.quit(browser)


def check_a_viewer_page_dropped_on_the_list_is_written_as_a_file(run, bus):
    shelf = os.path.join(run.home, "shelf")
    os.makedirs(shelf)
    make_book(os.path.join(shelf, "book.cbz"), RED)
    browser = browser_on(run, shelf)
    browsers, grid = browser_modules()
    run.press(browser, "End", "Return")
    book = run.window_named("book.cbz", timeout=30)
    # Without a window manager both windows stand at the top left: the viewer goes to the right.
    run.run("xdotool", "windowsize", "--sync", book, "420", "420")
    run.run("xdotool", "windowmove", "--sync", book, "840", "420")
    run.run("xdotool", "windowraise", book)
    viewer.wait_for(lambda: max(abs(a - b) for a, b in zip(run.centre_pixel(book, "page-to-drag"), RED)) <= 12,
                    "the red page to show", 30)
    left, top, _, height = run.geometry(browser)
    drop_point = (left + grid.ITEM_VIEW_LEFT + 150, top + height - 80)
    bx, by, bw, bh = run.geometry(book)
    for expected in ("p01.png", "p01 2.png"):
        carry(run, (bx + bw // 2, by + bh // 2), drop_point, hold=0.8)
        wait_files("the page written as " + expected, lambda: os.path.exists(os.path.join(shelf, expected)))
    with open(os.path.join(shelf, "p01.png"), "rb") as first:
        if not first.read(8).startswith(b"\x89PNG"):
            raise AssertionError("the dropped page is not a PNG file")
    written = sorted(n for n in os.listdir(shelf) if n != "book.cbz")
    if written != ["p01 2.png", "p01.png"]:
        raise AssertionError("the drops wrote %r" % written)
    run.quit(book)


def check_copy_and_paste_of_rows(run, bus):
    browsers, grid = browser_modules()
    shelf = os.path.join(run.home, "shelf")
    os.makedirs(os.path.join(shelf, "sub"))
    names = ["a.png", "b.png", "c.png"]
    for name in names:
        write_png(os.path.join(shelf, name), BLUE_PAGE)
    browser = browser_on(run, shelf)
    rows = list_rows(run, bus, browser, names)
    run.click_at(rows["a.png"][0] + 30, rows["a.png"][1] + rows["a.png"][3] // 2)
    run.run("xdotool", "keydown", "shift")
    try:
        run.click_at(rows["c.png"][0] + 30, rows["c.png"][1] + rows["c.png"][3] // 2)
    finally:
        run.run("xdotool", "keyup", "shift")
    time.sleep(0.5)
    run.press(browser, "ctrl+c")
    x, y, width, height = bus.extents(browsers.tree_row(run, bus, browser, "sub"))
    run.click_at(x + 24, y + height // 2)
    run.wait_title(browser, "sub")
    run.press(browser, "ctrl+v")
    wait_files("the three rows pasted into sub",
               lambda: all(os.path.exists(os.path.join(shelf, "sub", n)) for n in names))
    if not all(os.path.exists(os.path.join(shelf, n)) for n in names):
        raise AssertionError("Paste moved the files instead of copying them")
    run.quit(browser)


def check_rows_dragged_out_arrive_as_file_urls(run, bus):
    shelf = os.path.join(run.home, "shelf")
    os.makedirs(shelf)
    write_png(os.path.join(shelf, "a.png"), RED)
    target_program = os.path.join(os.path.dirname(run.tavrin), "dropTarget")
    browser = browser_on(run, shelf)
    row = list_rows(run, bus, browser, ["a.png"])["a.png"]
    start = (row[0] + 30, row[1] + row[3] // 2)
    run.click_at(*start)
    target = otherProgram(run, [target_program], "drop-target-rows.log")
    try:
        window = program_window(run, target, "Drop Target")
        run.run("xdotool", "windowmove", "--sync", window, "1100", "840")
        run.run("xdotool", "windowraise", window)
        tx, ty, tw, th = run.geometry(window)
        carry(run, start, (tx + tw // 2, ty + th // 2))
        viewer.wait_for(lambda: "dropped:" in target.output(), "the row to be dropped", 30)
        line = next(l for l in target.output().splitlines() if l.startswith("dropped:"))
        if not line.startswith("dropped: a.png size ") or "not a local file" in line:
            raise AssertionError("the row did not arrive as a file URL: " + line)
        log("the other program received the row: " + line)
    finally:
        target.stop()
    if not os.path.exists(os.path.join(shelf, "a.png")):
        raise AssertionError("the dragged row's file went away")
    run.quit(browser)


BLUE_PAGE = (40, 70, 220)
BROWSER_CHECKS = [check_files_dragged_onto_a_list_row_move_or_copy,
                  check_a_viewer_page_dropped_on_the_list_is_written_as_a_file,
                  check_copy_and_paste_of_rows, check_rows_dragged_out_arrive_as_file_urls]


def run_browser_check(args, check):
    """One browser check in a session of its own (the accessibility bindings keep the first bus they
    met, so each runs in a process of its own when several are asked for)."""
    browsers, _ = browser_modules()
    work = os.path.join(os.path.abspath(args.work), check.__name__)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    run = browsers.browserSession(work, os.path.abspath(args.tavrin))
    try:
        run.start_x()
        bus = viewer.accessibility(run)
        try:
            if bus.atspi is None:
                raise AssertionError("Python's Atspi bindings are missing (python3-gi, gir1.2-atspi-2.0)")
            check(run, bus)
        finally:
            bus.stop()
    except AssertionError as failure:
        run.screenshot("failure")
        log("FAILED: %s" % failure)
        return 1
    finally:
        run.stop()
    return 0


def check_a_turned_jpeg_entry_arrives_under_its_own_name(run, target_program):
    """A JPEG entry of a cbz turned with Ctrl+R and dragged out arrives as "p01.jpg": the entry's own
    encoded image with the turn in its EXIF data, not a PNG of the page."""
    run.write_settings({"restoreHistory": 0, "transitionEffect": 0})
    photo = make_photo_folder(run, os.path.join(run.work, "entry-photo"))
    with open(photo, "rb") as source:
        original = source.read()
    book = os.path.join(run.work, "photos.cbz")
    with zipfile.ZipFile(book, "w") as archive:
        archive.writestr("p01.jpg", original)
    run.open(book)
    window = run.window_named("photos.cbz")
    viewer.wait_for(lambda: max(abs(a - b) for a, b in zip(run.centre_pixel(window, "entry"), RED)) <= 16,
                    "the photo to show", 30)
    run.key(window, "ctrl+r")
    time.sleep(1)
    target = otherProgram(run, [target_program], "drop-target-entry.log")
    try:
        line = drop_page_on(run, window, target, "dropped:")
        parts = line.split()
        if parts[1] != "p01.jpg":
            raise AssertionError("the dropped file is not named after the entry: " + line)
        with open(parts[parts.index("path") + 1], "rb") as source:
            data = source.read()
        if jpeg_scan(data) != jpeg_scan(original) or jpeg_orientation(data) != 6:
            raise AssertionError("the dropped file is not the entry's JPEG turned by its EXIF data: " + line)
        log("the other program received the turned entry: " + parts[1])
        run.quit(window)
    finally:
        target.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", action="append", default=[], help="run only this browser check (repeatable)")
    args = viewer.script_arguments(parser)
    verdict = viewer.tools_verdict(False)
    if verdict is not None:
        return verdict
    if args.only:
        checks = [check for check in BROWSER_CHECKS if check.__name__ in args.only]
        if len(checks) != len(set(args.only)):
            log("no such check: %s" % ", ".join(sorted(set(args.only) - {c.__name__ for c in checks})))
            return 1
        if len(checks) > 1:
            # The accessibility bindings keep the first bus they met: one process per check.
            for check in checks:
                command = [sys.executable, os.path.abspath(__file__), "--tavrin", os.path.abspath(args.tavrin),
                           "--work", os.path.abspath(args.work), "--only", check.__name__]
                if subprocess.call(command) != 0:
                    return 1
            log("passed")
            return 0
        log("== " + checks[0].__name__)
        if run_browser_check(args, checks[0]) != 0:
            return 1
        log("passed")
        return 0
    if shutil.which("pdfinfo") is None:
        log("%s: not installed: pdfinfo (tools/install-deps.sh installs it)"
            % ("FAILED" if os.environ.get("CI") == "true" else "skipped"))
        return 1 if os.environ.get("CI") == "true" else 77
    tavrin = os.path.abspath(args.tavrin)
    helper = os.path.join(os.path.dirname(tavrin), "dragSource")
    target_program = os.path.join(os.path.dirname(tavrin), "dropTarget")
    for program in (helper, target_program):
        if not os.access(program, os.X_OK):
            log("FAILED: no %s next to the program (%s)" % (os.path.basename(program), program))
            return 1
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    run = viewer.session(os.path.abspath(args.work), tavrin, True)
    books = {
        "first": make_book(os.path.join(run.work, "first.cbz"), RED),
        "second": make_book(os.path.join(run.work, "second.cbz"), GREEN),
    }
    try:
        run.start_x()
        check_a_drop_from_another_program_opens_the_book(run, helper, books)
        check_a_page_dragged_out_lands_in_another_program_as_a_file(run, target_program, books)
        check_a_dragged_page_carries_the_bytes_saving_writes(run, target_program)
        check_a_turned_jpeg_entry_arrives_under_its_own_name(run, target_program)
    except AssertionError as failure:
        run.screenshot("failure")
        log("FAILED: %s" % failure)
        return 1
    finally:
        run.stop()
    for check in BROWSER_CHECKS:
        command = [sys.executable, os.path.abspath(__file__), "--tavrin", tavrin, "--work",
                   os.path.abspath(args.work) + "-browser", "--only", check.__name__]
        if subprocess.call(command) != 0:
            return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
