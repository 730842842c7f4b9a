#!/usr/bin/env python3
"""End-to-end check of a drop from another program: the real program under Xvfb, and a small Qt
program beside it (dragSource, built next to tavrin) that starts a drag of a file's URI when pressed,
as a file manager does.

A viewer shows first.cbz (red pages). The pointer presses in the other program's window, moves over
the viewer in steps and releases: the viewer opens the dropped second.cbz (green pages) and the other
program hears that the file was copied, not moved. The drag's data comes from another process, so it
arrives over the window system's drag protocol, as a user's drags do. Screenshots stay in the work
folder.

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


def log(text):
    print(text, flush=True)


def make_book(path, colour):
    with zipfile.ZipFile(path, "w") as archive:
        for number in range(1, 4):
            archive.writestr("p%02d.png" % number, viewer.png_bytes(300, 450, colour, number))
    return path


class dragSource:
    """The other program: its window, its output, and its end."""

    def __init__(self, run, program, path):
        self.output_path = os.path.join(run.work, "drag-source.log")
        with open(self.output_path, "wb") as output:
            self.process = subprocess.Popen([program, path], env=run.env, stdout=output, stderr=subprocess.STDOUT)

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


def wait_for(condition, what, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def source_window(run, source):
    found = []

    def shown():
        if source.process.poll() is not None:
            raise AssertionError("the drag source ended early:\n" + source.output())
        found[:] = run.run("xdotool", "search", "--onlyvisible", "--name", "^Drag Source$").stdout.split()
        return bool(found)

    wait_for(shown, "the drag source's window")
    return found[0]


def drag(run, source, target):
    """Presses in the source's window, moves over target in steps and releases there."""
    sx, sy, sw, sh = run.geometry(source)
    tx, ty, tw, th = run.geometry(target)
    start = (sx + sw // 2, sy + sh // 2)
    end = (tx + tw // 2, ty + th // 2)
    run.run("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]))
    run.run("xdotool", "mousedown", "1")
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
    source = dragSource(run, helper, books["second"])
    try:
        window = source_window(run, source)
        # Without a window manager both windows open at the top left: the source goes to the
        # screen's bottom right corner, over nothing the drop needs, and on top.
        run.run("xdotool", "windowmove", "--sync", window, "1100", "840")
        run.run("xdotool", "windowraise", window)
        drag(run, window, target)
        wait_for(lambda: "drag ended" in source.output(), "the drag to end", 30)
        opened = run.window_named("second.cbz", timeout=30)
        if "drag ended: copy" not in source.output():
            raise AssertionError("the drop was not answered as a copy:\n" + source.output())
        log("the viewer opened the dropped book; the source heard: copy")
        run.quit(opened)
    finally:
        source.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavrin", required=True)
    parser.add_argument("--work", required=True)
    # ctest passes --full to every end-to-end script; this one always runs its one check.
    parser.add_argument("--full", action="store_true")
    args = parser.parse_args()
    verdict = viewer.tools_verdict(False)
    if verdict is not None:
        return verdict
    tavrin = os.path.abspath(args.tavrin)
    helper = os.path.join(os.path.dirname(tavrin), "dragSource")
    if not os.access(helper, os.X_OK):
        log("FAILED: no drag source next to the program (%s)" % helper)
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
