#!/usr/bin/env python3
"""End-to-end check of the thumbnails: the thumbnails' test window (next to the program) under Xvfb,
driven with xdotool as a new user would.

A folder of 300 generated pages is opened in a real read group. In the grid (style 1) the user
presses Right three times and Return: the window prints the viewer request moveAtThumbnailsTo(3).
With page 1 bookmarked, a screenshot shows its cell framed in blue. Screenshots and the window's
output stay in the work folder.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool or ImageMagick; CI=true fails instead).
"""

import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewerEndToEnd as viewer  # noqa: E402

PAGES = 300
BOOKMARKED = 1
BLUE = (3, 158, 255)


def log(text):
    print(text, flush=True)


def make_folder(root):
    folder = os.path.join(root, "pages")
    os.makedirs(folder, exist_ok=True)
    for number in range(PAGES):
        colour = ((number * 37) % 200 + 30, (number * 61) % 200 + 30, 120)
        with open(os.path.join(folder, "page%03d.png" % number), "wb") as out:
            out.write(viewer.png_bytes(60, 80, colour, 0))
    return folder


def wait_for_output(run, text, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if text in run.output():
            return
        time.sleep(0.2)
    raise AssertionError("the window never printed %r; it printed:\n%s" % (text, run.output()))


def check_keys_open_a_page(run, folder):
    run.launch([folder, "1"])
    window = run.window_named("Thumbnails")
    run.screenshot("grid")
    for _ in range(3):
        run.key(window, "Right")
    run.key(window, "Return")
    wait_for_output(run, "moveAtThumbnailsTo(3)")
    run.quit(window)


def check_bookmark_frame(run, folder):
    run.launch([folder, "1", str(BOOKMARKED)])
    window = run.window_named("Thumbnails")
    left, top, _, _ = run.geometry(window)
    # Cells 108 × 128 (T 128) from 10,10 with gaps of at least 10: page 1's cell's left border
    # lies 10 + 108 + a gap to the right; its frame is blue along the cell's side, under the
    # 21-point notice at the top.
    deadline = time.time() + 20
    found = None
    while time.time() < deadline:
        shot = run.screenshot("bookmark")
        # One read of the row per screenshot: a tool start per pixel took longer than the whole wait
        # on a loaded machine, so only a screenshot from before the first paint was ever looked at.
        for got in viewer.row_pixels(run, shot, left + 128, top + 10 + 64, 22):
            if got[2] > 200 and got[0] < 80 and got[1] > 100:
                found = got
                break
        if found:
            break
        time.sleep(0.5)
    if not found:
        raise AssertionError("no blue bookmark frame in the second cell")
    run.quit(window)


CHECKS = [check_keys_open_a_page, check_bookmark_frame]


def main():
    args = viewer.script_arguments()
    tools = ["Xvfb", "xdotool", "import", "convert"]
    missing = [tool for tool in tools if not shutil.which(tool)]
    helper = os.path.join(os.path.dirname(os.path.abspath(args.tavrin)), "thumbnailsTestWindow")
    if not os.path.exists(helper):
        missing.append(helper)
    if missing:
        log("missing: " + ", ".join(missing))
        return 1 if os.environ.get("CI") == "true" else viewer.SKIP
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    folder = make_folder(args.work)
    run = viewer.session(args.work, helper, True)
    failed = 0
    try:
        run.start_x()
        for check in CHECKS:
            log("== " + check.__name__)
            try:
                check(run, folder)
                log("passed")
            except AssertionError as error:
                failed += 1
                log("FAILED: %s" % error)
                run.stop()
                run.xvfb = None
                run.start_x()
    finally:
        run.stop()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
