#!/usr/bin/python3
"""Writes the thumbnailer reader's benchmark books into a folder: a 200-page stored CBZ of noisy
2000x3000 JPEGs, the same book as a solid 7z of one block whose stream the cover ends, and a 10,000-entry zip.

Usage: make-quicklook-bench-data.py OUTPUT_DIR"""

import io
import os
import subprocess
import sys
import tempfile
import zipfile

from PIL import Image

PAGES = 200
DISTINCT = 8  # noise pages made, then repeated: making 200 of them would take minutes


def noisy_jpeg(seed):
    img = Image.frombytes("RGB", (2000, 3000), os.urandom(2000 * 3000 * 3))
    out = io.BytesIO()
    img.save(out, "JPEG", quality=90)
    return out.getvalue()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    stamp = os.path.join(out, ".complete-2")
    if os.path.exists(stamp):
        return
    pages = [noisy_jpeg(i) for i in range(DISTINCT)]
    # 7z stores names in byte order, the reader sorts them case-blind: the cover sorts first, is stored last.
    names = ["cover.jpg"] + ["P%03d.jpg" % i for i in range(1, PAGES)]
    with zipfile.ZipFile(os.path.join(out, "book.cbz"), "w", zipfile.ZIP_STORED) as z:
        for i, name in enumerate(names):
            z.writestr(name, pages[i % DISTINCT])
    with zipfile.ZipFile(os.path.join(out, "many.zip"), "w", zipfile.ZIP_STORED) as z:
        for i in range(10000):
            z.writestr("folder%02d/page %d.txt" % (i % 50, i), b"x")
    solid = os.path.join(out, "book.cb7")
    if os.path.exists(solid):
        os.remove(solid)
    with tempfile.TemporaryDirectory() as work:
        for i, name in enumerate(names[1:], 1):
            with open(os.path.join(work, name), "wb") as f:
                f.write(pages[i % DISTINCT])
        with open(os.path.join(work, names[0]), "wb") as f:
            f.write(pages[0])
        # One solid block: 7z's default block size would cut the book into about 17 blocks, and a reader reaches
        # the last one by seeking past the others, which leaves nothing of the pass to the cover to measure.
        subprocess.run(["7z", "a", "-ms=4g", "-mx=1", "-mqs=off", solid] + names[1:] + [names[0]], cwd=work,
                       check=True, stdout=subprocess.DEVNULL)
    open(stamp, "w").close()


if __name__ == "__main__":
    main()
