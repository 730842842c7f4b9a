#!/usr/bin/env python3
"""End-to-end checks of the browser: the real program under Xvfb, driven with xdotool, and a shell's
file commands run beside it. Each check starts the program in a fresh home of its own.

Following the disk. A new user starts tavrin with no file: a browser window opens and asks for a
first favourite, answered with the folder "Shelf" (a1.cbz to a3.cbz, one flat-colour page each, and
a sub-folder "sub"). A click on the list's empty part gives it the keys. Never leaving the folder:
1. a4.cbz is copied in; End, Return opens a viewer titled "a4.cbz"; Ctrl+W closes it;
2. a4.cbz is deleted; End, Return opens "a3.cbz", with no error;
3. a3.cbz is renamed zz.cbz; End, Return opens "zz.cbz";
4. "New Folder" is made; it is selected and put into rename, and typing "Vol 5", Return renames it.
Then a click on the folder tree's root row gives the tree the keys, and still never leaving it:
5. Shelf/zz is made; End in the tree: the window is titled "zz";
6. Shelf/zz is renamed zy while selected: the title becomes "zy";
7. Shelf/sub/inner is made while sub is collapsed and empty; Home, Down, Right, Down: the title is "inner";
8. Shelf/sub, the selection's parent, is removed: the title becomes "Shelf".
After each command the pane in question must change; the script waits for that with a generous
time-out (the program gathers changes for 0.1 s) and logs how long it took.

Folder commands and the preview panel. With the window title shown, the first-run question is
answered with "shelf" (p01-p03.png in flat colours and a folder "sub"). With p01 selected from the
keyboard (the script waits until the row is drawn selected), Space shows the preview panel with
p01's colour; Down moves the list to p02 and the panel follows; Escape closes it. With "sub"
selected, Ctrl+Down enters it (the title reads "sub"); Backspace goes back (the title reads "shelf"
again) and deletes nothing. Last, File > New Folder (Ctrl+Shift+N) twice makes "New Folder" and
"New Folder-1" on disk.

Favourites by dragging (with the accessibility bus, which tells where the sidebar's rows are). A new
user's first favourite is "Shelf"; "Comics2" and "Other" are folders beside it.
1. dragSource, the small program that drags a file's URI as a file manager does, drags Comics2 onto
   the "Favorites" header: "favoritesLists" names Shelf, then Comics2, and the source hears "copy";
   a plain file dragged there is refused ("none").
2. Comics2's row, pressed and released above Shelf's row: "favoritesLists" reads Comics2, Shelf. After
   Ctrl+Q and a new start the sidebar's rows stand where they stood.
3. Comics2 is renamed Comics3 beside the program; a click on its row titles the window "Comics3".
4. The row dragged out and released over the bare screen goes, from the settings too.
5. Right-click Shelf, Edit... from the keys: the folder chooser takes Other, and the row and "favoritesLists" follow.

Folder tree commands. On a "Shelf" start whose "sub" holds a page, read through the accessibility bus:
1. a click on "sub" in the tree and a second click on its name 0.7 s later open its name for editing;
   typing "Vol 2", Return renames the folder on disk and the window is titled "Vol 2";
2. right-click, Add to Favourites (chosen by its underlined letter): the sidebar changes and "favoritesLists" in the settings names it;
3. right-click, Open: a viewer titled "Vol 2" opens; Ctrl+W closes it.

Adding a server. tools/ftp-test-server.py serves b1.cbz and b2.cbz on 127.0.0.1 to user "reader" with
password "s3cret". On a "Shelf" start, a click on the sidebar's "Add Server" row shows the server sheet,
whose fields the accessibility bus finds by their labels: FTP is chosen from the keys, and 127.0.0.1,
the port, the user and the password are typed; Return confirms. A "127.0.0.1" row appears; a click
on it lists the server, and End, Return opens a viewer titled "b2.cbz". "favoritesLists" names the
server, and the settings file holds no "s3cret". On a fresh start, a server added with a wrong
password says in the address box that the connection failed, and Shelf still opens after it.

Screenshots stay in the work folder. Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool,
ImageMagick or the accessibility bus and its Python bindings).
"""

import argparse
import os
import plistlib
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dropEndToEnd as drops  # noqa: E402
import gridEndToEnd as grid  # noqa: E402
import viewerEndToEnd as viewer  # noqa: E402

PAGE = (40, 70, 220)
RED = (220, 40, 40)
GREEN = (40, 180, 60)
BLUE = (40, 70, 220)
# How long a pane may take to show a change on disk before the check gives up. The program's own
# delay is 0.1 s; the rest is room for a loaded machine and a sanitized build, so the bound is wide
# and the measured delays are logged instead.
FOLLOW_TIMEOUT = 20.0
# The folder tree of a new window lies between the sidebar and the list (window points 183 to 373);
# its first row, the root, starts just under the address box.
TREE_LEFT, TREE_RIGHT = 190, 365
TREE_ROOT_ROW = (260, 95)


def log(text):
    print(text, flush=True)


def make_book(path, colour):
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr("p01.png", grid.rgba_png(60, 80, lambda x, y: colour + (255,)))


def make_books_shelf(home):
    shelf = os.path.join(home, "Shelf")
    os.makedirs(os.path.join(shelf, "sub"), exist_ok=True)
    for number in range(1, 4):
        make_book(os.path.join(shelf, "a%d.cbz" % number), PAGE)
    make_book(os.path.join(home, "a4.cbz"), PAGE)
    return shelf


