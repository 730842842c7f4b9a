#!/usr/bin/env python3
"""End-to-end check of what the program promises about its own files: the real program under Xvfb with
its settings and history in a fresh home, as a new user would try it.

- A full disk: the settings lie on a small file system (a tmpfs in a mount namespace of the run's own)
  that is full; a book is read and the program quit. The settings file saved before is
  whole, no temporary file is left, and a window ("Tavrin Files") said the settings could not be saved.
- Hostile settings: a saved viewer frame far larger than any screen and "restoreHistory" outside its
  three values; the viewer opens no larger than the screen, shows page 1 and quits on Ctrl+Q.
- A settings file that is a link to /dev/urandom: the program starts, tells that the settings were set
  aside, and leaves a settings file of its own in the link's place.
- Temporary files left by a writer killed before its rename are gone after the next start.
- A running instance that is stopped (SIGSTOP): a second start opens its book itself within seconds; when
  the instance goes on, the book does not open a second time there.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool or ImageMagick). With CI=true a missing
tool fails the run instead. The full-disk check is skipped (and says so) where no mount namespace can be
made.
"""

import os
import plistlib
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewerEndToEnd as viewer  # noqa: E402

FILES_TITLE = "Tavrin Files"
SETTINGS = "rupek.tavrin2.plist"


def log(text):
    print(text, flush=True)


def settings_path(run):
    return os.path.join(run.env["XDG_CONFIG_HOME"], "tavrin", SETTINGS)


