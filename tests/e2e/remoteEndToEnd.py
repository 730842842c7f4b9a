#!/usr/bin/env python3
"""End-to-end check of the remote control: the real program under Xvfb with a phone played by a stand-in.

A second private bus stands in for the system bus (DBUS_SYSTEM_BUS_ADDRESS for tavrin); fakeBluez
(built beside the program) owns "org.bluez" there with one powered adapter and plays the phone.
1. A fresh start answers the first-run question with "Shelf" (which stores its grant); End, Return
   opens a 3-page book of flat colours. 127.0.0.1:10081 refuses.
2. Window > "Connect with Vellomir..." through the accessibility bus: fakeBluez sees the GATT
   application registered and the advertisement (LocalName "Tavrin", the service UUID).
3. The phone subscribes and writes 1001: page 2 shows, and the notified reply is ["2000", "1"];
   3001 answers an address and "10081".
4. Over 127.0.0.1:10081 a 20001 for Shelf (archived here by plistlib, with UIDs) lists its book; one
   for /etc lists nothing. While that connection is open the "Connected:" row names 127.0.0.1.
5. Window > "Disconnect with Vellomir": 10081 refuses, and fakeBluez sees the application unregistered.

Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing and CI is not set).
"""

import argparse
import fcntl
import os
import plistlib
import queue
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browserEndToEnd as browser  # noqa: E402
import viewerEndToEnd as viewer  # noqa: E402

PORT = 10081
SERVICE_UUID = "2e7135d1-1e2f-4253-ac88-04888a3e11ed"
COLOURS = viewer.PAGE_COLOURS[:3]


def log(text):
    print(text, flush=True)


# ---- messages, as the companion's platform archives them ----

def archive(values):
    """The keyed archive of an array of strings (plain NSArray of NSStrings)."""
    count = len(values)
    objects = ["$null", {"NS.objects": [plistlib.UID(2 + i) for i in range(count)], "$class": plistlib.UID(2 + count)}]
    objects += list(values)
    objects.append({"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]})
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": plistlib.UID(1)},
                           "$objects": objects}, fmt=plistlib.FMT_BINARY)


def unarchive(data):
    """The root of a keyed archive as plain Python values; raises on anything else."""
    top = plistlib.loads(data)
    objects = top["$objects"]

    def resolve(value, depth=0):
        if depth > 20:
            raise ValueError("too deep")
        if isinstance(value, plistlib.UID):
            return resolve(objects[value.data], depth + 1)
        if isinstance(value, dict) and "NS.objects" in value:
            return [resolve(item, depth + 1) for item in value["NS.objects"]]
        if isinstance(value, dict) and "NS.string" in value:
            return value["NS.string"]
        return value

    return resolve(top["$top"]["root"])


def refuses(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            return False
    except OSError:
        return True


def ask(connection, values, timeout=30):
    """Sends a command on an open connection and reads the reply until it decodes."""
    connection.sendall(archive(values) + b"\r\n")
    connection.settimeout(1)
    received = b""
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            chunk = connection.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        received += chunk
        try:
            return unarchive(received)
        except Exception:
            continue
    raise AssertionError("no reply to %r (%d bytes)" % (values, len(received)))


# ---- the phone ----

class phone:
    """fakeBluez on its bus: its lines are gathered by a thread and waited for here."""

    def __init__(self, program, address, work):
        self.lines = queue.Queue()
        self.seen = []
        self.log = open(os.path.join(work, "fakeBluez.log"), "w")
        self.process = subprocess.Popen([program, address], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.log, text=True, bufsize=1)
        threading.Thread(target=self.read, daemon=True).start()
        self.expect(lambda line: line == "ready", "fakeBluez to start")

    def read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def expect(self, wanted, what, timeout=60):
        """The first line (seen before or coming) for which wanted holds."""
        for line in self.seen:
            if wanted(line):
                self.seen.remove(line)
                return line
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=0.5)
            except queue.Empty:
                continue
            self.log.write("< %s\n" % line)
            self.log.flush()
            if wanted(line):
                return line
            self.seen.append(line)
        raise AssertionError("fakeBluez: no %s (lines: %r)" % (what, self.seen))

    def send(self, line):
        self.log.write("> %s\n" % line)
        self.log.flush()
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def command(self, values):
        """Writes a command and answers the next notified reply."""
        self.send("write " + archive(values).hex())
        self.expect(lambda line: line == "write ok", "write of %r accepted" % (values,))
        line = self.expect(lambda line: line.startswith("notification "), "reply to %r" % (values,))
        return unarchive(bytes.fromhex(line.split(" ", 1)[1]))

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
        self.log.close()