def make_pictures_shelf(home):
    shelf = os.path.join(home, "shelf")
    os.makedirs(os.path.join(shelf, "sub"), exist_ok=True)
    for name, colour in (("p01", RED), ("p02", GREEN), ("p03", BLUE)):
        with open(os.path.join(shelf, name + ".png"), "wb") as out:
            out.write(grid.rgba_png(200, 200, lambda x, y, c=colour: c + (255,)))
    with open(os.path.join(shelf, "sub", "inner.png"), "wb") as out:
        out.write(grid.rgba_png(32, 32, lambda x, y: BLUE + (255,)))
    return shelf


def wait_until(condition, what, timeout):
    """Polls condition every 0.1 s; answers the seconds it took, or fails after timeout."""
    started = time.time()
    while not condition():
        if time.time() - started > timeout:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.1)
    return time.time() - started


class browserSession(grid.gridSession):
    def crop_signature(self, window, left, width):
        """A signature of the pixels of window's column from left (window points) over width."""
        x, y, _, height = self.geometry(window)
        shot = os.path.join(self.work, "crop.png")
        self.run("import", "-window", "root", shot)
        crop = "%dx%d+%d+%d" % (width, height, x + left, y)
        return self.run("convert", shot, "-crop", crop, "+repage", "-format", "%#", "info:").stdout.strip()

    def list_crop(self, window):
        """The list pane, right of the sidebar and the tree."""
        return self.crop_signature(window, grid.ITEM_VIEW_LEFT, self.geometry(window)[2] - grid.ITEM_VIEW_LEFT)

    def tree_crop(self, window):
        return self.crop_signature(window, TREE_LEFT, TREE_RIGHT - TREE_LEFT)

    def follow(self, window, what, command, crop):
        """Runs command (a shell's file command) and waits until crop(window) changes."""
        before = crop(window)
        subprocess.run(command, check=True)
        try:
            took = wait_until(lambda: crop(window) != before, "the pane to show: " + what, FOLLOW_TIMEOUT)
        except AssertionError:
            self.screenshot("not-followed")
            raise
        log("%s: the pane changed after %.2f s" % (what, took))

    def wait_settled(self, window, crop, timeout=30):
        """Waits until crop(window) reads the same three times in a row, 0.1 s apart."""
        seen = []

        def settled():
            seen.append(crop(window))
            return len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3]

        wait_until(settled, "the pane to settle", timeout)

    def wait_title(self, window, expected, timeout=30):
        try:
            took = wait_until(lambda: self.title_of(window) == expected, "the title %r" % expected, timeout)
        except AssertionError:
            self.screenshot("title-not-" + expected)
            raise AssertionError("window title %r, expected %r" % (self.title_of(window), expected))
        log("titled %r after %.2f s" % (expected, took))

    def press(self, window, *names):
        """Real key presses to the focused widget of window."""
        self.run("xdotool", "windowfocus", "--sync", window)
        for name in names:
            self.run("xdotool", "key", name)

    def open_last(self, browser, title):
        """End, Return: a viewer window titled title; Ctrl+W closes it again."""
        self.press(browser, "End", "Return")
        try:
            window = self.window_named(title, timeout=8)
        except AssertionError:
            # A book read before asks first whether to go back to its last page (its reading record
            # followed the rename): Return answers it.
            self.screenshot("question-" + title)
            self.run("xdotool", "key", "Return")
            window = self.window_named(title, timeout=20)
        if len(self.windows()) != 2:
            self.screenshot("extra-window")
            raise AssertionError("opening %s showed %d windows" % (title, len(self.windows())))
        self.run("xdotool", "windowfocus", "--sync", window)
        self.run("xdotool", "key", "ctrl+w")
        if self.only_window_besides(window) != browser:
            raise AssertionError("the browser window went with the viewer of %s" % title)

    def wait_other_window(self, known, timeout=30):
        found = []

        def shown():
            found[:] = [w for w in self.windows() if w not in known]
            return bool(found)

        wait_until(shown, "a new window besides %r" % (known,), timeout)
        return found[-1]

    def press_until(self, window, key, done, what, tries=3):
        """Presses key until done() holds. Without a window manager the first press may reach the
        window before it has the focus, and nothing happens: the key is pressed again only then."""
        for _ in range(tries):
            self.press(window, key)
            try:
                wait_until(done, what, 10)
                return
            except AssertionError:
                self.screenshot("retry-" + key)
        raise AssertionError("%s did not bring %s" % (key, what))