def fresh_home(run, label):
    """New, empty settings and data folders for one check."""
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        path = os.path.join(run.work, "home-" + label, name.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        run.env[name] = path


def dismiss(run, alert, label):
    """Keeps a picture of the alert and takes it off the screen (without a window manager a key may not
    reach it), so the page under it can be looked at."""
    run.screenshot(label)
    run.run("xdotool", "windowunmap", alert)
    viewer.wait_for(lambda: alert not in run.run("xdotool", "search", "--onlyvisible", "--name",
                                                 "^%s$" % FILES_TITLE).stdout.split(),
                    "the alert to leave the screen", timeout=20)


def can_mount_namespace():
    if shutil.which("unshare") is None:
        return None
    command = ["unshare", "-m"] if os.geteuid() == 0 else ["unshare", "-rm"]
    probe = subprocess.run(command + ["sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt 2>/dev/null "
                                      "|| mount -t tmpfs -o size=64k tmpfs /tmp"],
                           capture_output=True, timeout=20)
    return command if probe.returncode == 0 else None


def check_full_disk(run, books):
    command = can_mount_namespace()
    if command is None:
        log("   skipped: no mount namespace can be made here")
        return
    fresh_home(run, "full")
    disk = os.path.join(run.work, "full-disk")
    kept = os.path.join(run.work, "full-disk-after")
    for folder in (disk, kept):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    seed = os.path.join(run.work, "seed.plist")
    with open(seed, "wb") as out:
        plistlib.dump({"hasProgressBar": False, "restoreHistory": 0, "viewerLoopEvent": 0}, out,
                      fmt=plistlib.FMT_BINARY)
    with open(seed, "rb") as source:
        saved = source.read()
    # The settings on a file system of their own, filled to the last block; the program
    # runs in the namespace that holds it, and what is left there is copied out when it ends.
    wrapper = os.path.join(run.work, "full-disk.sh")
    with open(wrapper, "w") as out:
        out.write("""#!/bin/sh
set -e
mount -t tmpfs -o size=512k tmpfs "$DISK"
mkdir -p "$DISK/config/tavrin"
cp "$SEED" "$DISK/config/tavrin/%s"
dd if=/dev/zero of="$DISK/filler" bs=1024 2>/dev/null || true
set +e
"$TAVRIN" "$@"
status=$?
cp -a "$DISK/config/tavrin/." "$KEPT/"
exit $status
""" % SETTINGS)
    os.chmod(wrapper, 0o755)
    # The history stays on a disk with room: its own notice would come at a time of its own, over the page.
    run.env.update({"DISK": disk, "KEPT": kept, "SEED": seed, "TAVRIN": run.tavrin,
                    "XDG_CONFIG_HOME": os.path.join(disk, "config")})
    program = run.tavrin
    run.tavrin = None
    try:
        run.launches += 1
        run.output_path = os.path.join(run.work, "%02d-tavrin.log" % run.launches)
        with open(run.output_path, "wb") as output:
            run.program = subprocess.Popen(command + [wrapper, books["nav"]], env=run.env, cwd=run.work,
                                           stdout=output, stderr=subprocess.STDOUT)
        window = run.window_named(os.path.basename(books["nav"]))
        # Opening the viewer changes settings (its frame), which are then saved, and cannot be.
        dismiss(run, run.window_named(FILES_TITLE), "full-disk-told")
        run.expect_page(window, 1, "full-disk-page-1", viewer.NAV_COLOURS)
        run.key_until_page(window, "Right", 2, "full-disk-page-2", viewer.NAV_COLOURS)
        run.quit(window)
    finally:
        run.tavrin = program
    with open(os.path.join(kept, SETTINGS), "rb") as source:
        after = source.read()
    if after != saved:
        raise AssertionError("the settings saved before the disk filled changed (%d bytes, were %d)"
                             % (len(after), len(saved)))
    left = sorted(name for name in os.listdir(kept) if name != SETTINGS)
    if left:
        raise AssertionError("files left beside the settings: %s" % left)


def check_hostile_settings(run, books):
    fresh_home(run, "hostile")
    run.write_settings({"hasProgressBar": False, "restoreHistory": 1 << 62,
                        "NSWindow Frame tavoViewerWindow": "99999999 99999999 99999999 99999999 0 0 1920 1200"})
    run.open(books["nav"])
    window = run.window_named(os.path.basename(books["nav"]))
    run.expect_page(window, 1, "hostile-page-1", viewer.NAV_COLOURS)
    left, top, width, height = run.geometry(window)
    if width > 1280 or height > 1024:
        raise AssertionError("the viewer is %dx%d on a 1280x1024 screen" % (width, height))
    run.quit(window)


def check_settings_link_to_a_device(run, books):
    fresh_home(run, "device")
    path = settings_path(run)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink("/dev/urandom", path)
    run.open(books["nav"])
    window = run.window_named(os.path.basename(books["nav"]))
    dismiss(run, run.window_named(FILES_TITLE), "device-told")
    run.expect_page(window, 1, "device-page-1", viewer.NAV_COLOURS)
    run.quit(window)
    if os.path.islink(path) or not os.path.isfile(path):
        raise AssertionError("the settings path is not a file of the program's own after the start")
    aside = [name for name in os.listdir(os.path.dirname(path)) if name.startswith(SETTINGS + ".damaged-")]
    if len(aside) != 1 or os.readlink(os.path.join(os.path.dirname(path), aside[0])) != "/dev/urandom":
        raise AssertionError("the link was not set aside: %s" % os.listdir(os.path.dirname(path)))


def check_stale_temporary_files(run, books):
    fresh_home(run, "stale")
    run.write_settings({"hasProgressBar": False})
    config = os.path.dirname(settings_path(run))
    data = os.path.join(run.env["XDG_DATA_HOME"], "tavrin")
    os.makedirs(data, exist_ok=True)
    stale = [os.path.join(config, SETTINGS + ".Ab12Cd"), os.path.join(data, "history.plist.Zz9Yy8"),
             os.path.join(data, "history.plist.q1W2e3")]
    an_hour_ago = time.time() - 3600
    for path in stale:
        with open(path, "wb") as out:
            out.write(b"partial")
        os.utime(path, (an_hour_ago, an_hour_ago))
    run.open(books["nav"])
    window = run.window_named(os.path.basename(books["nav"]))
    run.expect_page(window, 1, "stale-page-1", viewer.NAV_COLOURS)
    run.quit(window)
    left = [path for path in stale if os.path.exists(path)]
    if left:
        raise AssertionError("stale temporary files are still there: %s" % left)


def check_stopped_instance(run, books):
    fresh_home(run, "stopped")
    run.write_settings({"hasProgressBar": False, "restoreHistory": 0})
    run.open(books["nav"])
    first = run.window_named(os.path.basename(books["nav"]))
    instance = run.program
    instance.send_signal(signal.SIGSTOP)
    second_book = os.path.basename(books["cbz"])
    try:
        run.open(books["cbz"])
        started = time.time()
        window = run.window_named(second_book, timeout=30)
        log("   opened by the second start after %.1f s" % (time.time() - started))
        if run.program.poll() is not None:
            raise AssertionError("the second start ended instead of opening its book:\n%s" % run.output())
    finally:
        instance.send_signal(signal.SIGCONT)
    # A third start hands "reopen" to the instance, which answers once it has read what came before it:
    # the second start's request, whose sender stopped waiting, is dropped, not opened again.
    third = run.run(run.tavrin, timeout=120)
    if third.returncode != 0:
        raise AssertionError("a start beside the instance that came back failed:\n%s%s" % (third.stdout, third.stderr))
    again = run.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(instance.pid), "--name",
                    "^%s$" % second_book).stdout.split()
    if again:
        raise AssertionError("the book opened a second time in the instance that was stopped")
    run.quit(window)
    run.program = instance
    run.quit(first)


CHECKS = [check_full_disk, check_hostile_settings, check_settings_link_to_a_device, check_stale_temporary_files,
          check_stopped_instance]


def main():
    args = viewer.script_arguments()
    verdict = viewer.tools_verdict(True)
    if verdict is not None:
        return verdict
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    books = viewer.make_fixtures(os.path.join(args.work, "books"))
    run = viewer.session(args.work, os.path.abspath(args.tavrin), True)
    try:
        run.start_x()
        for check in CHECKS:
            log("== " + check.__name__)
            started = time.time()
            check(run, books)
            log("   %.1f s" % (time.time() - started))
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