def make_shelf(home):
    shelf = os.path.join(home, "Shelf")
    os.makedirs(shelf, exist_ok=True)
    with zipfile.ZipFile(os.path.join(shelf, "book.cbz"), "w") as book:
        for number, colour in enumerate(COLOURS, start=1):
            book.writestr("p%02d.png" % number,
                          viewer.png_bytes(viewer.PAGE_SIZE[0], viewer.PAGE_SIZE[1], colour, number))
    return shelf


def shown_items(bus, name, frame_name="book.cbz"):
    """The menu items on screen in the viewer's window whose names start with name. Every window's
    menu bar holds the same rows, so only the viewer's, and those reported as showing, count."""
    showing = bus.atspi.StateType.SHOWING
    found = []
    for frame in bus.frames():
        if frame.get_name() != frame_name:
            continue
        for item in bus.find(frame, lambda n: n.get_role_name() == "menu item"
                             and (n.get_name() or "").startswith(name)):
            left, top, width, height = bus.extents(item)
            if width > 0 and height > 0 and item.get_state_set().contains(showing):
                found.append(item)
    return found


def choose(run, bus, name, timeout=20):
    """Clicks the centre of the showing menu item named name."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        items = [item for item in shown_items(bus, name) if item.get_name() == name]
        if items:
            left, top, width, height = bus.extents(items[0])
            run.move_pointer(str(left + width // 2), str(top + height // 2))
            run.run("xdotool", "click", "1")
            return
        time.sleep(0.2)
    raise AssertionError("no menu item %r on screen" % name)


def window_row(bus, name):
    """The name of the showing menu item that starts with name, or None."""
    items = shown_items(bus, name)
    return items[0].get_name() if items else None


def open_window_menu(run, bus, window):
    """Opens the viewer window's Window menu; the window is given the focus first, as the menu acts on
    the window that has it."""
    run.run("xdotool", "key", "Escape")
    run.run("xdotool", "windowfocus", "--sync", window)
    choose(run, bus, "Window")


def check_remote_control(run):
    fake = os.path.join(os.path.dirname(os.path.abspath(run.tavrin)), "fakeBluez")
    if not os.path.exists(fake):
        raise AssertionError("no fakeBluez beside the program")
    system_bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = system_bus.stdout.readline().strip()
    the_phone = None
    bus = None
    try:
        if not address:
            raise AssertionError("dbus-daemon gave no address")
        run.env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        the_phone = phone(fake, address, run.work)
        bus = viewer.accessibility(run)

        shelf = make_shelf(run.home)
        run.write_settings({"itemViewCategory": 1, "defaultWindow": 1, "restoreHistory": 0, "transitionEffect": 0})
        run.start()
        shelf_window = run.answer_first_run(shelf)
        run.wait_settled(shelf_window, run.list_crop)
        left, top, width, height = run.geometry(shelf_window)
        run.click_at(left + browser.grid.ITEM_VIEW_LEFT + 150, top + height - 80)
        run.press(shelf_window, "End", "Return")
        window = run.window_named("book.cbz")
        run.expect_page(window, 1, "book-open", COLOURS)
        if not refuses(PORT):
            raise AssertionError("127.0.0.1:%d answers before the remote control is switched on" % PORT)

        open_window_menu(run, bus, window)
        choose(run, bus, "Connect with Vellomir...")
        registered = the_phone.expect(lambda line: line.startswith("RegisterApplication "), "GATT application")
        advertised = the_phone.expect(lambda line: line.startswith("RegisterAdvertisement "), "advertisement")
        log(registered)
        log(advertised)
        if "LocalName=Tavrin" not in advertised or SERVICE_UUID not in advertised.lower():
            raise AssertionError("advertisement without the name or the service: %s" % advertised)

        the_phone.send("subscribe")
        the_phone.expect(lambda line: line == "subscribe ok", "subscription")
        reply = the_phone.command(["1001"])
        run.expect_page(window, 2, "remote-next", COLOURS)
        log("1001 -> %r" % (reply,))
        if reply != ["2000", "1"]:
            raise AssertionError("reply to 1001: %r" % (reply,))
        reply = the_phone.command(["3001"])
        log("3001 -> %r" % (reply,))
        if len(reply) != 3 or reply[0] != "3001" or reply[2] != str(PORT):
            raise AssertionError("reply to 3001: %r" % (reply,))

        with socket.create_connection(("127.0.0.1", PORT), timeout=10) as connection:
            listing = ask(connection, ["20001", shelf])
            log("20001 Shelf -> %r" % (listing,))
            if listing[0] != "20001" or [entry[1] for entry in listing[1]] != ["book.cbz"]:
                raise AssertionError("listing of Shelf: %r" % (listing,))
            deadline = time.time() + 30
            row = None
            while time.time() < deadline and not (row and "127.0.0.1" in row):
                open_window_menu(run, bus, window)
                time.sleep(0.5)
                row = window_row(bus, "Connected:")
            log("row: %r" % (row,))
            if not row or "127.0.0.1" not in row:
                raise AssertionError("the Connected: row does not name 127.0.0.1 (%r)" % (row,))
            run.run("xdotool", "key", "Escape")
        with socket.create_connection(("127.0.0.1", PORT), timeout=10) as connection:
            listing = ask(connection, ["20001", "/etc"])
            log("20001 /etc -> %r" % (listing,))
            if listing != ["20001", []]:
                raise AssertionError("listing of /etc: %r" % (listing,))

        open_window_menu(run, bus, window)
        choose(run, bus, "Disconnect with Vellomir")
        the_phone.expect(lambda line: line.startswith("UnregisterApplication "), "the application unregistered")
        browser.wait_until(lambda: refuses(PORT), "port %d to close" % PORT, 30)
        run.quit(window)
    finally:
        if bus:
            bus.stop()
        if the_phone:
            the_phone.stop()
        run.env.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
        system_bus.terminate()
        system_bus.wait(timeout=10)


OWN_NETWORK = "TAVRIN_E2E_OWN_NETWORK"


def run_in_own_network():
    """Runs this check again in a network namespace of its own, where nobody else holds the port.

    The port is fixed by what the phone speaks, so two runs of this check on one machine (two
    checkouts testing at once) would otherwise take it from each other. Returns only where no
    namespace can be made (a container without user namespaces): the check then runs as it is.
    """
    if os.environ.get(OWN_NETWORK) or shutil.which("unshare") is None:
        return
    if subprocess.run(["unshare", "-rn", "true"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        return
    sys.stdout.flush()
    os.execvpe("unshare", ["unshare", "-rn", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
               dict(os.environ, **{OWN_NETWORK: "1"}))


def bring_loopback_up():
    """A new network namespace starts with its loopback interface down."""
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as control:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(control, siocgifflags, request))[1]
        fcntl.ioctl(control, siocsifflags, struct.pack("16sH", b"lo", flags | iff_up))


def main():
    run_in_own_network()
    if os.environ.get(OWN_NETWORK):
        bring_loopback_up()
        log("in a network namespace of its own")
    parser = argparse.ArgumentParser()
    parser.add_argument("--tavrin", required=True)
    parser.add_argument("--work", required=True)
    # ctest passes --full to every end-to-end script; this one has a single check.
    parser.add_argument("--full", action="store_true")
    args = parser.parse_args()
    verdict = viewer.tools_verdict(True)
    if verdict is not None:
        return verdict
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    run = browser.browserSession(os.path.abspath(args.work), os.path.abspath(args.tavrin))
    started = time.time()
    try:
        run.start_x()
        check_remote_control(run)
    except AssertionError as failure:
        run.screenshot("failure")
        log("FAILED: %s" % failure)
        return 1
    finally:
        run.stop()
    log("passed in %.1f s" % (time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
