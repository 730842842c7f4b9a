#!/usr/bin/python3
"""A local FTP server for the FTP library's tests and benchmarks.

Binds 127.0.0.1 on a free port and prints "PORT <n>" once it listens. Fault modes let tests
reproduce servers that go silent, stall, drop data connections or refuse logins.
"""

import argparse
import errno
import os
import socket
import struct
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def parse_limit(text):
    """BYTES[:TIMES] -> (bytes, times); times None means every transfer."""
    if ":" in text:
        count, times = text.split(":", 1)
        return int(count), int(times)
    return int(text), None


def ftp_folder(path):
    """Normalises a folder given on the command line to the server's absolute form."""
    path = "/" + path.strip("/")
    return path


def run_silent():
    """Accepts connections and never answers: a server that hangs after the TCP handshake."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    say("PORT %d" % listener.getsockname()[1])
    held = []
    count = 0
    while True:
        conn, _ = listener.accept()
        held.append(conn)
        count += 1
        say("ACCEPT %d" % count)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--anonymous", action="store_true")
    parser.add_argument("--encoding", default="utf8")
    parser.add_argument("--canned-list", action="append", default=[])
    parser.add_argument("--deny", action="append", default=[])
    parser.add_argument("--silent", action="store_true")
    parser.add_argument("--stall-after")
    parser.add_argument("--drop-after")
    parser.add_argument("--refuse-first", type=int, default=0)
    parser.add_argument("--links-as-folders", action="store_true",
                        help="list a link as what it names, so a link to a parent loops")
    args = parser.parse_args()

    if args.silent:
        run_silent()
        return

    codec = args.encoding
    canned = {}
    for item in args.canned_list:
        folder, _, path = item.partition("=")
        with open(path, "rb") as f:
            canned[ftp_folder(folder)] = f.read()
    denied = [ftp_folder(d) for d in args.deny]
    stall = parse_limit(args.stall_after) if args.stall_after else None
    drop = parse_limit(args.drop_after) if args.drop_after else None
    state = {"refused": 0, "stalled": 0, "dropped": 0}
    lock = threading.Lock()

    def is_denied(ftp_path):
        for d in denied:
            if ftp_path == d or ftp_path.startswith(d.rstrip("/") + "/"):
                return True
        return False

    class TestFS(AbstractedFS):
        if args.links_as_folders:
            # A link is listed with its target's attributes and no "-> target" suffix.
            readlink = None

            def lstat(self, path):
                return os.stat(path)

        def _check(self, path):
            if is_denied(self.fs2ftp(path)):
                raise OSError(errno.EACCES, "Permission denied")

        def chdir(self, path):
            self._check(path)
            return AbstractedFS.chdir(self, path)

        def listdir(self, path):
            self._check(path)
            return AbstractedFS.listdir(self, path)

        def open(self, filename, mode):
            self._check(filename)
            return AbstractedFS.open(self, filename, mode)

        def format_list(self, basedir, listing, ignore_err=True):
            for line in AbstractedFS.format_list(self, basedir, listing, ignore_err):
                if codec == "utf8":
                    yield line
                else:
                    text = line.decode("utf8", "surrogateescape")
                    yield text.encode(codec, "replace")

    class TestDTP(DTPHandler):
        def __init__(self, sock, cmd_channel):
            DTPHandler.__init__(self, sock, cmd_channel)
            self.fault = None
            with lock:
                if stall and (stall[1] is None or state["stalled"] < stall[1]):
                    self.fault = ("stall", stall[0])
                elif drop and (drop[1] is None or state["dropped"] < drop[1]):
                    self.fault = ("drop", drop[0])
            self.silenced = False

        def send(self, data):
            if self.silenced:
                return 0
            if self.fault and not self.receive:
                kind, limit = self.fault
                room = limit - self.tot_bytes_sent
                if len(data) >= room:
                    sent = DTPHandler.send(self, data[:max(room, 0)]) if room > 0 else 0
                    if self.tot_bytes_sent >= limit:
                        with lock:
                            state["stalled" if kind == "stall" else "dropped"] += 1
                        if kind == "stall":
                            self.silenced = True
                            # Tests wait for this line to know the transfer has gone quiet.
                            say("STALLED %d" % state["stalled"])
                        else:
                            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                                   struct.pack("ii", 1, 0))
                            self._resp = ("426 Connection closed; transfer aborted.",
                                          self.log)
                            self.close()
                    return sent
            return DTPHandler.send(self, data)

        def writable(self):
            if self.silenced:
                return False
            return DTPHandler.writable(self)

    class TestHandler(FTPHandler):
        auth_failed_timeout = 0
        # The fault modes count the bytes the data channel sends, which sendfile() would bypass.
        use_sendfile = not (stall or drop)
        dtp_handler = TestDTP
        abstracted_fs = TestFS
        banner = "tavrin test server ready."

        def handle(self):
            with lock:
                refuse = state["refused"] < args.refuse_first
                if refuse:
                    state["refused"] += 1
            if refuse:
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return
            FTPHandler.handle(self)

        def decode(self, data):
            return data.decode(codec, self.unicode_errors)

        def ftp_LIST(self, path):
            folder = self.fs.fs2ftp(path)
            if is_denied(folder):
                self.respond("550 Permission denied.")
                return
            if folder in canned:
                self.push_dtp_data(canned[folder], isproducer=False, cmd="LIST")
                return path
            return FTPHandler.ftp_LIST(self, path)

    authorizer = DummyAuthorizer()
    root = os.path.abspath(args.root)
    if args.user:
        authorizer.add_user(args.user, args.password, root, perm="elradfmwMT")
    if args.anonymous:
        authorizer.add_anonymous(root)
    TestHandler.authorizer = authorizer
    TestHandler.permit_foreign_addresses = False

    server = FTPServer(("127.0.0.1", 0), TestHandler)
    server.max_cons = 256
    say("PORT %d" % server.socket.getsockname()[1])
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
