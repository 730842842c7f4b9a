#!/usr/bin/env python3
"""End-to-end checks of drags between the program and another one: the real program under Xvfb, and
small Qt programs beside it (dragSource and dropTarget, built next to tavrin): one starts a drag of a
file's URI when pressed, the other takes drops, as a file manager does.

A viewer shows first.cbz (red pages). The pointer presses in the other program's window, moves over
the viewer in steps and releases: the viewer opens the dropped second.cbz (green pages) and the other
program hears that the file was copied, not moved. Then a press held on the viewer's page and
carried over the other program drops the page there as a file it can read. The data crosses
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


def check_a_page_dragged_out_lands_in_another_program_as_a_file(run, target_program, books):
    run.write_settings({"restoreHistory": 0, "transitionEffect": 0})
    run.open(books["first"])
    viewer_window = run.window_named("first.cbz")
    viewer.wait_for(lambda: max(abs(a - b) for a, b in zip(run.centre_pixel(viewer_window, "drag-out-page"), RED)) <= 12,
             "the red page to show", 30)
    target = otherProgram(run, [target_program], "drop-target.log")
    try:
        window = program_window(run, target, "Drop Target")
        run.run("xdotool", "windowmove", "--sync", window, "1100", "840")
        run.run("xdotool", "windowraise", window)
        # Held still past the drag-out delay, then carried over the other program.
        drag(run, viewer_window, window, hold=0.8)
        viewer.wait_for(lambda: "dropped:" in target.output(), "the page to be dropped", 30)
        line = next(l for l in target.output().splitlines() if l.startswith("dropped:"))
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


def main():
    args = viewer.script_arguments()
    verdict = viewer.tools_verdict(False)
    if verdict is not None:
        return verdict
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
