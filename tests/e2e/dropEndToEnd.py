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

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool or ImageMagick; CI=true fails instead).
"""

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
    args = viewer.script_arguments()
    verdict = viewer.tools_verdict(False)
    if verdict is not None:
        return verdict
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
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