def check_the_browser_follows_the_disk(run):
    shelf = make_books_shelf(run.home)
    # The list, folders first: End then reaches the last book.
    run.write_settings({"itemViewCategory": 1, "defaultWindow": 1, "folderIsAlwaysTop": True})
    run.start()
    browser = run.answer_first_run(shelf)
    # The listing is shown once the list pane has stopped changing.
    run.wait_settled(browser, run.list_crop)
    run.screenshot("list")
    # A click on the list's empty part, below its rows, gives it the keys.
    left, top, width, height = run.geometry(browser)
    run.click_at(left + grid.ITEM_VIEW_LEFT + 150, top + height - 80)

    run.follow(browser, "copied in", ["cp", os.path.join(run.home, "a4.cbz"), shelf], run.list_crop)
    run.open_last(browser, "a4.cbz")
    run.run("xdotool", "windowfocus", "--sync", browser)

    run.follow(browser, "deleted", ["rm", os.path.join(shelf, "a4.cbz")], run.list_crop)
    run.open_last(browser, "a3.cbz")
    run.run("xdotool", "windowfocus", "--sync", browser)

    run.follow(browser, "renamed", ["mv", os.path.join(shelf, "a3.cbz"), os.path.join(shelf, "zz.cbz")],
               run.list_crop)
    run.open_last(browser, "zz.cbz")
    run.run("xdotool", "windowfocus", "--sync", browser)

    run.follow(browser, "folder made", ["mkdir", os.path.join(shelf, "New Folder")], run.list_crop)
    # The new folder is selected and its name put into editing a moment later.
    time.sleep(0.5)  # the user reads the list before typing
    run.run("xdotool", "type", "--delay", "30", "Vol 5")
    run.run("xdotool", "key", "Return")
    wait_until(lambda: os.path.isdir(os.path.join(shelf, "Vol 5")),
               "typing a name to rename the new folder (%r)" % os.listdir(shelf), 20)

    # The folder tree: a click on its root row gives it the keys; the script never leaves or enters a
    # folder by itself from here on.
    run.click_at(left + TREE_ROOT_ROW[0], top + TREE_ROOT_ROW[1])
    run.wait_title(browser, "Shelf")
    run.follow(browser, "tree: folder made", ["mkdir", os.path.join(shelf, "zz")], run.tree_crop)
    run.press(browser, "End")
    run.wait_title(browser, "zz")

    run.follow(browser, "tree: selected folder renamed",
               ["mv", os.path.join(shelf, "zz"), os.path.join(shelf, "zy")], run.tree_crop)
    run.wait_title(browser, "zy")

    # A folder made inside the collapsed, empty "sub" gives it a disclosure triangle that the keys open.
    run.follow(browser, "tree: folder made in a collapsed empty folder",
               ["mkdir", os.path.join(shelf, "sub", "inner")], run.tree_crop)
    run.press(browser, "Home", "Down", "Right", "Down")
    run.wait_title(browser, "inner")

    run.follow(browser, "tree: the selection's parent removed", ["rm", "-r", os.path.join(shelf, "sub")],
               run.tree_crop)
    run.wait_title(browser, "Shelf")

    run.quit(browser)


def check_back_and_forward_keys(run):
    """Alt+Left and Alt+Right go back and forward through the folders the window showed."""
    shelf = make_books_shelf(run.home)
    run.write_settings({"itemViewCategory": 1, "defaultWindow": 1, "folderIsAlwaysTop": True})
    run.start()
    browser = run.answer_first_run(shelf)
    run.wait_settled(browser, run.list_crop)
    left, top, width, height = run.geometry(browser)
    run.click_at(left + TREE_ROOT_ROW[0], top + TREE_ROOT_ROW[1])
    run.wait_title(browser, "Shelf")
    run.press(browser, "Down")
    run.wait_title(browser, "sub")
    run.press(browser, "Up")
    run.wait_title(browser, "Shelf")
    # Shelf, sub, Shelf: back is sub, which no arrow key in the tree reaches from Shelf, and forward
    # from sub (a folder without folders) is Shelf again.
    run.press_until(browser, "alt+Left", lambda: run.title_of(browser) == "sub", "the folder before")
    run.press_until(browser, "alt+Right", lambda: run.title_of(browser) == "Shelf", "the folder after")
    run.quit(browser)


def check_folder_commands_and_preview(run):
    shelf = make_pictures_shelf(run.home)
    run.write_settings({"itemViewCategory": 1, "defaultWindow": 1})
    run.start()
    browser = run.answer_first_run(shelf)
    run.wait_settled(browser, run.list_crop)
    run.screenshot("list")
    left, top, width, height = run.geometry(browser)
    empty_part = (left + grid.ITEM_VIEW_LEFT + 80, top + height - 60)
    highlight = grid.highlight_colour(run)

    def click_empty_part():
        """A click on the list's empty part, below its rows. On a loaded machine the X server may not
        confirm the pointer's move in time; the click is then made again (clicking there twice does
        no more than once)."""
        for attempt in range(3):
            try:
                run.click_at(*empty_part)
                return
            except subprocess.TimeoutExpired:
                run.screenshot("pointer-not-moved-%d" % attempt)
        raise AssertionError("the pointer never reached the list's empty part")

    # The pixels of the selection colour right of the tree with no row selected (the toolbar may have
    # some): a selected row adds a band of them.
    click_empty_part()
    run.wait_settled(browser, run.list_crop)
    baseline = run.pixels_of(browser, highlight, "no-selection")

    def selected_row_shown():
        return run.pixels_of(browser, highlight, "selection") >= baseline + 2000

    def select_by_name(letter, what):
        """A click on the list's empty part, below its rows, gives the list the keys and clears its
        selection (a click on a row that is already selected would start renaming it a moment later);
        typing a name's first letter then selects that row. The next key waits until the row is
        drawn selected. The letter is typed again only when, after a long wait, no row is selected:
        the keys went nowhere (without a window manager the window may take the focus late)."""
        for attempt in range(3):
            click_empty_part()
            try:
                wait_until(lambda: not selected_row_shown(), "the list's selection to clear", 20)
            except AssertionError:
                run.screenshot("not-cleared")
                raise
            run.press(browser, letter)
            try:
                took = wait_until(selected_row_shown, "%s selected in the list" % what, 20)
                log("%s selected after %.2f s" % (what, took))
                return
            except AssertionError:
                run.screenshot("not-selected-%d" % attempt)
        raise AssertionError("typing %r in the list never selected %s" % (letter, what))

    # p01 selected from the keyboard, Space: the panel shows its colour; Down moves the list to p02
    # and the panel follows; Escape closes it.
    select_by_name("p", "p01")
    run.press(browser, "space")
    panel = run.wait_other_window([browser])
    run.wait_region(panel, RED, "preview-p01", 2000, skip=0)
    run.run("xdotool", "windowfocus", "--sync", panel)
    run.run("xdotool", "key", "Down")
    run.wait_region(panel, GREEN, "preview-p02", 2000, skip=0)
    run.run("xdotool", "key", "Escape")
    wait_until(lambda: panel not in run.windows(), "the preview panel to close", 20)
    log("preview shown and closed")

    # "sub": Ctrl+Down enters it, Backspace comes back and deletes nothing. The panel had the keys;
    # the click that selects gives them back to the list.
    select_by_name("s", "sub")
    run.press(browser, "ctrl+Down")
    run.wait_title(browser, "sub")
    run.press(browser, "BackSpace")
    run.wait_title(browser, "shelf")

    # File > New Folder, twice; last, because each new folder is selected and put into renaming a
    # moment later, and that name field would take the keys of anything that followed. The command is
    # given again only when, after a long wait, no new folder at all came of it.
    for name in ("New Folder", "New Folder-1"):
        path = os.path.join(shelf, name)
        for attempt in range(3):
            before = set(os.listdir(shelf))
            run.press(browser, "ctrl+shift+n")
            try:
                wait_until(lambda: os.path.isdir(path), "a folder %r" % name, 30)
                break
            except AssertionError:
                run.screenshot("no-folder-%d" % attempt)
                if set(os.listdir(shelf)) != before:
                    raise AssertionError("Ctrl+Shift+N made %r, not %r" % (sorted(set(os.listdir(shelf)) - before),
                                                                           name))
        else:
            raise AssertionError("Ctrl+Shift+N never made %r" % name)
    log("new folders made")
    for name in ("sub", "p01.png", "p02.png", "p03.png", "New Folder", "New Folder-1"):
        if not os.path.exists(os.path.join(shelf, name)):
            raise AssertionError("%s went: %r" % (name, os.listdir(shelf)))
    if not os.path.exists(os.path.join(shelf, "sub", "inner.png")):
        raise AssertionError("sub/inner.png went")
    run.quit(browser)


