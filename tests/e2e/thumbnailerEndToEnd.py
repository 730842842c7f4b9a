#!/usr/bin/env python3
"""End-to-end check of the thumbnailer as a file manager uses it.

The build is installed (cmake --install) into a fresh prefix under /usr/local: the desktop's
thumbnail service runs thumbnailers in a sandbox that sees /usr but not the home folder. The
desktop's own thumbnail factory (GnomeDesktop 4.0 through python3-gi), with XDG_DATA_DIRS holding
the installed share/, finds folwen.thumbnailer and runs its Exec line on a cbz, cbr, cb7, cbt and
a WebP file, each with a cover of its own colour. Each cached thumbnails/large/<md5 of the URI>.png
must carry Thumb::URI and Thumb::MTime, fit 256 pixels, show the cover's colour and, for the
archives, the light banner along the bottom.

Then tavrin, with the same cache, lists that folder: the list's row pictures ask for no more than
the large entries hold, and the cbz's cached picture, repainted green beforehand (its stamps kept),
is what its row shows, so the program serves the covers the desktop made instead of making its own.

Exit codes: 0 passed, 1 failed, 77 skipped (no Xvfb, xdotool, ImageMagick or thumbnail factory;
CI=true fails instead, except where the factory cannot start its sandbox, or /usr/local cannot be
written outside CI).
"""

import hashlib
import importlib.util
import io
import os
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile

SYSTEM_PYTHON = "/usr/bin/python3"


def log(text):
    print(text, flush=True)


def system_modules_missing():
    """The desktop's thumbnail factory and the image library come with the system's Python."""
    try:
        import gi  # noqa: F401
        from PIL import Image  # noqa: F401
    except ImportError:
        return True
    return False


# Another Python first on PATH (a version manager's) lacks the system's bindings: this script
# runs again under the system's own.
if __name__ == "__main__" and system_modules_missing() and os.path.exists(SYSTEM_PYTHON) \
        and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) \
        and os.environ.get("TAVRIN_E2E_REEXEC") != "1":
    os.environ["TAVRIN_E2E_REEXEC"] = "1"
    os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gridEndToEnd as grid  # noqa: E402
import viewerEndToEnd as viewer  # noqa: E402

SKIP = 77
SIDE = 256
GREEN = (40, 180, 60)
# A cover colour per kind, far from each other, from the banner's white and from GREEN.
BOOKS = (
    ("one.cbz", (200, 40, 160)),
    ("two.cbr", (40, 80, 200)),
    ("three.cb7", (210, 120, 30)),
    ("four.cbt", (120, 40, 40)),
    ("five.webp", (30, 150, 160)),
)
# Window points right of the sidebar: the list's row pictures lie beyond, and nothing else of these
# colours does.
# Documents get covers too: page 1 of a PDF and of an EPS file, each of one colour.
DOCUMENTS = (
    ("six.pdf", (230, 210, 40)),
    ("seven.eps", (160, 90, 230)),
)
LIST_LEFT = 300
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
ARCHIVE_MAKER = os.path.join(TOOLS, "make-archive-fixtures.py")
PDF_MAKER = os.path.join(TOOLS, "make-pdf-fixtures.py")


def skip_or_fail(reason, allowed_in_ci=False):
    if os.environ.get("CI") == "true" and not allowed_in_ci:
        log("FAILED: " + reason)
        return 1
    log("skipped: " + reason)
    return SKIP


def cover_bytes(colour, kind="JPEG"):
    from PIL import Image
    out = io.BytesIO()
    Image.new("RGB", (300, 450), colour).save(out, kind, quality=95)
    return out.getvalue()


def load_tool(name, path):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def make_documents(folder):
    """One-colour PDF and EPS pages, and a PDF that is not one."""
    pdf = load_tool("pdf_fixtures", PDF_MAKER)
    paths = {}
    for name, colour in DOCUMENTS:
        path = os.path.join(folder, name)
        fill = "%.3f %.3f %.3f" % tuple(c / 255 for c in colour)
        if name.endswith(".pdf"):
            pdf.write_pdf(path, [("/MediaBox [0 0 300 450]", fill + " rg 0 0 300 450 re f\n")])
        else:
            with open(path, "w") as out:
                out.write("%%!PS-Adobe-3.0 EPSF-3.0\n%%%%BoundingBox: 0 0 300 450\n"
                          "%s setrgbcolor 0 0 300 450 rectfill\nshowpage\n" % fill)
        paths[name] = path
    broken = os.path.join(folder, "broken.pdf")
    with open(broken, "wb") as out:
        out.write(b"%PDF-1.4\nthis is no document\n")
    paths["broken.pdf"] = broken
    return paths


