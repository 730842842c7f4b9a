#!/usr/bin/python3
"""Drives the desktop's own thumbnail factory (GnomeDesktop 4.0) as a file manager does, on cbz, cbr, cb7,
cbt and webp books, with the thumbnailer installed under /usr (the factory's sandbox sees /usr only):
it must find folwen.thumbnailer through XDG_DATA_DIRS, run its Exec line and store each cover in
thumbnails/large/<md5 of the URI>.png with Thumb::URI and Thumb::MTime, fitted to 256, banner and all.

  desktop-factory-check.py BUILD_DIR SOURCE_DIR

Exits 77 (skipped) when the factory cannot start its sandbox or /usr cannot be written."""

import hashlib
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

SKIP = 77
COVER = (200, 30, 30)


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


def jpeg(size, colour=COVER, fmt="JPEG"):
    from PIL import Image
    out = io.BytesIO()
    Image.new("RGB", size, colour).save(out, fmt, quality=95)
    return out.getvalue()


def make_books(folder, source):
    sys.path.insert(0, os.path.join(source, "tools"))
    import importlib
    fixtures = importlib.import_module("make-archive-fixtures")
    cover = jpeg((400, 600))
    other = jpeg((400, 600), (10, 10, 10))
    books = {}
    path = os.path.join(folder, "book.cbz")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("001.jpg", cover)
        z.writestr("002.jpg", other)
    books["cbz"] = path
    path = os.path.join(folder, "book.cbr")
    with open(path, "wb") as f:
        f.write(fixtures.rar4([("001.jpg", cover, False), ("002.jpg", other, False)]))
    books["cbr"] = path
    path = os.path.join(folder, "book.cbt")
    with tarfile.open(path, "w") as t:
        for name, data in (("001.jpg", cover), ("002.jpg", other)):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    books["cbt"] = path
    work = tempfile.mkdtemp(dir=folder)
    for name, data in (("001.jpg", cover), ("002.jpg", other)):
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    path = os.path.join(folder, "book.cb7")
    subprocess.run(["7z", "a", path, "001.jpg", "002.jpg"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    books["cb7"] = path
    path = os.path.join(folder, "page.webp")
    with open(path, "wb") as f:
        f.write(jpeg((300, 150), fmt="WEBP"))
    books["webp"] = path
    return books


def near(pixel, colour, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel[:3], colour))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, source = sys.argv[1], sys.argv[2]
    try:
        import gi
        gi.require_version("GnomeDesktop", "4.0")
        from gi.repository import GnomeDesktop, Gio
        from PIL import Image
    except (ImportError, ValueError) as e:
        sys.exit("the desktop's thumbnail factory cannot be loaded: %s (python3-gi, gir1.2-gnomedesktop-4.0)" % e)
    if subprocess.run(["bwrap", "--ro-bind", "/", "/", "true"], capture_output=True).returncode != 0:
        skip("bubblewrap cannot make a sandbox here")
    try:
        os.makedirs("/usr/local/share", exist_ok=True)
        prefix = tempfile.mkdtemp(prefix="tavrin-factory-check-", dir="/usr/local/share")
    except OSError:
        skip("/usr/local cannot be written")
    home = tempfile.mkdtemp(prefix="factory-home-", dir=build)
    failures = []
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        os.environ["XDG_DATA_DIRS"] = os.path.join(prefix, "share") + ":/usr/share"
        os.environ["XDG_CACHE_HOME"] = os.path.join(home, "cache")
        os.environ["HOME"] = home
        # A sanitizer build's leak checker stops the process with ptrace at exit, which the sandbox's seccomp
        # filter forbids: the host would fail for that alone. Leaks are checked where the tests run it directly.
        os.environ["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        books = make_books(home, source)
        factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.LARGE)
        for kind, path in books.items():
            gfile = Gio.File.new_for_path(path)
            uri = gfile.get_uri()
            mtime = int(os.stat(path).st_mtime)
            mime = Gio.content_type_guess(path, None)[0]
            if not factory.can_thumbnail(uri, mime, mtime):
                failures.append("%s: the factory has no thumbnailer for %s" % (kind, mime))
                continue
            try:
                pixbuf = factory.generate_thumbnail(uri, mime, None)
            except Exception as e:  # the factory reports a failed thumbnailer as an error
                text = str(e)
                if "bwrap" in text or "sandbox" in text:
                    skip("the factory cannot start its sandbox: " + text)
                failures.append("%s: %s" % (kind, text))
                continue
            factory.save_thumbnail(pixbuf, uri, mtime, None)
            entry = os.path.join(home, "cache", "thumbnails", "large", hashlib.md5(uri.encode()).hexdigest() + ".png")
            if not os.path.exists(entry):
                failures.append("%s: no cache entry %s" % (kind, entry))
                continue
            image = Image.open(entry)
            info = image.info
            if info.get("Thumb::URI") != uri or info.get("Thumb::MTime") != str(mtime):
                failures.append("%s: wrong Thumb::URI or Thumb::MTime: %r" % (kind, info))
            width, height = image.size
            if max(width, height) > 256:
                failures.append("%s: %dx%d is larger than 256" % (kind, width, height))
            rgb = image.convert("RGBA")
            if not near(rgb.getpixel((width // 2, height // 2)), COVER):
                failures.append("%s: no cover at the centre: %r" % (kind, rgb.getpixel((width // 2, height // 2))))
            if kind != "webp":
                banner = rgb.getpixel((width // 20, height - 1 - height // 40))
                if not near(banner, (244, 210, 210), 16):
                    failures.append("%s: no banner at the bottom: %r" % (kind, banner))
            print("%s: %s %dx%d" % (kind, entry, width, height))
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    for f in failures:
        print("FAIL " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