def favorite_paths(run):
    """The paths of the favourites stored under "favoritesLists", in order (a keyed archive)."""
    path = os.path.join(run.env["XDG_CONFIG_HOME"], "tavrin", "rupek.tavrin2.plist")
    with open(path, "rb") as source:
        data = plistlib.load(source).get("favoritesLists")
    if data is None:
        return []
    archive = plistlib.loads(data)
    objects = archive["$objects"]

    def resolve(value):
        return objects[value.data] if isinstance(value, plistlib.UID) else value

    root = resolve(archive["$top"]["root"])
    return [resolve(resolve(entry)["path"]) for entry in root["NS.objects"]]


def sidebar_rows(bus, names):
    """Screen rectangles of the sidebar's rows named in names: of the rows of that name, the leftmost
    (the folder tree beside the sidebar may show the same name)."""
    found = {}
    for node in bus.find_in_frames(lambda n: n.get_role_name() in ("tree item", "table cell", "list item")
                                   and n.get_name() in names):
        left, top, width, height = bus.extents(node)
        if width <= 0 or height <= 0:
            continue
        name = node.get_name()
        if name not in found or left < found[name][0]:
            found[name] = (left, top, width, height)
    return found


def wait_rows(bus, names, what, absent=(), timeout=30):
    rows = {}

    def shown():
        rows.clear()
        rows.update(sidebar_rows(bus, set(names) | set(absent)))
        return all(name in rows for name in names) and not any(name in rows for name in absent)

    wait_until(shown, what, timeout)
    return rows


def wait_favorites(run, expected, what):
    try:
        wait_until(lambda: favorite_paths(run) == expected, what, 20)
    except AssertionError:
        raise AssertionError("%s: favoritesLists reads %r" % (what, favorite_paths(run)))
    log("%s: favoritesLists reads %r" % (what, [os.path.basename(p) for p in expected]))


