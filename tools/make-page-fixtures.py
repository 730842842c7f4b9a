#!/usr/bin/python3
"""Writes the page-model fixtures into a folder, with the standard library only.

Usage: make-page-fixtures.py OUTPUT_DIR

book40/     40 small PNG pages p000.png ... p039.png, portrait 8x12 except pages 7 and 20 (landscape 12x8)
bad/        six pages p000 ... p005 where p002.png is not an image and p004.png is cut short
gated.cbz   12 portrait PNG pages, stored, for tests that hold some pages back
stress.cbz  300 portrait PNG pages 6x9, stored"""

import os
import struct
import sys
import zipfile
import zlib


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    row = b"\x00" + bytes(rgb) * width
    raw = row * height
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def colour(index):
    return ((index * 37) % 256, (index * 91) % 256, (index * 53) % 256)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def write_zip(path, pages):
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED) as z:
        for name, data in pages:
            z.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6)), data)
    os.replace(path + ".part", path)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for i in range(40):
        size = (12, 8) if i in (7, 20) else (8, 12)
        write(os.path.join(out, "book40", "p%03d.png" % i), png(size[0], size[1], colour(i)))
    for i in range(6):
        data = png(8, 12, colour(i))
        if i == 2:
            data = b"this is not an image at all\n" * 4
        elif i == 4:
            data = data[:30]
        write(os.path.join(out, "bad", "p%03d.png" % i), data)
    write_zip(os.path.join(out, "gated.cbz"), [("p%03d.png" % i, png(8, 12, colour(i))) for i in range(12)])
    write_zip(os.path.join(out, "stress.cbz"), [("p%03d.png" % i, png(6, 9, colour(i))) for i in range(300)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
