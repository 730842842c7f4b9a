#!/usr/bin/env python3
"""Checks what the thumbnailer's processes load: follows the NEEDED entries of each given ELF file
recursively (readelf -d, resolved as the dynamic loader would: RPATH/RUNPATH with $ORIGIN, the
loader's cache, the system folders) and fails when one of them leads to a library the file may not load.

  check-thumbnailer-libraries.py [--on-demand] FILE...

The host and the Folwen module may load Qt Core and C libraries only, and not libarchive, which the module
loads when it opens an archive with it, nor fontconfig, which it loads when the banner's remembered font is
stale. A module loaded on demand (--on-demand) may also load Qt Gui (which needs fontconfig), Poppler (and our
decoders over Qt Gui) and libarchive, nothing else of the list.
With --ldd, the files are also run through ldd, which must resolve every library.
"""
import os
import re
import subprocess
import sys

FORBIDDEN = [
    (r"^libQt6Gui\.so", "Qt Gui"),
    (r"^libpoppler", "Poppler"),
    (r"^libtavoDecoding\.so", "the QImage decoders (Qt Gui)"),
    (r"^libQt6Widgets\.so", "Qt Widgets"),
    (r"^libQt6Network\.so", "Qt Network"),
    (r"^libQt6PrintSupport\.so", "Qt PrintSupport"),
    (r"^libQt6Concurrent\.so", "Qt Concurrent"),
    (r"^libsecret-1\.so", "libsecret"),
    (r"^libgio-2\.0\.so", "GIO"),
    (r"^libtavrinCore\.so", "tavrinCore"),
    (r"^libtavoPlatformDesktop\.so", "tavoPlatformDesktop"),
    (r"^libarchive\.so", "libarchive"),
    (r"^libfontconfig\.so", "fontconfig"),
]
ALLOWED_ON_DEMAND = {"Qt Gui", "Poppler", "the QImage decoders (Qt Gui)", "libarchive", "fontconfig"}


def dynamic_section(path):
    out = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True, check=True).stdout
    needed, paths = [], []
    for line in out.splitlines():
        m = re.search(r"\((NEEDED|RPATH|RUNPATH)\)\s+\S+.*\[(.*)\]", line)
        if not m:
            continue
        if m.group(1) == "NEEDED":
            needed.append(m.group(2))
        else:
            origin = os.path.dirname(os.path.realpath(path))
            for p in m.group(2).split(":"):
                if p:
                    paths.append(p.replace("$ORIGIN", origin).replace("${ORIGIN}", origin))
    return needed, paths


def loader_cache():
    cache = {}
    out = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if m and ("x86-64" in m.group(2) or "64bit" in m.group(2)):
            cache.setdefault(m.group(1), m.group(3))
    return cache


def resolve(name, search, cache):
    for folder in search + os.environ.get("LD_LIBRARY_PATH", "").split(":"):
        if folder and os.path.exists(os.path.join(folder, name)):
            return os.path.join(folder, name)
    if name in cache:
        return cache[name]
    for folder in ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib", "/usr/lib"):
        if os.path.exists(os.path.join(folder, name)):
            return os.path.join(folder, name)
    return None


def closure(path, cache):
    """Every library path reaches, with the chain that brings it in; and the names it cannot resolve."""
    seen, missing = {}, []
    stack = [(path, [os.path.basename(path)])]
    while stack:
        current, chain = stack.pop()
        needed, search = dynamic_section(current)
        for name in needed:
            if name in seen:
                continue
            found = resolve(name, search, cache)
            seen[name] = chain + [name]
            if found is None:
                missing.append(" -> ".join(chain + [name]))
                continue
            stack.append((found, chain + [name]))
    return seen, missing


def main(argv):
    on_demand = "--on-demand" in argv
    use_ldd = "--ldd" in argv
    files = [a for a in argv if not a.startswith("--")]
    if not files:
        print(__doc__, file=sys.stderr)
        return 2
    cache = loader_cache()
    failures = []
    for path in files:
        if not os.path.exists(path):
            failures.append("%s does not exist" % path)
            continue
        seen, missing = closure(path, cache)
        failures += ["%s: cannot resolve %s" % (path, m) for m in missing]
        for name, chain in sorted(seen.items()):
            for pattern, what in FORBIDDEN:
                if re.search(pattern, name) and not (on_demand and what in ALLOWED_ON_DEMAND):
                    failures.append("%s loads %s: %s" % (path, what, " -> ".join(chain)))
        if use_ldd:
            out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
            for line in out.splitlines():
                if "not found" in line:
                    failures.append("%s: ldd: %s" % (path, line.strip()))
                for pattern, what in FORBIDDEN:
                    lib = line.strip().split(" ")[0]
                    if re.search(pattern, lib) and not (on_demand and what in ALLOWED_ON_DEMAND):
                        failures.append("%s: ldd shows %s (%s)" % (path, what, lib))
        print("%s: %d libraries checked" % (path, len(seen)))
    for f in failures:
        print("FAIL " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