def press_and_carry(run, start, end, steps=12):
    """Presses at start, carries the pointer to end in steps and releases there."""
    run.move_pointer(str(start[0]), str(start[1]))
    run.run("xdotool", "mousedown", "1")
    for step in range(1, steps + 1):
        run.run("xdotool", "mousemove", str(start[0] + (end[0] - start[0]) * step // steps),
                str(start[1] + (end[1] - start[1]) * step // steps))
        time.sleep(0.1)
    run.run("xdotool", "mousemove", str(end[0]), str(end[1] + 1))
    time.sleep(0.5)
    run.run("xdotool", "mouseup", "1")


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def drag_from_other_program(run, helper, path, target):
    """dragSource drags path's URI onto the screen point target; answers how the drag ended."""
    source = drops.otherProgram(run, [helper, path], "drag-source-%s.log" % os.path.basename(path))
    try:
        window = drops.program_window(run, source, "Drag Source")
        run.run("xdotool", "windowmove", "--sync", window, "1100", "840")
        run.run("xdotool", "windowraise", window)
        sx, sy, sw, sh = run.geometry(window)
        press_and_carry(run, (sx + sw // 2, sy + sh // 2), target)
        viewer.wait_for(lambda: "drag ended" in source.output(), "the drag to end", 30)
        return source.output()
    finally:
        source.stop()


def check_favorites_by_dragging(run):
    shelf = make_books_shelf(run.home)
    comics = os.path.join(run.home, "Comics2")
    other = os.path.join(run.home, "Other")
    os.makedirs(comics)
    os.makedirs(other)
    plain = os.path.join(run.home, "a4.cbz")
    helper = os.path.join(os.path.dirname(run.tavrin), "dragSource")
    if not os.access(helper, os.X_OK):
        raise AssertionError("no dragSource next to the program")
    bus = viewer.accessibility(run)
    try:
        if bus.atspi is None:
            raise AssertionError("Python's Atspi bindings are missing (python3-gi, gir1.2-atspi-2.0)")
        run.write_settings({"itemViewCategory": 1, "defaultWindow": 1})
        run.start()
        browser = run.answer_first_run(shelf)
        rows = wait_rows(bus, ["Favorites", "Shelf"], "the sidebar's rows")

        # 1. A folder from the other program onto the header; a plain file is refused.
        ended = drag_from_other_program(run, helper, comics, centre(rows["Favorites"]))
        if "drag ended: copy" not in ended:
            raise AssertionError("the folder's drop was not a copy:\n" + ended)
        wait_favorites(run, [shelf, comics], "a folder dropped on the header")
        rows = wait_rows(bus, ["Favorites", "Shelf", "Comics2"], "the new favourite's row")
        ended = drag_from_other_program(run, helper, plain, centre(rows["Favorites"]))
        if "drag ended: none" not in ended:
            raise AssertionError("a plain file's drop was not refused:\n" + ended)
        if favorite_paths(run) != [shelf, comics]:
            raise AssertionError("a plain file changed the favourites: %r" % favorite_paths(run))

        # 2. Comics2 above Shelf, kept across a restart.
        shelf_row = rows["Shelf"]
        press_and_carry(run, centre(rows["Comics2"]), (shelf_row[0] + shelf_row[2] // 2, shelf_row[1] + 2))
        wait_favorites(run, [comics, shelf], "Comics2 dragged above Shelf")
        rows = wait_rows(bus, ["Shelf", "Comics2"], "the reordered rows")
        if rows["Comics2"][1] >= rows["Shelf"][1]:
            raise AssertionError("the rows were not reordered: %r" % rows)
        # The sidebar's rows, where they stand in the window, are the same after a restart.
        names = ["Volumes", "Favorites", "Comics2", "Shelf", "History", "Add Items", "Add Local Folder",
                 "Add Server"]

        def layout():
            left, top = run.geometry(browser)[:2]
            rows = wait_rows(bus, names, "the sidebar's rows")
            return sorted((rect[1] - top, rect[0] - left, name) for name, rect in rows.items())

        before = layout()
        run.quit(browser)
        run.start()
        browser = run.window_named("Shelf")
        after = layout()
        if after != before:
            raise AssertionError("the sidebar changed across the restart: %r, then %r" % (before, after))
        log("the sidebar is the same after the restart")
        rows = wait_rows(bus, ["Shelf", "Comics2"], "the rows after the restart")

        # 3. Renamed beside the program: the row follows and opens at the new path.
        renamed = os.path.join(run.home, "Comics3")
        os.rename(comics, renamed)
        rows = wait_rows(bus, ["Comics3"], "the renamed row", absent=["Comics2"])
        run.click_at(*centre(rows["Comics3"]))
        run.wait_title(browser, "Comics3")

        # 4. Dragged out over the bare screen: gone, from the settings too.
        press_and_carry(run, centre(rows["Comics3"]), (1200, 980))
        wait_favorites(run, [shelf], "Comics3 dragged out")
        wait_rows(bus, ["Shelf"], "the row to go", absent=["Comics3"])

        # 5. Edit... re-points Shelf at Other through the folder chooser.
        rows = wait_rows(bus, ["Shelf"], "Shelf's row")
        known = run.windows()
        chooser = None
        for attempt in range(3):
            run.move_pointer(*[str(v) for v in centre(rows["Shelf"])])
            run.run("xdotool", "click", "3")
            # Reveal, then Edit... (Eject is disabled for a favourite and skipped). The menu is a popup
            # the window list does not show: when the keys came before it, no chooser comes, and the
            # menu is asked for again.
            time.sleep(0.5)  # the user reads the menu
            run.run("xdotool", "key", "Down", "Down", "Return")
            try:
                chooser = run.wait_other_window(known, timeout=15)
                break
            except AssertionError:
                run.screenshot("no-chooser-%d" % attempt)
                run.run("xdotool", "key", "Escape")
        if chooser is None:
            raise AssertionError("Edit... from the sidebar's menu showed no folder chooser")
        run.run("xdotool", "windowfocus", "--sync", chooser)
        run.run("xdotool", "type", "--delay", "20", other)
        run.run("xdotool", "key", "Return")
        wait_favorites(run, [other], "Shelf edited to Other")
        wait_rows(bus, ["Other"], "the edited row", absent=["Comics3"])
        run.quit(browser)
    finally:
        bus.stop()


def tree_row(run, bus, window, name, timeout=30):
    """The accessible of the folder tree's row named name (the list may show one too), once it is on
    screen."""
    found = []
    left = run.geometry(window)[0]

    def in_tree(node):
        x, _, width, _ = bus.extents(node)
        return width > 0 and left + TREE_LEFT - 20 <= x < left + TREE_RIGHT

    def shown():
        found[:] = [node for node in bus.find_in_frames(
            lambda n: n.get_name() == name and n.get_role_name() in ("tree item", "table cell", "list item"))
            if in_tree(node)]
        return bool(found)

    wait_until(shown, "a tree row %r" % name, timeout)
    return found[0]


def choose_in_menu(run, mnemonic):
    """Chooses an entry of the context menu that is up by its underlined letter. The menu is a popup
    of the outline, which the accessibility bus lists only under a menu bar."""
    run.run("xdotool", "key", mnemonic)


def check_tree_commands(run):
    bus = viewer.accessibility(run)
    if bus.atspi is None:
        raise AssertionError("Python's Atspi bindings are missing (python3-gi, gir1.2-atspi-2.0)")
    try:
        do_check_tree_commands(run, bus)
    finally:
        bus.stop()


def do_check_tree_commands(run, bus):
    shelf = make_books_shelf(run.home)
    with open(os.path.join(shelf, "sub", "p01.png"), "wb") as out:
        out.write(grid.rgba_png(60, 80, lambda x, y: PAGE + (255,)))
    run.write_settings({"itemViewCategory": 1, "defaultWindow": 1})
    run.start()
    browser = run.answer_first_run(shelf)
    run.wait_settled(browser, run.list_crop)

    # 1. A click on "sub", a slower second click on its name: its name is edited in place.
    x, y, width, height = bus.extents(tree_row(run, bus, browser, "sub"))
    name_point = (x + 24, y + height // 2)
    run.click_at(*name_point)
    run.wait_title(browser, "sub")
    run.wait_settled(browser, run.tree_crop)
    time.sleep(0.7)  # the user's second, slower click
    before = run.tree_crop(browser)
    run.click_at(*name_point)
    # The editor is no accessible of its own (the outline shows only its cells): it is seen drawn.
    try:
        wait_until(lambda: run.tree_crop(browser) != before, "the name editor of \"sub\"", 20)
    except AssertionError:
        run.screenshot("no-editor")
        raise
    run.run("xdotool", "type", "--delay", "30", "Vol 2")
    run.run("xdotool", "key", "Return")
    renamed = os.path.join(shelf, "Vol 2")
    took = wait_until(lambda: os.path.isdir(renamed) and not os.path.exists(os.path.join(shelf, "sub")),
                      "Shelf/sub renamed Vol 2 (%r)" % os.listdir(shelf), 20)
    log("renamed in the tree after %.2f s" % took)
    run.wait_title(browser, "Vol 2")

    # 2. Right-click, Add to Favourites: the sidebar shows it and the settings keep it.
    def right_click_row():
        """Right-clicks the row and waits until the menu is drawn over the tree."""
        left, top, w, h = bus.extents(tree_row(run, bus, browser, "Vol 2"))
        run.move_pointer(str(left + 24), str(top + h // 2))
        shown = run.tree_crop(browser)
        run.run("xdotool", "click", "3")
        wait_until(lambda: run.tree_crop(browser) != shown, "the tree's context menu", 20)

    sidebar = lambda window: run.crop_signature(window, 0, TREE_LEFT - 10)  # noqa: E731
    before = sidebar(browser)
    right_click_row()
    choose_in_menu(run, "f")
    settings = os.path.join(run.env["XDG_CONFIG_HOME"], "tavrin", "rupek.tavrin2.plist")

    def favourite_stored():
        try:
            with open(settings, "rb") as source:
                stored = plistlib.load(source).get("favoritesLists")
        except (OSError, plistlib.InvalidFileException):
            return False
        return isinstance(stored, bytes) and b"Vol 2" in stored

    wait_until(lambda: sidebar(browser) != before, "the sidebar to show the new favourite", 20)
    wait_until(favourite_stored, "favoritesLists to name Vol 2", 20)
    log("added to the favourites")

    # 3. Right-click, Open: the folder is read as a book.
    run.run("xdotool", "windowfocus", "--sync", browser)
    right_click_row()
    choose_in_menu(run, "o")
    viewers = []

    def viewer_shown():
        viewers[:] = [w for w in run.windows() if w != browser and run.title_of(w) == "Vol 2"]
        return bool(viewers)

    wait_until(viewer_shown, "a viewer titled Vol 2", 30)
    book = viewers[0]
    run.run("xdotool", "windowfocus", "--sync", book)
    run.run("xdotool", "key", "ctrl+w")
    if run.only_window_besides(book) != browser:
        raise AssertionError("the browser window went with the viewer of Vol 2")
    run.quit(browser)


# The list's rows in a new window: the first row's centre of the name column and the rows' pitch, in
# window points (the list draws its cells itself: its rows have no accessible names to look up).
LIST_FIRST_ROW = (440, 113)
LIST_ROW_PITCH = 20


def list_row_point(run, window, row):
    """The screen point of the name cell of the list's row."""
    left, top, _, _ = run.geometry(window)
    return left + LIST_FIRST_ROW[0], top + LIST_FIRST_ROW[1] + row * LIST_ROW_PITCH


def read_tags(path):
    """The file's tags (user.xdg.tags), comma-separated."""
    try:
        return os.getxattr(path, "user.xdg.tags").decode()
    except OSError:
        return ""


def check_item_commands_in_the_list(run):
    """The list's context menu, Delete and F2 as a new user meets them: "(Old) Title.cbz", "a.png",
    "b.png" and "d.png"; a test application for PNG pictures in the private data folder, whose script
    writes its arguments to a file; the delete alert on."""
    shelf = os.path.join(run.home, "Shelf")
    os.makedirs(shelf)
    make_book(os.path.join(shelf, "(Old) Title.cbz"), PAGE)
    for name in ("a.png", "b.png", "d.png"):
        with open(os.path.join(shelf, name), "wb") as out:
            out.write(grid.rgba_png(40, 40, lambda x, y: GREEN + (255,)))
    applications = os.path.join(run.env["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    arguments = os.path.join(run.home, "arguments.txt")
    script = os.path.join(run.home, "recorder.sh")
    with open(script, "w") as out:
        out.write("#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > '%s'\n" % arguments)
    os.chmod(script, 0o755)
    with open(os.path.join(applications, "aaa-recorder.desktop"), "w") as out:
        out.write("[Desktop Entry]\nType=Application\nName=AAA Recorder\nExec=%s %%f\nMimeType=image/png;\n" % script)
    subprocess.run(["update-desktop-database", applications], check=True, env=run.env)
    run.write_settings({"itemViewCategory": 1, "defaultWindow": 1, "alertBeforeDeleteFileInBrowser": True,
                        "fileCategory": [{"defaultCategoryName": "Comics"}]})
    run.start()
    browser = run.answer_first_run(shelf)
    run.wait_settled(browser, run.list_crop)

    def context_menu(row, mnemonic, *keys):
        """Right-clicks the list's row, then chooses mnemonic's entry and presses keys in it."""
        run.run("xdotool", "windowfocus", "--sync", browser)
        x, y = list_row_point(run, browser, row)
        run.move_pointer(str(x), str(y))
        shown = run.list_crop(browser)
        run.run("xdotool", "click", "3")
        wait_until(lambda: run.list_crop(browser) != shown, "the list's context menu", 20)
        choose_in_menu(run, mnemonic)
        time.sleep(0.3)
        for key in keys:
            run.run("xdotool", "key", key)
            time.sleep(0.1)

    # Category > Comics renames by the file-name convention.
    # The rows: "(Old) Title.cbz", "a.png", "b.png", "d.png".
    context_menu(0, "c", "Return")
    took = wait_until(lambda: os.path.exists(os.path.join(shelf, "(Comics) Title.cbz")),
                      "(Comics) Title.cbz on disk (%r)" % os.listdir(shelf), 20)
    log("category set after %.2f s" % took)

    # Rating > three stars: the tag is in the file's user.xdg.tags.
    context_menu(2, "g", "Down", "Down", "Down", "Return")
    stars = "\u272d" * 3
    wait_until(lambda: stars in read_tags(os.path.join(shelf, "b.png")).split(","), "three stars on b.png", 20)
    log("rated: %r" % read_tags(os.path.join(shelf, "b.png")))

    # Open With > the test application gets b.png's path as one argument.
    context_menu(2, "h", "Return")
    wait_until(lambda: os.path.exists(arguments) and os.path.getsize(arguments) > 0, "the recorder's arguments", 20)
    with open(arguments) as source:
        received = source.read()
    if received != os.path.join(shelf, "b.png") + "\n":
        raise AssertionError("the application received %r" % received)

    # Delete on a.png: the alert; Return answers Yes and a.png goes to the private Trash.
    run.click_at(*list_row_point(run, browser, 1))
    time.sleep(0.6)
    shown = run.list_crop(browser)
    run.press(browser, "Delete")
    alert = run.wait_other_window([browser])
    log("the delete alert: %r" % run.title_of(alert))
    run.run("xdotool", "key", "Return")
    trashed = os.path.join(run.env["XDG_DATA_HOME"], "Trash", "files", "a.png")
    wait_until(lambda: os.path.exists(trashed) and not os.path.exists(os.path.join(shelf, "a.png")),
               "a.png in the Trash", 20)
    log("a.png trashed")
    run.wait_settled(browser, run.list_crop)

    # F2 on d.png edits its name in place; the typed name renames it on disk.
    # With a.png gone, d.png is the third row.
    run.click_at(*list_row_point(run, browser, 2))
    time.sleep(0.6)
    shown = run.list_crop(browser)
    run.press(browser, "F2")
    wait_until(lambda: run.list_crop(browser) != shown, "the name editor of d.png", 20)
    run.run("xdotool", "key", "ctrl+a")
    run.run("xdotool", "type", "--delay", "30", "e.png")
    run.run("xdotool", "key", "Return")
    wait_until(lambda: os.path.exists(os.path.join(shelf, "e.png")) and not os.path.exists(os.path.join(shelf, "d.png")),
               "d.png renamed e.png (%r)" % os.listdir(shelf), 20)
    log("renamed with F2")
    run.quit(browser)


def sheet_field(run, bus, name, role=None, timeout=20):
    """The box of the server sheet's field named name (its label), once it is on screen."""
    found = []

    def shown():
        found[:] = [box for node in bus.find_in_frames(
            lambda n: n.get_name() == name and (role is None or n.get_role_name() == role))
            for box in [viewer.shown_extents(bus, node)] if box]
        return bool(found)

    wait_until(shown, "the server sheet's field %r" % name, timeout)
    return found[0]


def field_texts(bus):
    """What the text fields of the program's windows (the address boxes among them) read."""
    texts = []
    for field in bus.find_in_frames(lambda n: n.get_role_name() == "text"):
        try:
            texts.append(bus.text(field))
        except Exception:
            pass
    return texts


def add_server_with_sheet(run, bus, port, user, password, title=None):
    """Clicks the sidebar's "Add Server" row and fills the sheet from the keys: FTP, 127.0.0.1, the
    port, the user and the password, then OK (Return)."""
    run.click_at(*centre(wait_rows(bus, ["Add Server"], "the Add Server row")["Add Server"]))
    address = sheet_field(run, bus, "Address")
    # The sheet opens with the title field focused; the protocol popup stands above it.
    if title:
        run.run("xdotool", "type", "--delay", "20", title)
    run.run("xdotool", "key", "shift+Tab", "End")
    run.click_at(*centre(address))
    run.run("xdotool", "type", "--delay", "20", "127.0.0.1")
    run.click_at(*centre(sheet_field(run, bus, "Port")))
    run.run("xdotool", "key", "ctrl+a")
    run.run("xdotool", "type", "--delay", "20", str(port))
    run.click_at(*centre(sheet_field(run, bus, "User")))
    run.run("xdotool", "type", "--delay", "20", user)
    run.click_at(*centre(sheet_field(run, bus, "Password", role="password text")))
    run.run("xdotool", "type", "--delay", "20", password)
    run.screenshot("server-sheet")
    run.run("xdotool", "key", "Return")
    wait_until(lambda: not any(n for n in bus.find_in_frames(lambda n: n.get_name() == "Address")
                               if viewer.shown_extents(bus, n)), "the server sheet to close", 20)


def with_ftp_server(run, body):
    """Serves two books (b1.cbz, b2.cbz) to user "reader" with password "s3cret", starts the program on a
    "Shelf" first run and calls body(bus, browser, shelf, port)."""
    served = os.path.join(run.work, "ftp-root")
    os.makedirs(served)
    for name in ("b1.cbz", "b2.cbz"):
        make_book(os.path.join(served, name), PAGE)
    shelf = make_books_shelf(run.home)
    bus = viewer.accessibility(run)
    server = None
    try:
        if bus.atspi is None:
            raise AssertionError("Python's Atspi bindings are missing (python3-gi, gir1.2-atspi-2.0)")
        server, _, port = viewer.start_ftp_server(run, served, "--user", "reader", "--password", "s3cret")
        run.write_settings({"itemViewCategory": 1, "defaultWindow": 1, "restoreHistory": 0})
        run.start()
        browser = run.answer_first_run(shelf)
        run.wait_settled(browser, run.list_crop)
        body(bus, browser, shelf, port)
    finally:
        if server:
            server.terminate()
            server.wait(timeout=10)
        bus.stop()


def check_add_ftp_server(run):
    """Add Server: a new user adds a real FTP server through the sheet and browses it."""

    def body(bus, browser, shelf, port):
        # The sheet adds the server; its row lists the server and End, Return opens its last book.
        add_server_with_sheet(run, bus, port, "reader", "s3cret")
        rows = wait_rows(bus, ["127.0.0.1"], "the server's row")
        run.click_at(*centre(rows["127.0.0.1"]))
        run.wait_title(browser, "127.0.0.1")
        run.wait_settled(browser, run.list_crop)
        left, top, width, height = run.geometry(browser)
        run.click_at(left + grid.ITEM_VIEW_LEFT + 150, top + height - 80)
        run.open_last(browser, "b2.cbz")

        # The settings hold the entry, and never the password.
        wait_favorites(run, [shelf, "127.0.0.1"], "the server added")
        settings = os.path.join(run.env["XDG_CONFIG_HOME"], "tavrin", "rupek.tavrin2.plist")
        with open(settings, "rb") as source:
            if b"s3cret" in source.read():
                raise AssertionError("the settings file holds the server's password")
        run.quit(browser)

    with_ftp_server(run, body)


def check_wrong_ftp_login(run):
    """A server added with a wrong password says that the connection failed, and the program goes on
    answering."""

    def body(bus, browser, shelf, port):
        add_server_with_sheet(run, bus, port, "reader", "wrong", title="Wrong login")
        rows = wait_rows(bus, ["Wrong login", "Shelf"], "the server's row")
        run.click_at(*centre(rows["Wrong login"]))
        failure = "FTP Server connection failed. Please check server."
        try:
            took = wait_until(lambda: failure in field_texts(bus), "the connection failure", 60)
        except AssertionError:
            run.screenshot("no-failure")
            raise AssertionError("the text fields read %r" % field_texts(bus))
        log("the wrong login failed after %.2f s" % took)
        run.click_at(*centre(rows["Shelf"]))
        run.wait_title(browser, "Shelf")
        run.quit(browser)

    with_ftp_server(run, body)

CHECKS = [check_the_browser_follows_the_disk, check_folder_commands_and_preview, check_favorites_by_dragging,
          check_tree_commands, check_back_and_forward_keys, check_item_commands_in_the_list, check_add_ftp_server,
          check_wrong_ftp_login]
# --only may name any of these.
ALL_CHECKS = [check_the_browser_follows_the_disk, check_folder_commands_and_preview, check_favorites_by_dragging,
              check_tree_commands, check_back_and_forward_keys, check_item_commands_in_the_list, check_add_ftp_server,
              check_wrong_ftp_login]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--only", action="append", default=[], help="run only this check (repeatable)")
    args = viewer.script_arguments(parser)
    verdict = viewer.tools_verdict(True)
    if verdict is not None:
        return verdict
    pool = ALL_CHECKS if args.only else CHECKS
    checks = [check for check in pool if not args.only or check.__name__ in args.only]
    unknown = set(args.only) - {check.__name__ for check in checks}
    if unknown:
        log("no such check: %s" % ", ".join(sorted(unknown)))
        return 1
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    if len(checks) > 1:
        # Each check has an X session and accessibility buses of its own, but the accessibility
        # bindings of a process keep the first bus they met: every check runs in a process of its own.
        for check in checks:
            log("== " + check.__name__)
            command = [sys.executable, os.path.abspath(__file__), "--tavrin", os.path.abspath(args.tavrin),
                       "--work", os.path.join(os.path.abspath(args.work), check.__name__), "--only", check.__name__]
            code = subprocess.call(command + (["--full"] if args.full else []))
            if code != 0:
                return code
        log("passed")
        return 0
    for check in checks:
        log("== " + check.__name__)
        work = os.path.join(os.path.abspath(args.work), check.__name__)
        os.makedirs(work)
        run = browserSession(work, os.path.abspath(args.tavrin))
        started = time.time()
        try:
            run.start_x()
            check(run)
        except AssertionError as failure:
            run.screenshot("failure")
            log("FAILED: %s" % failure)
            return 1
        finally:
            run.stop()
        log("   %.1f s" % (time.time() - started))
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