def check_documents(host, paths, work):
    """The thumbnailer's own command on the documents, as a file manager runs it."""
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    for name, colour in DOCUMENTS:
        output = os.path.join(work, name + ".png")
        done = subprocess.run([host, "-s", str(SIDE), "file://" + paths[name], output], env=env,
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0 or not os.path.exists(output):
            raise AssertionError("%s: no thumbnail (exit %d): %s" % (name, done.returncode, done.stderr.strip()))
        from PIL import Image
        picture = Image.open(output)
        width, height = picture.size
        middle = picture.convert("RGBA").getpixel((width // 2, height // 2))[:3]
        if max(width, height) != SIDE or not near(middle, colour):
            raise AssertionError("%s: %dx%d, middle %r, expected %d wide and about %r"
                                 % (name, width, height, middle, SIDE, colour))
        log("%s: the thumbnailer made %dx%d, page %r" % (name, width, height, middle))
    output = os.path.join(work, "broken.png")
    done = subprocess.run([host, "-s", str(SIDE), "file://" + paths["broken.pdf"], output], env=env,
                          capture_output=True, text=True, timeout=60)
    lines = done.stderr.splitlines()
    if done.returncode == 0 or os.path.exists(output) or len(lines) != 1 \
            or not lines[0].startswith("folwen-thumbnailer: ") or "broken.pdf" not in lines[0]:
        raise AssertionError("broken.pdf: exit %d, output %s, standard error %r"
                             % (done.returncode, os.path.exists(output), done.stderr))
    log("broken.pdf: exit %d, %r" % (done.returncode, lines[0]))


def make_books(folder):
    os.makedirs(folder, exist_ok=True)
    fixtures = load_tool("archive_fixtures", ARCHIVE_MAKER)
    paths = {}
    for name, colour in BOOKS:
        path = os.path.join(folder, name)
        page = cover_bytes(colour)
        if name.endswith(".cbz"):
            with zipfile.ZipFile(path, "w") as archive:
                archive.writestr("001.jpg", page)
                archive.writestr("002.jpg", cover_bytes((0, 0, 0)))
        elif name.endswith(".cbr"):
            with open(path, "wb") as out:
                out.write(fixtures.rar5([("001.jpg", page, False), ("002.jpg", cover_bytes((0, 0, 0)), False)]))
        elif name.endswith(".cb7"):
            staging = os.path.join(folder, ".staging")
            os.makedirs(staging)
            with open(os.path.join(staging, "001.jpg"), "wb") as out:
                out.write(page)
            subprocess.run(["7z", "a", "-bd", "-y", path, "001.jpg"], cwd=staging, check=True,
                           stdout=subprocess.DEVNULL)
            shutil.rmtree(staging)
        elif name.endswith(".cbt"):
            with tarfile.open(path, "w") as archive:
                info = tarfile.TarInfo("001.jpg")
                info.size = len(page)
                archive.addfile(info, io.BytesIO(page))
        else:
            with open(path, "wb") as out:
                out.write(cover_bytes(colour, "WEBP"))
        paths[name] = path
    return paths


FACTORY = r"""
import sys
import gi
gi.require_version("GnomeDesktop", "4.0")
from gi.repository import GnomeDesktop, Gio
factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.LARGE)
status = 0
for path in sys.argv[1:]:
    file = Gio.File.new_for_path(path)
    info = file.query_info("standard::content-type,time::modified", 0, None)
    uri = file.get_uri()
    mime = info.get_content_type()
    mtime = info.get_attribute_uint64("time::modified")
    if not factory.can_thumbnail(uri, mime, mtime):
        print("NO-THUMBNAILER %s %s" % (path, mime), flush=True)
        status = 1
        continue
    try:
        picture = factory.generate_thumbnail(uri, mime, None)
        factory.save_thumbnail(picture, uri, mtime, None)
        print("MADE %s %s" % (path, mime), flush=True)
    except Exception as error:
        print("FAILED %s %s: %s" % (path, mime, error), flush=True)
        status = 1
sys.exit(status)
"""


def run_factory(env, paths):
    """Runs the desktop's factory on paths as a file manager would; answers its output."""
    done = subprocess.run([SYSTEM_PYTHON, "-c", FACTORY] + list(paths), env=env, capture_output=True, text=True,
                          timeout=300)
    log(done.stdout.strip())
    if done.stderr.strip():
        log(done.stderr.strip()[-2000:])
    return done


def cache_entry(cache_home, path):
    uri = "file://" + path
    digest = hashlib.md5(uri.encode()).hexdigest()
    return uri, os.path.join(cache_home, "thumbnails", "large", digest + ".png")


def near(found, wanted, tolerance=24):
    return all(abs(int(a) - int(b)) <= tolerance for a, b in zip(found, wanted))


def check_entry(cache_home, path, colour, banner):
    from PIL import Image
    uri, entry = cache_entry(cache_home, path)
    if not os.path.exists(entry):
        raise AssertionError("no cached thumbnail of %s at %s" % (path, entry))
    picture = Image.open(entry)
    stamps = picture.info
    if stamps.get("Thumb::URI") != uri:
        raise AssertionError("%s: Thumb::URI %r, expected %r" % (entry, stamps.get("Thumb::URI"), uri))
    if stamps.get("Thumb::MTime") != str(int(os.stat(path).st_mtime)):
        raise AssertionError("%s: Thumb::MTime %r" % (entry, stamps.get("Thumb::MTime")))
    width, height = picture.size
    if max(width, height) > SIDE or max(width, height) < SIDE * 3 // 4:
        raise AssertionError("%s: %dx%d does not fit %d" % (entry, width, height, SIDE))
    rgba = picture.convert("RGBA")
    middle = rgba.getpixel((width // 2, height * 2 // 5))[:3]
    if not near(middle, colour):
        raise AssertionError("%s: cover pixel %r, expected about %r" % (entry, middle, colour))
    if banner:
        # The banner: a strip 0.15 of the height along the bottom, white at 0.8 over the cover.
        strip = rgba.getpixel((width // 8, height - max(2, height * 3 // 200) - 1))[:3]
        expected = tuple(round(0.8 * 255 + 0.2 * c) for c in colour)
        if not near(strip, expected, 30):
            raise AssertionError("%s: banner pixel %r, expected about %r" % (entry, strip, expected))
    log("%s: %dx%d, cover %r%s" % (os.path.basename(path), width, height, middle, ", banner" if banner else ""))
    return entry


def repaint(entry, colour):
    """Paints the cached picture one colour, keeping its stamps: what the program shows is then
    known to come from this entry."""
    from PIL import Image, PngImagePlugin
    picture = Image.open(entry)
    stamps = PngImagePlugin.PngInfo()
    for key in ("Thumb::URI", "Thumb::MTime", "Thumb::Size", "Thumb::Mimetype", "Software"):
        if key in picture.info:
            stamps.add_text(key, picture.info[key])
    Image.new("RGBA", picture.size, colour + (255,)).save(entry, pnginfo=stamps)


def wait_cover(run, window, colour, label, minimum=60, timeout=30):
    """Waits until the list shows at least minimum pixels of colour. A window just shown may not
    answer its geometry yet: that counts as not shown."""
    deadline = time.time() + timeout
    last = None
    while time.time() < deadline:
        try:
            box, count = run.region_of(run.screenshot(label), colour, window, LIST_LEFT)
        except KeyError:
            box, count = None, 0
        last = (box, count)
        if box and count >= minimum:
            return box, count
        time.sleep(0.5)
    raise AssertionError("%s: no area of %r with %d pixels (last %r)" % (label, colour, minimum, last))


def main():
    args = viewer.script_arguments()
    verdict = viewer.tools_verdict(False)
    if verdict is not None:
        return verdict
    if system_modules_missing():
        return skip_or_fail("python3-gi, gir1.2-gnomedesktop-4.0 or python3-pil is missing (tools/install-deps.sh)")
    if shutil.which("7z") is None:
        return skip_or_fail("7z is missing (tools/install-deps.sh)")
    tavrin = os.path.abspath(args.tavrin)
    build = os.path.dirname(os.path.dirname(tavrin))
    if not os.access("/usr/local/lib", os.W_OK):
        return skip_or_fail("/usr/local/lib is not writable: the sandboxed thumbnailer sees only /usr")

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    run = grid.gridSession(os.path.abspath(args.work), tavrin)
    prefix = "/usr/local/lib/tavrin-e2e-%d" % os.getpid()
    try:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        paths = make_books(os.path.join(run.home, "shelf"))
        cache_home = run.env["XDG_CACHE_HOME"]
        env = dict(os.environ)
        env.update({
            "HOME": run.home,
            "XDG_CACHE_HOME": cache_home,
            "XDG_DATA_DIRS": os.path.join(prefix, "share") + ":/usr/local/share:/usr/share",
            # The sandbox has no ptrace: the leak checker of a sanitized build cannot run there.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        made = run_factory(env, [paths[name] for name, _ in BOOKS])
        if "bwrap" in made.stderr or "sandbox" in made.stderr.lower():
            return skip_or_fail("the thumbnail factory cannot start its sandbox", allowed_in_ci=True)
        if made.returncode != 0:
            raise AssertionError("the desktop's thumbnail factory made no thumbnail of some file")
        entries = {}
        for name, colour in BOOKS:
            entries[name] = check_entry(cache_home, paths[name], colour, not name.endswith(".webp"))
        documents = make_documents(os.path.dirname(paths["one.cbz"]))
        check_documents(os.path.join(prefix, "bin", "folwen-thumbnailer"), documents, run.work)

        # The program lists the folder and shows the desktop's pictures.
        repaint(entries["one.cbz"], GREEN)
        run.start_x()
        run.write_settings({"itemViewCategory": 1, "defaultWindow": 1})
        run.start()
        browser = run.answer_first_run(os.path.dirname(paths["one.cbz"]))
        box, count = wait_cover(run, browser, GREEN, "cached-cover")
        log("the cbz's row shows the cached picture at %r (%d pixels)" % (box, count))
        wait_cover(run, browser, BOOKS[2][1], "cb7-cover")
        # The program makes the documents' covers itself (the desktop's cache has none of them).
        for name, colour in DOCUMENTS:
            box, count = wait_cover(run, browser, colour, name + "-cover")
            log("%s: its row shows page 1 at %r (%d pixels)" % (name, box, count))
        log("passed")
        return 0
    except (AssertionError, subprocess.CalledProcessError, subprocess.TimeoutExpired) as failure:
        run.screenshot("failure")
        log("FAILED: %s" % failure)
        return 1
    finally:
        run.stop()
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
